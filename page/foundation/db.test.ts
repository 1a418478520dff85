import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'

// Each test gets a fresh module, so the shared slot starts empty as it does when the page starts.
async function freshDb() {
  vi.resetModules()
  return import('./db')
}

let calls: string[]
let failing: Record<string, string>
// A command whose answer waits for the promise (it is still recorded as sent at once).
let paused: Record<string, Promise<void>>

beforeEach(() => {
  calls = []
  failing = {}
  paused = {}
  vi.stubGlobal('location', new URL('http://127.0.0.1:4321/'))
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(url.split('/ipc/')[1]!)
      const args = JSON.parse(init.body as string) as { query?: string }
      calls.push(args.query ? `${command} ${args.query}` : command)
      await paused[command]
      const failure = failing[command]
      if (failure) return new Response(failure, { status: 500 })
      const value =
        command === 'plugin:sql|load' ? 'sqlite:seating.db' : command === 'plugin:sql|execute' ? [0, 0] : true
      return new Response(JSON.stringify(value), { headers: { 'Content-Type': 'application/json' } })
    }),
  )
})

afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

test('getDb loads once and turns foreign keys on; later calls make no plugin call', async () => {
  const { getDb } = await freshDb()
  const first = await getDb()
  expect(first.path).toBe('sqlite:seating.db')
  expect(await getDb()).toBe(first)
  expect(calls).toEqual(['plugin:sql|load', 'plugin:sql|execute PRAGMA foreign_keys = ON'])
})

test('a failed load is logged, passed on unchanged, and retried by the next getDb', async () => {
  const { getDb } = await freshDb()
  const error = vi.spyOn(console, 'error').mockImplementation(() => {})
  failing['plugin:sql|load'] = 'unable to open database file'
  await expect(getDb()).rejects.toBe('unable to open database file')
  expect(error).toHaveBeenCalledTimes(1)
  expect(error.mock.calls[0]![0]).toMatch(/\[error\] 数据库连接失败$/)
  expect(error.mock.calls[0]![1]).toEqual({ error: 'unable to open database file' })

  delete failing['plugin:sql|load']
  await expect(getDb()).resolves.toBeTruthy()
  expect(calls.filter((c) => c === 'plugin:sql|load')).toHaveLength(2)
})

test('a failed foreign-keys statement reaches its caller but keeps the handle for later calls', async () => {
  const { getDb } = await freshDb()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  failing['plugin:sql|execute'] = 'database is locked'
  await expect(getDb()).rejects.toBe('database is locked')
  calls = []
  await expect(getDb()).resolves.toBeTruthy()
  expect(calls).toEqual([])
})

test('closeDb closes every database, swallows a failure, and empties the slot', async () => {
  const { getDb, closeDb } = await freshDb()
  await closeDb()
  expect(calls).toEqual([])

  await getDb()
  const error = vi.spyOn(console, 'error').mockImplementation(() => {})
  failing['plugin:sql|close'] = 'close failed'
  await expect(closeDb()).resolves.toBeUndefined()
  expect(error.mock.calls[0]![0]).toMatch(/\[error\] 关闭数据库连接失败$/)
  expect(calls.at(-1)).toBe('plugin:sql|close')

  calls = []
  await getDb()
  expect(calls[0]).toBe('plugin:sql|load')
})

describe('the gate', () => {
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

  test('a statement sent during a transaction waits until it ends and does not join it', async () => {
    const { getDb, withTransaction } = await freshDb()
    const outside = await getDb()
    calls = []
    let finishImport: () => void = () => {}
    const importing = withTransaction(async (db) => {
      await db.execute('BEGIN')
      await db.execute('INSERT a')
      await new Promise<void>((resolve) => (finishImport = resolve))
      await db.execute('COMMIT')
    })
    await settle()
    const other = outside.execute('INSERT other')
    const later = getDb().then((db) => db.select('SELECT later'))
    await settle()
    expect(calls).toEqual(['plugin:sql|execute BEGIN', 'plugin:sql|execute INSERT a'])
    finishImport()
    await Promise.all([importing, other, later])
    expect(calls.slice(2)).toEqual([
      'plugin:sql|execute COMMIT',
      'plugin:sql|execute INSERT other',
      'plugin:sql|select SELECT later',
    ])
  })

  test('a transaction starts only after the statements already sent have answered', async () => {
    const { getDb, withTransaction } = await freshDb()
    const db = await getDb()
    calls = []
    let answer: () => void = () => {}
    paused['plugin:sql|select'] = new Promise<void>((resolve) => (answer = resolve))
    const reading = db.select('SELECT slow')
    const importing = withTransaction((held) => held.execute('BEGIN'))
    await settle()
    expect(calls).toEqual(['plugin:sql|select SELECT slow'])
    answer()
    await Promise.all([reading, importing])
    expect(calls).toEqual(['plugin:sql|select SELECT slow', 'plugin:sql|execute BEGIN'])
  })

  test('while the file is closed and replaced, getDb and older handles wait, then use the reopened file', async () => {
    const { getDb, withDbHeld } = await freshDb()
    const before = await getDb()
    calls = []
    let replaced: () => void = () => {}
    const restoring = withDbHeld(async (held) => {
      await held.close()
      await new Promise<void>((resolve) => (replaced = resolve))
      await held.open()
    })
    await settle()
    const fresh = getDb().then((db) => db.select('SELECT fresh'))
    const old = before.execute('INSERT old')
    await settle()
    expect(calls).toEqual(['plugin:sql|close'])
    replaced()
    await Promise.all([restoring, fresh, old])
    // The section reopened the file itself; the waiting getDb found it open and loaded nothing.
    expect(calls).toEqual([
      'plugin:sql|close',
      'plugin:sql|load',
      'plugin:sql|execute PRAGMA foreign_keys = ON',
      'plugin:sql|execute INSERT old',
      'plugin:sql|select SELECT fresh',
    ])
  })

  test('a section that fails leaves the gate open for the calls after it', async () => {
    const { getDb, withDbHeld } = await freshDb()
    await getDb()
    await expect(withDbHeld(async () => Promise.reject('write failed'))).rejects.toBe('write failed')
    calls = []
    await (await getDb()).select('SELECT after')
    expect(calls).toEqual(['plugin:sql|select SELECT after'])
  })
})
