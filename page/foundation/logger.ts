import { nowIso } from './time'

export type LogContext = Record<string, unknown>
type Level = 'debug' | 'info' | 'warn' | 'error'

function line(level: Level, message: string): string {
  return `[${nowIso()}] [${level}] ${message}`
}

function write(level: Level, message: string, context?: unknown): void {
  try {
    const text = line(level, message)
    if (context === undefined) console[level](text)
    else console[level](text, context)
  } catch {
    // Logging must never take an action down with it.
  }
}

/** Context of an error entry: the cause described, then the caller's keys (which win). */
export function errorContext(cause: unknown, context?: LogContext): LogContext {
  const built: LogContext =
    cause instanceof Error ? { errorMessage: cause.message, stack: cause.stack } : { error: cause }
  return { ...built, ...context }
}

export const logger = {
  debug(message: string, context?: LogContext): void {
    write('debug', message, context)
  },
  info(message: string, context?: LogContext): void {
    write('info', message, context)
  },
  warn(message: string, context?: LogContext): void {
    write('warn', message, context)
  },
  error(message: string, cause?: unknown, context?: LogContext): void {
    write('error', message, errorContext(cause, context))
  },
}
