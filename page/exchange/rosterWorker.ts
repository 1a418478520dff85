import { logger } from '../foundation/logger'
import { errResult, validationError, type Result } from '../foundation/result'
import type { RosterParseResult } from '../foundation/types'
import { ROSTER_READ_BUDGET_MS, ROSTER_READ_TIMED_OUT } from './rosterLimits'

/**
 * A worker of the import dialog's own for reading roster files, one at a time. It stays (with the
 * workbook library loaded) for the next file until end(); a read that runs out of time or fails ends
 * it, and everything it built with it.
 */
export interface RosterReader {
  /**
   * Reads and checks the file's bytes. When `budgetMs` passes first, the worker is ended and the
   * answer is the time-out refusal. Rejects when the worker cannot run at all, or has ended.
   */
  read(bytes: Uint8Array, budgetMs?: number): Promise<Result<RosterParseResult>>
  /** Whether the worker has ended (a new reader is needed for the next file). */
  readonly ended: boolean
  end(): void
}

/**
 * Starts the worker at once, so that it loads the workbook library while the teacher is still
 * choosing the file; the time budget starts with read().
 */
export function startRosterReader(): RosterReader {
  const worker = new Worker(new URL('./rosterReader.worker.ts', import.meta.url), { type: 'module' })
  // Why the worker ended, once it has.
  let ended: Error | null = null
  // The read waiting for its answer, settled by the answer, a failure, the budget or end().
  let pending: {
    resolve: (answer: Result<RosterParseResult>) => void
    reject: (why: Error) => void
    timer: ReturnType<typeof setTimeout>
  } | null = null
  const settle = () => {
    const read = pending
    pending = null
    if (read) clearTimeout(read.timer)
    return read
  }
  const end = (why = new Error('the roster worker has ended')) => {
    if (!ended) {
      ended = why
      worker.terminate()
    }
    settle()?.reject(why)
  }
  // Listened to from the start: a worker that fails while the file is still being chosen fails the
  // read at once, not when its budget has passed.
  worker.onmessage = (event: MessageEvent<Result<RosterParseResult>>) => settle()?.resolve(event.data)
  worker.onerror = (event: ErrorEvent) =>
    end(new Error(`the roster worker failed: ${event.message || 'it could not start'}`))
  worker.onmessageerror = () => end(new Error('the roster worker answered something unreadable'))
  // Asks the worker to load the library now; it answers nothing.
  worker.postMessage(null)
  return {
    end: () => end(),
    get ended() {
      return ended !== null
    },
    read(bytes, budgetMs = ROSTER_READ_BUDGET_MS) {
      return new Promise((resolve, reject) => {
        if (ended) {
          reject(ended)
          return
        }
        if (pending) {
          reject(new Error('the roster worker is still reading another file'))
          return
        }
        const timer = setTimeout(() => {
          settle()
          end()
          logger.error('解析 Excel 文件超时', undefined, { budgetMs, bytes: bytes.length })
          resolve(errResult(validationError(ROSTER_READ_TIMED_OUT)))
        }, budgetMs)
        pending = { resolve, reject, timer }
        // Handed over, not copied, when the bytes fill their buffer; the page keeps no use for them.
        const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength
        const sent = whole ? bytes : bytes.slice()
        worker.postMessage(sent, [sent.buffer])
      })
    },
  }
}
