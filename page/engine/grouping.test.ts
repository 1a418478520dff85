import { describe, expect, test } from 'vitest'
import type {
  Gender,
  GroupingOptions,
  GroupingStrategy,
  GroupingStudent,
  GroupSeatingOptions,
  RemainderPolicy,
} from '../foundation/types'
import { formGroups, layoutGroupSeating } from './grouping'
import { createRng, randomRoster } from './testing/randomInputs'

function students(count: number, shape: (id: number) => Partial<GroupingStudent> = () => ({})): GroupingStudent[] {
  return Array.from({ length: count }, (_, i) => ({ id: i + 1, gender: 'male' as Gender, score: 80, ...shape(i + 1) }))
}
/** The first `males` ids are male, the rest female. */
const mixed = (count: number, males: number) => students(count, (id) => ({ gender: id <= males ? 'male' : 'female' }))
const sizes = (groups: number[][]) => groups.map((g) => g.length)
const options = (strategy: GroupingStrategy, groupSize: number, remainder: RemainderPolicy = 'new_group') => ({
  strategy,
  groupSize,
  remainder,
})

describe('formGroups', () => {
  test.each(['random', 'gender_balanced', 'score_balanced'] as const)(
    'fewer students than groupSize make one group in roster order (%s)',
    (strategy) => {
      const roster = [3, 1, 2].map((id) => ({ id, gender: 'female' as Gender, score: id }))
      expect(formGroups(roster, options(strategy, 6, 'merge_front'))).toEqual([[3, 1, 2]])
      expect(formGroups([], options(strategy, 6))).toEqual([[]])
    },
  )

  test.each([
    ['random', 4, 'new_group', students(10), [[1, 8, 4, 6], [3, 2, 9, 10], [5, 7]]],
    ['random', 4, 'merge_front', students(10), [[1, 8, 4, 6, 5, 7], [3, 2, 9, 10]]],
    // Males 1 to 7 shuffle to 4 2 1 6 7 3 5, then females 8 to 13 with the same generator to 10 8 13 12 11 9.
    ['gender_balanced', 6, 'new_group', mixed(13, 7), [[4, 2, 1, 10, 8], [6, 7, 13, 12], [3, 5, 11, 9]]],
    ['score_balanced', 3, 'new_group', students(7, (id) => ({ score: 100 - 5 * id - 5 })), [[1, 6, 7], [2, 5], [3, 4]]],
    ['score_balanced', 3, 'merge_front', students(7, (id) => ({ score: 100 - 5 * id - 5 })), [[1, 6, 7, 3, 4], [2, 5]]],
  ] as const)('%s, groupSize %i, %s', (strategy, groupSize, remainder, roster, expected) => {
    expect(formGroups(roster, options(strategy, groupSize, remainder))).toEqual(expected)
  })

  test('no seed, a null seed and seed 42 are the same; another seed deals differently', () => {
    const roster = students(10)
    const expected = formGroups(roster, { ...options('random', 4), seed: 42 })
    expect(formGroups(roster, options('random', 4))).toEqual(expected)
    expect(formGroups(roster, { ...options('random', 4), seed: null })).toEqual(expected)
    expect(formGroups(roster, { ...options('random', 4), seed: 43 })).not.toEqual(expected)
  })

  test('score_balanced counts a missing score as 0 and keeps roster order between equal scores', () => {
    const roster = students(4, (id) => ({ score: [null, 50, 0, 50][id - 1] }))
    // Ranked 2, 4, 1, 3 and dealt 1, 2, 2, 1.
    expect(formGroups(roster, options('score_balanced', 2))).toEqual([
      [2, 3],
      [4, 1],
    ])
  })

  test('gender_balanced follows the genders: 7 males and 6 females in groups of 6', () => {
    const roster = mixed(13, 7)
    const isMale = (id: number) => id <= 7
    const dealt = formGroups(roster, options('gender_balanced', 6))
    expect(sizes(dealt)).toEqual([5, 4, 4])
    expect(dealt.map((g) => g.filter(isMale).length)).toEqual([3, 2, 2])
    // Males stand first in every group.
    for (const group of dealt) expect(group.map(isMale)).toEqual([...group].sort((a, b) => a - b).map(isMale))
    const merged = formGroups(roster, options('gender_balanced', 6, 'merge_front'))
    expect(merged).toEqual([[...dealt[0], ...dealt[2]], dealt[1]])
  })

  test('gender_balanced spreads a roster of one gender as evenly as the group count allows', () => {
    expect(sizes(formGroups(students(10), options('gender_balanced', 4)))).toEqual([4, 3, 3])
    expect(sizes(formGroups(mixed(10, 0), options('gender_balanced', 4)))).toEqual([4, 3, 3])
  })

  test.each([
    ['random', [11, 6]],
    ['gender_balanced', [11, 6]],
    ['score_balanced', [5, 6, 6]], // its last group is not short, so it stays
  ] as const)('17 students in groups of 6 under merge_front, %s', (strategy, expected) => {
    const roster = mixed(17, 9).map((s) => ({ ...s, score: s.id * 7 }))
    expect(sizes(formGroups(roster, options(strategy, 6, 'merge_front')))).toEqual(expected)
  })

  test('every student lands in exactly one group, and the remainder policy changes nothing when n divides', () => {
    const rng = createRng(9)
    for (let round = 0; round < 60; round++) {
      const roster = randomRoster(rng, 1 + Math.floor(rng() * 70))
      const before = JSON.stringify(roster)
      for (const strategy of ['random', 'gender_balanced', 'score_balanced'] as const) {
        for (const groupSize of [1, 2, 5, 6, 20]) {
          const dealt = formGroups(roster, options(strategy, groupSize))
          const merged = formGroups(roster, options(strategy, groupSize, 'merge_front'))
          for (const groups of [dealt, merged]) {
            expect(groups.flat().sort((a, b) => a - b)).toEqual(roster.map((s) => s.id).sort((a, b) => a - b))
            expect(groups.every((g) => g.length > 0)).toBe(true)
          }
          if (roster.length % groupSize === 0) expect(merged).toEqual(dealt)
        }
      }
      expect(JSON.stringify(roster)).toBe(before)
    }
  })

  test.each([0, -3, 2.5, NaN, Infinity, '', undefined, null])('refuses groupSize %j with no groups', (groupSize) => {
    expect(formGroups(students(10), { ...options('random', 4), groupSize } as unknown as GroupingOptions)).toEqual([])
  })
})

describe('layoutGroupSeating', () => {
  const layout = (count: number, over: Partial<GroupSeatingOptions> = {}) =>
    layoutGroupSeating(students(count), {
      groupSize: 6,
      strategy: 'random',
      remainder: 'new_group',
      rows: 7,
      cols: 8,
      layoutCols: 3,
      ...over,
    })

  test('36 students in 6 groups of 6: areas 2 wide and 3 high in two bands, the last row empty', () => {
    const result = layout(36)
    if (!result.ok) throw new Error('expected a layout')
    expect(result.groups).toEqual(formGroups(students(36), options('random', 6)))
    const bounds = result.areas.map(({ group, bounds: b }) => [group, b.topRow, b.leftCol, b.width, b.height])
    expect(bounds).toEqual([
      [1, 0, 0, 2, 3],
      [2, 0, 3, 2, 3],
      [3, 0, 6, 2, 3],
      [4, 3, 0, 2, 3],
      [5, 3, 3, 2, 3],
      [6, 3, 6, 2, 3],
    ])
    const second = result.areas[1]
    expect(second.seats).toEqual([
      { row: 0, col: 3, studentId: result.groups[1][0] },
      { row: 0, col: 4, studentId: result.groups[1][1] },
      { row: 1, col: 3, studentId: result.groups[1][2] },
      { row: 1, col: 4, studentId: result.groups[1][3] },
      { row: 2, col: 3, studentId: result.groups[1][4] },
      { row: 2, col: 4, studentId: result.groups[1][5] },
    ])
    expect(Math.max(...result.areas.flatMap((a) => a.seats.map((s) => s.row)))).toBe(5)
    // Saved records keep these keys in this order.
    expect(Object.keys(second)).toEqual(['group', 'bounds', 'seats'])
    expect(Object.keys(second.bounds)).toEqual(['topRow', 'leftCol', 'width', 'height'])
    expect(Object.keys(second.seats[0])).toEqual(['row', 'col', 'studentId'])
  })

  test('5 students in groups of 6 give one area whose last seat is empty', () => {
    const result = layout(5)
    if (!result.ok) throw new Error('expected a layout')
    expect(result.areas).toHaveLength(1)
    expect(result.areas[0].bounds).toEqual({ topRow: 0, leftCol: 0, width: 2, height: 3 })
    expect(result.areas[0].seats.map((s) => s.studentId)).toEqual([1, 2, 3, 4, 5, null])
  })

  test.each([
    { name: '7 groups need 3 bands of 3 rows', count: 40, over: {}, needed: 9, available: 7 },
    {
      name: 'a merged group of 10 makes areas 5 rows high',
      count: 40,
      over: { remainder: 'merge_front' },
      needed: 10,
      available: 7,
    },
    { name: 'three areas do not fit 4 columns', count: 36, over: { cols: 4 }, needed: 5, available: 4 },
    {
      name: 'too narrow and too short reports the columns',
      count: 36,
      over: { cols: 4, rows: 1 },
      needed: 5,
      available: 4,
    },
  ] as const)('capacity failure: $name', ({ count, over, needed, available }) => {
    expect(layout(count, over)).toEqual({ ok: false, reason: 'capacity', needed, available })
  })

  test.each([
    [{ groupSize: 0 }, 'groupSize'],
    [{ groupSize: 2.5 }, 'groupSize'],
    [{ groupSize: '' }, 'groupSize'],
    [{ layoutCols: 0 }, 'layoutCols'],
    [{ layoutCols: -1 }, 'layoutCols'],
    [{ layoutCols: 1.5 }, 'layoutCols'],
    [{ layoutCols: NaN }, 'layoutCols'],
  ])('refuses %j as an invalid %s', (over, setting) => {
    expect(layout(36, over as Partial<GroupSeatingOptions>)).toEqual({ ok: false, reason: 'invalid', setting })
  })
})
