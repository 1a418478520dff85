import { describe, expect, test } from 'vitest'
import { clickSeat, groupBadgeClass, groupCellClass, seatTintClass, type SeatPosition } from './seatGrids'

describe('seat colours', () => {
  test.each([
    [1, 1, 'bg-chalk-violet/7 border-chalk-violet/20'],
    [1, 2, 'bg-chalk-green/7 border-chalk-green/20'],
    [2, 1, 'bg-chalk-green/7 border-chalk-green/20'],
    [1, 4, 'bg-chalk-amber/7 border-chalk-amber/20'],
    [1, 5, 'bg-chalk-blue/7 border-chalk-blue/20'],
    [15, 15, 'bg-chalk-blue/7 border-chalk-blue/20'],
    [0, -1, 'bg-chalk-amber/7 border-chalk-amber/20'],
  ])('seat (%i, %i) is tinted %s', (row, col, tint) => {
    expect(seatTintClass(row, col)).toBe(tint)
  })

  test.each([
    [0, 'bg-emerald-600/12 border-emerald-600/35', 'bg-emerald-600'],
    [1, 'bg-sky-700/12 border-sky-700/35', 'bg-sky-700'],
    [5, 'bg-teal-700/12 border-teal-700/35', 'bg-teal-700'],
    [6, 'bg-emerald-600/12 border-emerald-600/35', 'bg-emerald-600'],
    [-1, 'bg-teal-700/12 border-teal-700/35', 'bg-teal-700'],
  ])('group index %i takes %s with badge %s', (index, cell, badge) => {
    expect([groupCellClass(index), groupBadgeClass(index)]).toEqual([cell, badge])
  })
})

describe('the click gesture', () => {
  const a = { row: 1, col: 2 }
  const b = { row: 3, col: 1 }

  test.each<[string, SeatPosition | null, SeatPosition, SeatPosition | null, [SeatPosition, SeatPosition] | null]>([
    ['first click selects', null, a, a, null],
    ['the selected seat again clears', a, { ...a }, null, null],
    ['another seat asks for a swap, selected seat first', a, b, null, [a, b]],
  ])('%s', (_, selected, clicked, nextSelected, swap) => {
    expect(clickSeat(selected, clicked)).toEqual({ selected: nextSelected, swap })
  })

  test('hands out copies, never the objects it was given', () => {
    const first = clickSeat(null, a)
    expect(first.selected).not.toBe(a)
    const { swap } = clickSeat(first.selected, b)
    expect(swap![0]).not.toBe(first.selected)
    expect(swap![1]).not.toBe(b)
  })
})
