import { logger, type LogContext } from '../foundation/logger'
import { dbError, errResult, type Result } from '../foundation/result'

// A failed plugin call arrives as plain text, but a failure may also come as an exception or an
// error record; the unique-key clash is recognised by SQLite's own wording in any of them.
export function failureText(cause: unknown): string {
  if (typeof cause === 'string') return cause
  if (cause instanceof Error) return cause.message
  if (cause !== null && typeof cause === 'object' && 'message' in cause) {
    const message = (cause as { message: unknown }).message
    if (typeof message === 'string') return message
  }
  return ''
}

export function isUniqueViolation(cause: unknown): boolean {
  return failureText(cause).includes('UNIQUE constraint failed')
}

/** Logs a database failure and returns it as the operation's own "db" failure. */
export function dbFailure<T>(message: string, cause: unknown, context?: LogContext): Result<T> {
  logger.error(message, cause, context)
  return errResult(dbError(message))
}
