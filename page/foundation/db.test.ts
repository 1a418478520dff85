import { afterEach, beforeEach, expect, test, vi } from 'vitest'

// Each test gets a fresh module, so the shared slot starts empty as it does when the page starts.
async function freshDb() {
  vi.resetModules()
  return import('./db')
}

let calls: string[]
let failing: Record<string, string>

beforeEach(() => {
  calls = []
  failing = {}
  vi.stubGlobal('location', new URL('http://127.0.0.1:4321/'))
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(url.split('/ipc/')[1]!)
      const args = JSON.parse(init.body as string) as { query?: string }
      calls.push(args.query ? `${command} ${args.query}` : command)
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
