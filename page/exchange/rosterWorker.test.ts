import { afterEach, beforeEach, expect, test, vi } from 'vitest'
import { ROSTER_READ_TIMED_OUT } from './rosterLimits'
import { startRosterReader } from './rosterWorker'

// A stand-in for the browser's Worker: records what it was sent and answers when the test says so.
class FakeWorker {
  static last: FakeWorker
  onmessage: ((event: { data: unknown }) => void) | null = null
  onerror: ((event: { message: string }) => void) | null = null
  onmessageerror: (() => void) | null = null
  sent: unknown[] = []
  terminated = false
  constructor(
    readonly url: URL,
    readonly options: unknown,
  ) {
    FakeWorker.last = this
  }
  postMessage(message: unknown, transfer?: unknown[]) {
    this.sent.push(message, transfer)
  }
  terminate() {
    this.terminated = true
  }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.stubGlobal('Worker', FakeWorker)
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

test('a module worker, started before the file is chosen, reads the bytes handed over and stays for the next file', async () => {
  const reader = startRosterReader()
  const worker = FakeWorker.last
  expect(worker.options).toEqual({ type: 'module' })
  expect(worker.url.pathname).toMatch(/rosterReader\.worker\.ts$/)
  // Told to load the library while the teacher chooses.
  expect(worker.sent).toEqual([null, undefined])
  const bytes = Uint8Array.from([1, 2, 3])
  const reading = reader.read(bytes, 1000)
  expect(worker.sent.slice(2)).toEqual([bytes, [bytes.buffer]])
  const answer = { ok: true, value: { rows: [], errors: [] } }
  worker.onmessage!({ data: answer })
  expect(await reading).toBe(answer)
  expect(worker.terminated).toBe(false)
  const next = reader.read(Uint8Array.from([4]), 1000)
  worker.onmessage!({ data: answer })
  expect(await next).toBe(answer)
  reader.end()
  expect(worker.terminated).toBe(true)
  expect(reader.ended).toBe(true)
})

test('a worker that takes longer than the budget is ended and the read refused', async () => {
  const reader = startRosterReader()
  const worker = FakeWorker.last
  // The budget is for reading: the time the choice took does not count.
  await vi.advanceTimersByTimeAsync(5000)
  const reading = reader.read(new Uint8Array(4), 1000)
  await vi.advanceTimersByTimeAsync(999)
  expect(worker.terminated).toBe(false)
  await vi.advanceTimersByTimeAsync(1)
  expect(worker.terminated).toBe(true)
  expect(reader.ended).toBe(true)
  expect(await reading).toEqual({ ok: false, error: { kind: 'validation', message: ROSTER_READ_TIMED_OUT } })
  // An answer after the end changes nothing.
  worker.onmessage?.({ data: { ok: true, value: { rows: [], errors: [] } } })
  expect(await reading).toEqual({ ok: false, error: { kind: 'validation', message: ROSTER_READ_TIMED_OUT } })
})

test('a worker that cannot run rejects, and a part of a larger buffer is copied, not taken', async () => {
  const buffer = new Uint8Array(8)
  const reading = startRosterReader().read(buffer.subarray(2, 6), 1000)
  const worker = FakeWorker.last
  expect((worker.sent[2] as Uint8Array).byteLength).toBe(4)
  expect(buffer.byteLength).toBe(8)
  worker.onerror!({ message: 'blocked by the content security policy' })
  await expect(reading).rejects.toThrow('blocked by the content security policy')
  expect(worker.terminated).toBe(true)
})

test('ending a reader while it reads settles that read at once, and its budget then logs nothing', async () => {
  const reader = startRosterReader()
  const reading = reader.read(new Uint8Array(4), 1000)
  reader.end()
  expect(FakeWorker.last.terminated).toBe(true)
  await expect(reading).rejects.toThrow('ended')
  await vi.advanceTimersByTimeAsync(5000)
  expect(console.error).not.toHaveBeenCalled()
})

test('a worker that fails while the file is being chosen fails the read at once', async () => {
  const reader = startRosterReader()
  FakeWorker.last.onerror!({ message: 'the library could not load' })
  expect(reader.ended).toBe(true)
  await expect(reader.read(new Uint8Array(4), 1000)).rejects.toThrow('the library could not load')
})

test('a reader ended before it read anything ends its worker and reads nothing', async () => {
  const reader = startRosterReader()
  reader.end()
  expect(FakeWorker.last.terminated).toBe(true)
  await expect(reader.read(new Uint8Array(1))).rejects.toThrow('ended')
})
