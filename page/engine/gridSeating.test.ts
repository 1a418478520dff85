import { describe, expect, test, vi } from 'vitest'
import type { ExclusionPair, Gender, SeatingResult, SeatingRules, SeatingStudent } from '../foundation/types'
import { generateSeating, repairBudget } from './gridSeating'
import { findViolations, gridSeats, isAdjacent, seatKey, swapStudentSeats } from './seats'
import { literalSeating } from './testing/literalSeating'
import { createRng, randomPairs, randomRoster } from './testing/randomInputs'

// Equal heights under "height_asc" keep the roster order, so ids given in order are the sort order.
function roster(count: number, shape: (id: number) => Partial<SeatingStudent> = () => ({})): SeatingStudent[] {
  return Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    gender: 'male' as Gender,
    heightCm: 160,
    score: 80,
    focusFront: false,
    ...shape(i + 1),
  }))
}

const plain: SeatingRules = { sortRule: 'height_asc', focusFrontEnabled: false, genderAlternate: false }
const checkerboard: SeatingRules = { ...plain, genderAlternate: true }

/** The chart as "row,col:id" texts in the order of the assignments. */
const chart = (result: SeatingResult) => result.assignments.map((a) => `${seatKey(a.seat)}:${a.studentId}`)

const emptyReport = {
  unsatisfiedExclusions: [],
  focusFrontViolatedIds: [],
  overflowStudentIds: [],
  isolationViolatedIds: [],
}

describe('seat helpers', () => {
  test('gridSeats lists the grid row by row; seatKey and isAdjacent', () => {
    expect(gridSeats({ rows: 2, cols: 2 }).map(seatKey)).toEqual(['1,1', '1,2', '2,1', '2,2'])
    expect(isAdjacent({ row: 2, col: 2 }, { row: 1, col: 2 })).toBe(true)
    expect(isAdjacent({ row: 2, col: 2 }, { row: 2, col: 3 })).toBe(true)
    expect(isAdjacent({ row: 2, col: 2 }, { row: 1, col: 1 })).toBe(false) // diagonal
    expect(isAdjacent({ row: 2, col: 2 }, { row: 2, col: 2 })).toBe(false)
    expect(isAdjacent({ row: 1, col: 1 }, { row: 1, col: 3 })).toBe(false)
  })

  test('findViolations keeps pair order and skips students without a seat', () => {
    const seatOf = new Map([
      [1, { row: 1, col: 1 }],
      [2, { row: 1, col: 2 }],
      [3, { row: 2, col: 1 }],
    ])
    const pairs = [
      { aId: 3, bId: 2 }, // diagonal
      { aId: 3, bId: 1 },
      { aId: 1, bId: 9 }, // 9 has no seat
      { aId: 2, bId: 1 },
    ]
    expect(findViolations(pairs, seatOf)).toEqual([pairs[1], pairs[3]])
  })

  test('swapStudentSeats exchanges both maps and ignores a student without a seat', () => {
    const occupancy = new Map([
      ['1,1', 1],
      ['1,2', 2],
    ])
    const seatOf = new Map([
      [1, { row: 1, col: 1 }],
      [2, { row: 1, col: 2 }],
    ])
    swapStudentSeats(1, 2, occupancy, seatOf)
    expect([...occupancy]).toEqual([
      ['1,1', 2],
      ['1,2', 1],
    ])
    expect(seatOf.get(1)).toEqual({ row: 1, col: 2 })
    swapStudentSeats(1, 7, occupancy, seatOf)
    expect([...occupancy]).toEqual([
      ['1,1', 2],
      ['1,2', 1],
    ])
  })
})

describe('generateSeating: sorting, overflow and placement', () => {
  test('an empty roster gives an empty chart and an empty report', () => {
    const result = generateSeating([], { rows: 3, cols: 3 }, checkerboard, [{ aId: 1, bId: 2 }], 1, {
      isolatedIds: [1],
    })
    expect(result).toEqual({ assignments: [], report: emptyReport })
  })

  test('fills row by row in sort order: ties keep roster order, missing heights last or left over', () => {
    const students = [
      { id: 1, heightCm: 170 },
      { id: 2, heightCm: 150 },
      { id: 3, heightCm: null },
      { id: 4, heightCm: 160 },
      { id: 5, heightCm: 150 },
    ].map((s) => ({ ...s, gender: 'male' as Gender, score: null, focusFront: false }))
    const wide = generateSeating(students, { rows: 2, cols: 3 }, plain, [])
    expect(chart(wide)).toEqual(['1,1:2', '1,2:5', '1,3:4', '2,1:1', '2,2:3'])
    expect(wide.report).toEqual(emptyReport)
    expect(generateSeating(students, { rows: 2, cols: 2 }, plain, []).report.overflowStudentIds).toEqual([3])
  })

  test('a roster larger than the grid leaves the last in sort order unseated, outside pairs and isolation', () => {
    const students = roster(4, (id) => ({ heightCm: [150, 180, 140, 170][id - 1], focusFront: id === 2 }))
    const result = generateSeating(
      students,
      { rows: 1, cols: 3 },
      { ...plain, focusFrontEnabled: true },
      [{ aId: 2, bId: 3 }],
      undefined,
      { isolatedIds: [2, 99] },
    )
    expect(chart(result)).toEqual(['1,1:3', '1,2:1', '1,3:4'])
    expect(result.report).toEqual({ ...emptyReport, overflowStudentIds: [2] })
  })

  test('"gender_balance" seats the females first, by id; "score_balance" is "score_desc"', () => {
    const students = [5, 2, 4, 1, 3].map((id) => ({
      ...roster(1)[0],
      id,
      gender: (id < 4 ? 'female' : 'male') as Gender,
    }))
    const balanced = generateSeating(students, { rows: 1, cols: 5 }, { ...plain, sortRule: 'gender_balance' }, [])
    expect(chart(balanced)).toEqual(['1,1:1', '1,2:2', '1,3:3', '1,4:4', '1,5:5'])

    const rng = createRng(3)
    const many = randomRoster(rng, 40)
    const pairs = randomPairs(
      rng,
      many.map((s) => s.id),
      30,
    )
    const options = { isolatedIds: many.slice(0, 5).map((s) => s.id) }
    const rules = { ...checkerboard, focusFrontEnabled: true }
    const grid = { rows: 7, cols: 7 }
    expect(generateSeating(many, grid, { ...rules, sortRule: 'score_balance' }, pairs, 1, options)).toEqual(
      generateSeating(many, grid, { ...rules, sortRule: 'score_desc' }, pairs, 1, options),
    )
  })

  test.each([
    {
      name: '5 males and 5 females: males on the even seats, females on the odd ones',
      genders: 'mmmmmfffff',
      expected: ['1,1:1', '1,3:2', '1,5:3', '2,2:4', '2,4:5', '1,2:6', '1,4:7', '2,1:8', '2,3:9', '2,5:10'],
    },
    {
      name: '7 males and 3 females: males take the even seats and then the odd seats of row 1',
      genders: 'mmmmmmmfff',
      expected: ['1,1:1', '1,3:2', '1,5:3', '2,2:4', '2,4:5', '1,2:6', '1,4:7', '2,1:8', '2,3:9', '2,5:10'],
    },
    {
      name: 'more females: the females are the majority and take the even seats',
      genders: 'mmmfffffff',
      expected: ['1,1:4', '1,3:5', '1,5:6', '2,2:7', '2,4:8', '1,2:9', '1,4:10', '2,1:1', '2,3:2', '2,5:3'],
    },
    {
      name: 'one gender only: the seats fill in order',
      genders: 'ffffffffff',
      expected: ['1,1:1', '1,2:2', '1,3:3', '1,4:4', '1,5:5', '2,1:6', '2,2:7', '2,3:8', '2,4:9', '2,5:10'],
    },
  ])('checkerboard on a 2×5 grid, $name', ({ genders, expected }) => {
    const students = roster(10, (id) => ({ gender: genders[id - 1] === 'm' ? 'male' : 'female' }))
    const result = generateSeating(students, { rows: 2, cols: 5 }, checkerboard, [])
    expect(chart(result)).toEqual(expected)
  })

  test('the checkerboard is off when genderAlternate is false', () => {
    const students = roster(4, (id) => ({ gender: id % 2 ? 'male' : 'female' }))
    const result = generateSeating(students, { rows: 2, cols: 2 }, plain, [])
    expect(chart(result)).toEqual(['1,1:1', '1,2:2', '2,1:3', '2,2:4'])
  })

  test('the majority is decided anew in each pass', () => {
    const genders = ['female', 'female', 'male', 'male', 'male', 'female'] as const
    const students = roster(6, (id) => ({ gender: genders[id - 1], focusFront: id <= 2 }))
    const result = generateSeating(students, { rows: 4, cols: 2 }, { ...checkerboard, focusFrontEnabled: true }, [])
    expect(chart(result)).toEqual(['1,1:1', '2,2:2', '3,1:3', '4,2:4', '1,2:5', '2,1:6'])
    expect(result.report).toEqual(emptyReport)
  })

  test.each([
    { rules: { ...plain, focusFrontEnabled: true }, grid: { rows: 5, cols: 1 }, late: [4] },
    { rules: plain, grid: { rows: 5, cols: 1 }, late: [] }, // the focus rule is off
    { rules: { ...plain, focusFrontEnabled: true }, grid: { rows: 3, cols: 2 }, late: [] }, // every row is a front row
  ])('focus students beyond the front seats: $late', ({ rules, grid, late }) => {
    // Student 5 comes first in sort order but is no focus student; 1 to 4 are.
    const students = roster(5, (id) => ({ focusFront: id !== 5, heightCm: id === 5 ? 100 : 160 }))
    const result = generateSeating(students, grid, rules, [])
    expect(result.report.focusFrontViolatedIds).toEqual(late)
    if (rules.focusFrontEnabled && grid.rows === 5) {
      expect(chart(result)).toEqual(['1,1:1', '2,1:2', '3,1:3', '4,1:5', '5,1:4'])
    }
  })
})

describe('generateSeating: exclusion repair', () => {
  test.each([
    [0, 16000],
    [2, 16000],
    [3, 18000],
    [6, 36000],
    [10, 60000],
    [13, 78000],
    [14, 80000],
    [70, 80000],
  ])('%i seated students get a budget of %i steps', (count, budget) => {
    expect(repairBudget(count)).toBe(budget)
  })

  test('a pair that cannot be separated is reported', () => {
    const pair = { aId: 1, bId: 2 }
    const result = generateSeating(roster(2), { rows: 1, cols: 2 }, plain, [pair])
    expect(chart(result)).toEqual(['1,1:1', '1,2:2'])
    expect(result.report.unsatisfiedExclusions).toEqual([pair])
  })

  test('one exchange with the first student not beside the pair separates it', () => {
    const result = generateSeating(roster(6), { rows: 2, cols: 3 }, plain, [{ aId: 1, bId: 2 }])
    expect(chart(result)).toEqual(['1,1:1', '1,2:3', '1,3:2', '2,1:4', '2,2:5', '2,3:6'])
    expect(result.report).toEqual(emptyReport)
  })

  test('two pairs that undo each other exchange back and forth until the 36000 steps are spent', () => {
    const pairs = [
      { aId: 1, bId: 2 },
      { aId: 1, bId: 3 },
    ]
    const result = generateSeating(roster(6), { rows: 2, cols: 3 }, plain, pairs)
    expect(chart(result)).toEqual(['1,1:1', '1,2:2', '1,3:3', '2,1:4', '2,2:5', '2,3:6'])
    expect(result.report.unsatisfiedExclusions).toEqual([pairs[0]])
    const literal = literalSeating(roster(6), { rows: 2, cols: 3 }, plain, pairs, 0, { isolatedIds: [] })
    expect(literal.trace).toMatchObject({ repairSteps: 36000, repairEnd: 'budget spent' })
    expect(literal.result).toEqual(result)
  })

  test('the repair stops at the first violation without a candidate, even if a later one could be repaired', () => {
    const pairs: ExclusionPair[] = [
      { aId: 2, bId: 1 },
      { aId: 3, bId: 2 },
    ]
    const result = generateSeating(roster(3), { rows: 1, cols: 3 }, plain, pairs)
    expect(chart(result)).toEqual(['1,1:1', '1,2:2', '1,3:3'])
    expect(result.report.unsatisfiedExclusions).toEqual(pairs)
  })
})

describe('generateSeating: seeds', () => {
  const students = randomRoster(createRng(5), 30)
  const grid = { rows: 6, cols: 6 }

  test('"random" gives the same chart for the same seed and another for another seed', () => {
    const rules = { ...checkerboard, sortRule: 'random' as const }
    expect(generateSeating(students, grid, rules, [], 17)).toEqual(generateSeating(students, grid, rules, [], 17))
    expect(chart(generateSeating(students, grid, rules, [], 17))).not.toEqual(
      chart(generateSeating(students, grid, rules, [], 18)),
    )
  })

  test.each([0.5, 0.9999999999])('without a seed, r = %s from the platform draws seed floor(r × 2^31)', (r) => {
    // A fraction passed on as the seed would wrap to 0 and seat every "random" class alike.
    const rules = { ...checkerboard, sortRule: 'random' as const }
    const spy = vi.spyOn(Math, 'random').mockReturnValue(r)
    try {
      const drawn = generateSeating(students, grid, rules, [])
      expect(drawn).toEqual(generateSeating(students, grid, rules, [], Math.floor(r * 2 ** 31)))
      expect(chart(drawn)).not.toEqual(chart(generateSeating(students, grid, rules, [], 0)))
    } finally {
      spy.mockRestore()
    }
  })

  test('the other rules give the same chart whatever the seed, or with none', () => {
    for (const sortRule of ['height_asc', 'score_desc', 'gender_balance'] as const) {
      const rules = { ...checkerboard, sortRule }
      const expected = generateSeating(students, grid, rules, [], 1)
      expect(generateSeating(students, grid, rules, [], 2 ** 31 - 1)).toEqual(expected)
      expect(generateSeating(students, grid, rules, [])).toEqual(expected)
    }
  })
})

describe('generateSeating: isolation', () => {
  const grid = { rows: 3, cols: 3 }

  test.each([
    {
      name: 'a student whose seat is clear stays and is not reported',
      count: 1,
      isolated: [1],
      expected: ['1,1:1'],
      unmet: [],
    },
    {
      name: 'on a full grid the student stays and is reported',
      count: 9,
      isolated: [1, 1], // listed twice, reported once
      expected: ['1,1:1', '1,2:2', '1,3:3', '2,1:4', '2,2:5', '2,3:6', '3,1:7', '3,2:8', '3,3:9'],
      unmet: [1],
    },
    {
      name: 'the student moves to the first clear free seat',
      count: 5,
      isolated: [5],
      expected: ['1,1:1', '1,2:2', '1,3:3', '2,1:4', '3,3:5'],
      unmet: [],
    },
    {
      name: 'with no clear seat the neighbours move: below, left, right',
      count: 6,
      isolated: [2],
      expected: ['1,2:2', '2,1:4', '2,3:6', '3,1:5', '3,2:1', '3,3:3'],
      unmet: [],
    },
    {
      name: 'a neighbour without a seat to go to stays, the moves made stay, the student is reported',
      count: 7,
      isolated: [2],
      expected: ['1,2:2', '1,3:3', '2,1:4', '2,3:6', '3,1:7', '3,2:5', '3,3:1'],
      unmet: [2],
    },
    {
      name: 'ids not in the roster are ignored',
      count: 2,
      isolated: [42],
      expected: ['1,1:1', '1,2:2'],
      unmet: [],
    },
  ])('$name', ({ count, isolated, expected, unmet }) => {
    const result = generateSeating(roster(count), grid, plain, [], 1, { isolatedIds: isolated })
    expect(chart(result)).toEqual(expected)
    expect(result.report).toEqual({ ...emptyReport, isolationViolatedIds: unmet })
  })

  test('a focus student is not moved out of the front rows: its neighbours move instead', () => {
    // Student 4 comes first in sort order, so it sits at (1,1) whether the focus rule is on or off.
    const students = roster(6, (id) => ({ focusFront: id === 4, heightCm: id === 4 ? 100 : 160 }))
    const options = { isolatedIds: [4] }
    const free = generateSeating(students, { rows: 5, cols: 2 }, plain, [], 1, options)
    expect(chart(free)).toEqual(['1,2:1', '2,1:2', '2,2:3', '3,1:5', '3,2:6', '5,1:4'])
    const focusRule = { ...plain, focusFrontEnabled: true }
    const focused = generateSeating(students, { rows: 5, cols: 2 }, focusRule, [], 1, options)
    expect(chart(focused)).toEqual(['1,1:4', '2,2:3', '3,1:5', '3,2:6', '4,1:2', '4,2:1'])
    expect(focused.report).toEqual(emptyReport)
  })

  test('a neighbour is not moved beside an exclusion partner', () => {
    // Without the pair, student 1 would take (3,2) beside student 5, who has just moved to (3,1).
    const result = generateSeating(roster(6), grid, plain, [{ aId: 1, bId: 5 }], 1, { isolatedIds: [2] })
    expect(chart(result)).toEqual(['1,2:2', '2,1:4', '2,3:6', '3,1:5', '3,3:1', '3,2:3'])
    expect(result.report).toEqual(emptyReport)
  })
})
