import { describe, expect, test } from 'vitest'
import type { Student } from '../../foundation/types'
import { capacityMessage, reportLines } from './seatingText'

const roster = [
  { id: 1, name: '甲' },
  { id: 2, name: '乙' },
  { id: 3, name: '丙' },
] as Student[]

const empty = { unsatisfiedExclusions: [], focusFrontViolatedIds: [], overflowStudentIds: [], isolationViolatedIds: [] }

describe('report box', () => {
  test('one line per non-empty list in a fixed order; ids the roster lacks show as numbers', () => {
    expect(
      reportLines(
        {
          // Given in the report's own order, which is not the box's.
          unsatisfiedExclusions: [
            { aId: 1, bId: 2 },
            { aId: 3, bId: 44 },
          ],
          focusFrontViolatedIds: [2],
          overflowStudentIds: [3, 57],
          isolationViolatedIds: [1, 2],
        },
        roster,
      ),
    ).toEqual([
      '座位不足，2 名学生未能安排：丙、57',
      '以下打散对仍相邻：甲↔乙、丙↔44',
      '以下重点关注学生未能进入前 3 排：乙',
      '以下学生的隔离要求无法满足（无可用空位腾空）：甲、乙',
    ])
  })

  test('no report or only empty lists give no lines', () => {
    expect(reportLines(null, roster)).toEqual([])
    expect(reportLines(empty, roster)).toEqual([])
    expect(reportLines({ ...empty, focusFrontViolatedIds: [3] }, roster)).toEqual(['以下重点关注学生未能进入前 3 排：丙'])
  })
})

test.each([
  [9, 7, 8, 3, '座位区域不足：需要 9 行，当前仅 7 行'],
  [5, 4, 4, 3, '座位区域不足：需要 5 列，当前仅 4 列'],
  // Exactly wide enough: one seat per area and one gap between them, so rows ran short.
  [12, 7, 5, 3, '座位区域不足：需要 12 行，当前仅 7 行'],
])('needed %i, available %i, %i columns, %i per band: %s', (needed, available, cols, layoutCols, message) => {
  expect(capacityMessage(needed, available, cols, layoutCols)).toBe(message)
})
