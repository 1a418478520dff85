import { afterEach, describe, expect, test, vi } from 'vitest'
import { defaultRecordName, formatDateTime, nowIso } from './time'

describe('formatDateTime', () => {
  test.each([
    ['2025-12-31T16:30:00.000Z', '2026-01-01 00:30'], // already the next day in Shanghai
    ['2025-03-01T06:05:59.999Z', '2025-03-01 14:05'], // seconds dropped, not rounded
    ['2025-06-30T15:59:00.000Z', '2025-06-30 23:59'],
    ['2025-06-30T16:00:00.000Z', '2025-07-01 00:00'], // midnight is 00, never 24
    ['昨天', '昨天'],
    ['', ''],
    ['2025-13-45T99:00:00.000Z', '2025-13-45T99:00:00.000Z'],
  ])('%s → %s', (input, expected) => {
    expect(formatDateTime(input)).toBe(expected)
  })

  test('ignores the machine time zone', async () => {
    const original = process.env.TZ
    try {
      for (const zone of ['America/Los_Angeles', 'UTC', 'Pacific/Kiritimati']) {
        process.env.TZ = zone
        vi.resetModules()
        const fresh = await import('./time')
        expect(fresh.formatDateTime('2025-12-31T16:30:00.000Z')).toBe('2026-01-01 00:30')
        expect(new Date(2020, 0, 1).getTimezoneOffset()).toBe(
          zone === 'UTC' ? 0 : zone === 'America/Los_Angeles' ? 480 : -840,
        )
      }
    } finally {
      process.env.TZ = original
    }
  })
})

describe('stored and default times', () => {
  afterEach(() => vi.useRealTimers())

  test('nowIso is UTC with milliseconds; the default name is the Shanghai minute', () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date('2025-03-01T06:05:09.123Z'))
    expect(nowIso()).toBe('2025-03-01T06:05:09.123Z')
    expect(defaultRecordName()).toBe('2025-03-01 14:05 排座')
  })
})
