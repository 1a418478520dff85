// The largest class the seating tab serves: a 15 × 15 room with 70 students, seated by the engine.

import { generateSeating } from '../../../page/engine/gridSeating'
import { layoutGroupSeating } from '../../../page/engine/grouping'
import type { GridSize, GroupArea, GroupList, SeatAssignment, Student } from '../../../page/foundation/types'

export const GRID: GridSize = { rows: 15, cols: 15 }
const SURNAMES = '王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗'
const GIVEN = ['子涵', '浩然', '欣怡', '梓萱', '宇轩', '一诺', '思远', '雨桐', '俊杰', '佳琪', '明', '悦']

export function benchRoster(count = 70): Student[] {
  return Array.from({ length: count }, (_, i) => ({
    id: 1000 + i,
    classId: 1,
    studentNo: String(i + 1).padStart(4, '0'),
    name: SURNAMES[i % SURNAMES.length]! + GIVEN[(i * 7) % GIVEN.length]!,
    gender: i % 3 === 0 ? 'female' : 'male',
    heightCm: 140 + ((i * 13) % 40),
    score: (i * 37) % 100,
    focusFront: i % 9 === 0,
    note: null,
    createdAt: '2024-01-01T00:00:00.000Z',
    updatedAt: '2024-01-01T00:00:00.000Z',
  }))
}

export function benchChart(students: readonly Student[]): SeatAssignment[] {
  const rules = { sortRule: 'height_asc', focusFrontEnabled: true, genderAlternate: true } as const
  return generateSeating(students, GRID, rules, [], 1, { isolatedIds: [] }).assignments
}

export function benchGroups(students: readonly Student[]): { areas: GroupArea[]; groups: GroupList } {
  const options = { groupSize: 6, strategy: 'random', remainder: 'new_group', seed: 1, layoutCols: 3, ...GRID } as const
  const layout = layoutGroupSeating(students, options)
  if (!layout.ok) throw new Error('the bench class does not fit its groups')
  return { areas: layout.areas, groups: layout.groups }
}
