import { describe, expect, test } from 'vitest'
import type { SeatingStudent, SortRule } from '../foundation/types'
import { createRng, shuffle } from './random'
import { compareNullable, sortByRule } from './sorting'

describe('compareNullable', () => {
  test.each([
    [1, 2, true, '<'],
    [1, 2, false, '>'],
    [2, 2, true, '='],
    [null, null, true, '='],
    [null, 5, true, '>'], // missing values go last in both directions
    [null, 5, false, '>'],
    [5, null, true, '<'],
    [5, null, false, '<'],
  ] as const)('(%s, %s, ascending %s) sorts a %s b', (a, b, ascending, expected) => {
    const sign = Math.sign(compareNullable(a, b, ascending))
    expect(sign).toBe({ '<': -1, '=': 0, '>': 1 }[expected])
  })
})

// Roster order breaks every tie: 2 and 5 share a height, 3 and 4 a score.
const roster: SeatingStudent[] = [
  { id: 5, gender: 'male', heightCm: 150, score: null, focusFront: false },
  { id: 2, gender: 'female', heightCm: null, score: 70, focusFront: false },
  { id: 4, gender: 'male', heightCm: 165, score: 80, focusFront: false },
  { id: 1, gender: 'female', heightCm: 150, score: 90, focusFront: false },
  { id: 3, gender: 'female', heightCm: 172, score: 80, focusFront: false },
]

describe('sortByRule', () => {
  test.each([
    ['height_asc', [5, 1, 4, 3, 2]],
    ['height_desc', [3, 4, 5, 1, 2]],
    ['score_asc', [2, 4, 3, 1, 5]],
    ['score_desc', [1, 4, 3, 2, 5]],
    ['score_balance', [1, 4, 3, 2, 5]],
    ['gender_balance', [1, 2, 3, 4, 5]],
    ['seat_by_name', [5, 1, 4, 3, 2]], // not one of the seven: seated as height_asc
  ])('%s', (sortRule, ids) => {
    const before = JSON.stringify(roster)
    const sorted = sortByRule(roster, { sortRule: sortRule as SortRule }, createRng(1))
    expect(sorted.map((s) => s.id)).toEqual(ids)
    expect(JSON.stringify(roster)).toBe(before)
  })

  test('"random" is the shuffle of the roster with the given generator', () => {
    const sorted = sortByRule(roster, { sortRule: 'random' }, createRng(42))
    expect(sorted).toEqual(shuffle(roster, createRng(42)))
  })
})
