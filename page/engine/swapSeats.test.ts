import { describe, expect, test } from 'vitest'
import type { SeatEntry } from '../foundation/types'
import { swapSeats } from './swapSeats'

const chart: SeatEntry[] = [
  { row: 1, col: 1, studentId: 1 },
  { row: 1, col: 2, studentId: 2 },
  { row: 2, col: 1, studentId: 3 },
]

describe('swapSeats', () => {
  test.each([
    {
      name: 'two occupied seats exchange students; both go last, the first seat passed first',
      first: { row: 1, col: 2 },
      second: { row: 1, col: 1 },
      value: [
        { row: 2, col: 1, studentId: 3 },
        { row: 1, col: 2, studentId: 1 },
        { row: 1, col: 1, studentId: 2 },
      ],
    },
    {
      name: 'an occupied seat and an empty one: the student moves, the old seat leaves the chart',
      first: { row: 1, col: 1 },
      second: { row: 3, col: 3 },
      value: [
        { row: 1, col: 2, studentId: 2 },
        { row: 2, col: 1, studentId: 3 },
        { row: 3, col: 3, studentId: 1 },
      ],
    },
    {
      name: 'an empty seat and an occupied one: the student moves to the first seat',
      first: { row: 3, col: 3 },
      second: { row: 1, col: 2 },
      value: [
        { row: 1, col: 1, studentId: 1 },
        { row: 2, col: 1, studentId: 3 },
        { row: 3, col: 3, studentId: 2 },
      ],
    },
    {
      name: 'one occupied seat passed twice changes nothing',
      first: { row: 1, col: 2 },
      second: { row: 1, col: 2 },
      value: chart,
    },
  ])('$name', ({ first, second, value }) => {
    const before = JSON.stringify(chart)
    expect(swapSeats(chart, first, second)).toEqual({ ok: true, value })
    expect(JSON.stringify(chart)).toBe(before)
  })

  test.each([
    [
      { row: 3, col: 3 },
      { row: 2, col: 2 },
    ],
    [
      { row: 3, col: 3 },
      { row: 3, col: 3 },
    ],
  ])('refuses two empty seats', (first, second) => {
    expect(swapSeats(chart, first, second)).toEqual({ ok: false, message: '无法交换两个空位' })
  })
})
