import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { BaseDirectory, SqlConnection, invoke, openDialog, readFile, saveDialog, writeFile } from './ipc'

interface Sent {
  url: string
  headers: Record<string, string>
  body: unknown
}

let sent: Sent[]
let answer: () => Response

function json(value: unknown): Response {
  return new Response(JSON.stringify(value), { status: 200, headers: { 'Content-Type': 'application/json' } })
}

beforeEach(() => {
  sent = []
  answer = () => json(null)
  vi.stubGlobal('location', new URL('http://127.0.0.1:4321/'))
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ url, headers: init.headers as Record<string, string>, body: init.body })
      return answer()
    }),
  )
})

afterEach(() => {
  vi.unstubAllGlobals()
})

function lastJsonBody(): unknown {
  return JSON.parse(sent.at(-1)!.body as string)
}

describe('invoke', () => {
  test.each([
    ['the program window', 'app://localhost/index.html', 'ipc://localhost/plugin%3Asql%7Cselect'],
    ['the test host', 'http://127.0.0.1:4321/#/class/1', 'http://127.0.0.1:4321/ipc/plugin%3Asql%7Cselect'],
  ])('calls the bridge of %s', async (_, page, url) => {
    vi.stubGlobal('location', new URL(page))
    await invoke('plugin:sql|select', { db: 'sqlite:seating.db' })
    expect(sent[0]!.url).toBe(url)
    expect(sent[0]!.headers['Content-Type']).toBe('application/json')
  })

  test('sends a record as JSON, an absent record as {}, and byte arrays inside it as lists', async () => {
    await invoke('plugin:x|y')
    expect(lastJsonBody()).toEqual({})
    await invoke('plugin:x|y', { bytes: new Uint8Array([1, 2, 255]), skipped: undefined })
    expect(lastJsonBody()).toEqual({ bytes: [1, 2, 255] })
  })

  test('sends a byte array as the raw body with the extra headers', async () => {
    const bytes = new Uint8Array([80, 75, 3, 4])
    await invoke('plugin:fs|write_file', bytes, { headers: { path: 'a' } })
    expect(sent[0]!.body).toBe(bytes)
    expect(sent[0]!.headers).toEqual({ 'Content-Type': 'application/octet-stream', path: 'a' })
  })

  test.each([
    ['JSON', () => json({ a: [1] }), { a: [1] }],
    [
      'text',
      () => new Response('sqlite:seating.db', { headers: { 'Content-Type': 'text/plain; charset=utf-8' } }),
      'sqlite:seating.db',
    ],
    [
      'bytes',
      () => new Response(new Uint8Array([9, 8]), { headers: { 'Content-Type': 'application/octet-stream' } }),
      new Uint8Array([9, 8]),
    ],
  ])('resolves a %s answer decoded', async (_, make, expected) => {
    answer = make
    await expect(invoke('plugin:x|y')).resolves.toEqual(expected)
  })

  test('rejects with the plain error text, never an exception object', async () => {
    answer = () => new Response('UNIQUE constraint failed: students.class_id, students.student_no', { status: 500 })
    await expect(invoke('plugin:sql|execute')).rejects.toBe(
      'UNIQUE constraint failed: students.class_id, students.student_no',
    )
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('fetch failed'))))
    await expect(invoke('plugin:sql|execute')).rejects.toBe('fetch failed')
  })
})

describe('plugin calls', () => {
  test('SQL calls send the handle path and always a values list', async () => {
    answer = () => new Response('sqlite:seating.db', { headers: { 'Content-Type': 'text/plain' } })
    const db = await SqlConnection.load('sqlite:seating.db')
    expect(db.path).toBe('sqlite:seating.db')
    expect(lastJsonBody()).toEqual({ db: 'sqlite:seating.db' })

    answer = () => json([1, 7])
    await expect(db.execute('PRAGMA foreign_keys = ON')).resolves.toEqual({ rowsAffected: 1, lastInsertId: 7 })
    expect(lastJsonBody()).toEqual({ db: 'sqlite:seating.db', query: 'PRAGMA foreign_keys = ON', values: [] })

    answer = () => json([{ id: 1 }])
    await expect(db.select('SELECT id FROM classes WHERE id = $1', [1])).resolves.toEqual([{ id: 1 }])
    expect(lastJsonBody()).toEqual({
      db: 'sqlite:seating.db',
      query: 'SELECT id FROM classes WHERE id = $1',
      values: [1],
    })

    answer = () => json(true)
    await db.close()
    await db.close('sqlite:backup.db?mode=ro')
    expect(sent.slice(-2).map((s) => [s.url.split('/ipc/')[1], JSON.parse(s.body as string)])).toEqual([
      ['plugin%3Asql%7Cclose', {}],
      ['plugin%3Asql%7Cclose', { db: 'sqlite:backup.db?mode=ro' }],
    ])
  })

  test('dialogs send their options record and resolve null when cancelled', async () => {
    await expect(openDialog()).resolves.toBeNull()
    expect(lastJsonBody()).toEqual({ options: {} })
    answer = () => json('/home/t/名单.xlsx')
    const options = { defaultPath: '一班-分组名单.xlsx', filters: [{ name: 'Excel', extensions: ['xlsx'] }] }
    await expect(saveDialog(options)).resolves.toBe('/home/t/名单.xlsx')
    expect(sent.at(-1)!.url).toMatch(/plugin%3Adialog%7Csave$/)
    expect(lastJsonBody()).toEqual({ options })
  })

  test('readFile leaves absent options out and turns a number list into bytes', async () => {
    answer = () => json([1, 2, 3])
    await expect(readFile('/tmp/a.xlsx')).resolves.toEqual(new Uint8Array([1, 2, 3]))
    expect(lastJsonBody()).toEqual({ path: '/tmp/a.xlsx' })
    await readFile('seating.db', { baseDir: BaseDirectory.AppData })
    expect(lastJsonBody()).toEqual({ path: 'seating.db', options: { baseDir: 14 } })
  })

  test('writeFile percent-encodes the path header and sends options as JSON text only when given', async () => {
    const bytes = new Uint8Array([1])
    await writeFile("/home/t/一班 座位表(1)'s.xlsx", bytes)
    const path = sent[0]!.headers.path!
    expect(path).toMatch(/^[A-Za-z0-9\-._~%]+$/)
    expect(path).toBe('%2Fhome%2Ft%2F%E4%B8%80%E7%8F%AD%20%E5%BA%A7%E4%BD%8D%E8%A1%A8%281%29%27s.xlsx')
    expect(decodeURIComponent(path)).toBe("/home/t/一班 座位表(1)'s.xlsx")
    expect(sent[0]!.headers).not.toHaveProperty('options')
    expect(sent[0]!.body).toBe(bytes)

    await writeFile('seating.db', bytes, { baseDir: BaseDirectory.AppData })
    expect(sent[1]!.headers.options).toBe('{"baseDir":14}')
  })
})
