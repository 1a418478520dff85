import { logger } from '../foundation/logger'
import { errResult, validationError, type Result } from '../foundation/result'
import type { RosterParseResult } from '../foundation/types'
import { ROSTER_READ_BUDGET_MS, ROSTER_READ_TIMED_OUT } from './rosterLimits'

/**
 * Reads and checks a roster file in a worker of its own, ended when it answers or when `budgetMs` has
 * passed (then the answer is the time-out refusal). Rejects when the worker cannot run at all.
 */
export function readRosterOffThread(
  bytes: Uint8Array,
  budgetMs: number = ROSTER_READ_BUDGET_MS,
): Promise<Result<RosterParseResult>> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./rosterReader.worker.ts', import.meta.url), { type: 'module' })
    const end = () => {
      clearTimeout(timer)
      worker.terminate()
    }
    const timer = setTimeout(() => {
      end()
      logger.error('解析 Excel 文件超时', undefined, { budgetMs, bytes: bytes.length })
      resolve(errResult(validationError(ROSTER_READ_TIMED_OUT)))
    }, budgetMs)
    worker.onmessage = (event: MessageEvent<Result<RosterParseResult>>) => {
      end()
      resolve(event.data)
    }
    worker.onerror = (event: ErrorEvent) => {
      end()
      reject(new Error(`the roster worker failed: ${event.message || 'it could not start'}`))
    }
    worker.onmessageerror = () => {
      end()
      reject(new Error('the roster worker answered something unreadable'))
    }
    // Handed over, not copied, when the bytes fill their buffer; the page keeps no use for them.
    const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength
    const sent = whole ? bytes : bytes.slice()
    worker.postMessage(sent, [sent.buffer])
  })
}
