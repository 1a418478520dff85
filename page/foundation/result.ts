/** What a data-access operation reports instead of throwing. */
export type ErrorKind = 'not_found' | 'conflict' | 'validation' | 'db'

export interface AppError {
  kind: ErrorKind
  /** Chinese text shown to the teacher unchanged. */
  message: string
  fieldErrors?: Record<string, string>
}

export type Result<T = void> = { ok: true; value: T } | { ok: false; error: AppError }

export function okResult(): Result<void>
export function okResult<T>(value: T): Result<T>
export function okResult<T>(value?: T): Result<T | undefined> {
  return { ok: true, value }
}

export function errResult<T = never>(error: AppError): Result<T> {
  return { ok: false, error }
}

export function notFoundError(message: string): AppError {
  return { kind: 'not_found', message }
}

export function conflictError(message: string): AppError {
  return { kind: 'conflict', message }
}

export function validationError(message: string, fieldErrors?: Record<string, string>): AppError {
  return { kind: 'validation', message, fieldErrors }
}

export function dbError(message: string): AppError {
  return { kind: 'db', message }
}
