import { afterEach, describe, expect, test, vi } from 'vitest'
import { logger } from './logger'

afterEach(() => {
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('logger', () => {
  test('writes one line in the fixed format, context as the second argument', () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date('2025-03-01T06:05:09.123Z'))
    const info = vi.spyOn(console, 'info').mockImplementation(() => {})
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    logger.info('开始', { classId: 1 })
    logger.warn('注意')
    expect(info).toHaveBeenCalledWith('[2025-03-01T06:05:09.123Z] [info] 开始', { classId: 1 })
    expect(warn).toHaveBeenCalledWith('[2025-03-01T06:05:09.123Z] [warn] 注意')
  })

  test.each([
    ['an exception', new Error('disk full'), ['errorMessage', 'stack', 'classId']],
    ['plain text', 'UNIQUE constraint failed', ['error', 'classId']],
    ['nothing', undefined, ['error', 'classId']],
  ])('error with %s as cause builds its context from it', (_, cause, keys) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    logger.error('查询班级列表失败', cause, { classId: 3 })
    expect(error).toHaveBeenCalledTimes(1)
    const [text, context] = error.mock.calls[0] as [string, Record<string, unknown>]
    expect(text).toMatch(/^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] \[error\] 查询班级列表失败$/)
    expect(Object.keys(context).sort()).toEqual([...keys].sort())
    expect(context.classId).toBe(3)
    if (cause instanceof Error) expect(context.errorMessage).toBe('disk full')
    else expect(context.error).toBe(cause)
  })

  test("a caller's key replaces a built key of the same name", () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    logger.error('失败', 'cause', { error: 'mine' })
    expect(error.mock.calls[0]?.[1]).toEqual({ error: 'mine' })
    logger.error('失败')
    expect(error.mock.calls[1]?.[1]).toEqual({ error: undefined })
  })
})
