import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, test, vi } from 'vitest'
import { listExclusions } from '../data/exclusionRepository'
import { dbError, errResult, okResult } from '../foundation/result'
import type { Gender, Student } from '../foundation/types'
import { useSeatingStore } from './seatingStore'
import { makeStudent } from '../foundation/testing/fixtures'

vi.mock('../data/exclusionRepository', () => ({ listExclusions: vi.fn() }))

function student(id: number, gender: Gender = 'male', heightCm: number | null = 150 + id): Student {
  return makeStudent(id, { studentNo: String(id).padStart(3, '0'), gender, heightCm })
}

beforeEach(() => {
  setActivePinia(createPinia())
  vi.mocked(listExclusions).mockReset()
})

describe('generate', () => {
  test('an empty roster gives no chart, an empty report and a dirty state', () => {
    const store = useSeatingStore()
    expect(store.rules).toEqual({
      classId: 0,
      sortRule: 'height_asc',
      focusFrontEnabled: true,
      genderAlternate: true,
      isolatedIds: [],
    })
    store.generate(1, [], { rows: 3, cols: 3 })
    expect(store.hasResult).toBe(false)
    expect(store.report).toEqual({
      unsatisfiedExclusions: [],
      focusFrontViolatedIds: [],
      overflowStudentIds: [],
      isolationViolatedIds: [],
    })
    expect(store.dirty).toBe(true)
  })

  test("uses the store's pairs and the rules' isolated students", () => {
    const store = useSeatingStore()
    store.exclusions = [{ aId: 1, bId: 2 }]
    store.rules = { ...store.rules, classId: 1, isolatedIds: [1] }
    // A single row of two seats cannot separate the pair nor clear a neighbour.
    store.generate(1, [student(1), student(2)], { rows: 1, cols: 2 })
    expect(store.assignments).toHaveLength(2)
    expect(store.report?.unsatisfiedExclusions).toEqual([{ aId: 1, bId: 2 }])
    expect(store.report?.isolationViolatedIds).toEqual([1])
  })

  test('draws a fresh order under "random" and the same chart under other rules', () => {
    const store = useSeatingStore()
    const roster = Array.from({ length: 20 }, (_, i) => student(i + 1, i % 2 ? 'female' : 'male'))
    const chart = () => {
      store.generate(1, roster, { rows: 4, cols: 5 })
      return store.assignments.map((a) => a.studentId)
    }
    expect(chart()).toEqual(chart())
    store.rules = { ...store.rules, sortRule: 'random' }
    expect(chart()).not.toEqual(chart())
  })
})

describe('swap', () => {
  function seated() {
    const store = useSeatingStore()
    store.assignments = [
      { seat: { row: 1, col: 1 }, studentId: 11 },
      { seat: { row: 1, col: 2 }, studentId: 12 },
      { seat: { row: 2, col: 1 }, studentId: 21 },
    ]
    store.report = {
      unsatisfiedExclusions: [],
      focusFrontViolatedIds: [],
      overflowStudentIds: [12],
      isolationViolatedIds: [],
    }
    return store
  }

  test('exchanges two occupied seats and puts them last, the first seat before the second', () => {
    const store = seated()
    const report = store.report
    expect(store.swap({ row: 2, col: 1 }, { row: 1, col: 1 })).toEqual({ ok: true })
    expect(store.assignments).toEqual([
      { seat: { row: 1, col: 2 }, studentId: 12 },
      { seat: { row: 2, col: 1 }, studentId: 11 },
      { seat: { row: 1, col: 1 }, studentId: 21 },
    ])
    expect(store.dirty).toBe(true)
    expect(store.report).toStrictEqual(report)
  })

  test('moves a student to an empty seat, leaving the old seat out of the chart', () => {
    const store = seated()
    expect(store.swap({ row: 1, col: 2 }, { row: 3, col: 3 })).toEqual({ ok: true })
    expect(store.assignments).toEqual([
      { seat: { row: 1, col: 1 }, studentId: 11 },
      { seat: { row: 2, col: 1 }, studentId: 21 },
      { seat: { row: 3, col: 3 }, studentId: 12 },
    ])
  })

  test('refuses two empty seats and changes nothing', () => {
    const store = seated()
    const before = JSON.parse(JSON.stringify(store.assignments)) as unknown
    const outcome = store.swap({ row: 3, col: 1 }, { row: 3, col: 2 })
    expect(outcome).toEqual({ ok: false, message: '无法交换两个空位' })
    expect(store.assignments).toEqual(before)
    expect(store.dirty).toBe(false)
  })
})

test('reset empties chart and report but keeps rules and pairs', () => {
  const store = useSeatingStore()
  store.rules = { ...store.rules, classId: 4, sortRule: 'score_desc' }
  store.exclusions = [{ aId: 1, bId: 2 }]
  store.generate(4, [student(1), student(2), student(3)], { rows: 2, cols: 2 })
  store.reset()
  expect(store.assignments).toEqual([])
  expect(store.report).toBeNull()
  expect(store.dirty).toBe(false)
  expect(store.rules.sortRule).toBe('score_desc')
  expect(store.exclusions).toEqual([{ aId: 1, bId: 2 }])
  expect(store.chartClassId).toBeNull()
})

describe('the class a chart belongs to', () => {
  // Guards against another class's chart (with its save and export buttons) showing on a class page.
  test.each([
    ['a generated chart, another class opens', 'generate', 2, false],
    ['a generated chart, its own class opens again', 'generate', 1, true],
    ['a reopened record, another class opens', 'record', 2, false],
    ['a reopened record, its own class opens again', 'record', 1, true],
  ] as const)('%s', (_name, how, opened, kept) => {
    const store = useSeatingStore()
    store.exclusions = [{ aId: 1, bId: 2 }]
    if (how === 'generate') store.generate(1, [student(1), student(2)], { rows: 2, cols: 2 })
    else store.showRecordChart(1, [{ seat: { row: 1, col: 1 }, studentId: 1 }])
    const chart = store.assignments
    const dirty = store.dirty
    store.keepOnlyClass(opened)
    if (kept) {
      expect(store.assignments).toBe(chart)
      expect(store.dirty).toBe(dirty)
      expect(store.chartClassId).toBe(1)
    } else {
      expect(store.assignments).toEqual([])
      expect(store.report).toBeNull()
      expect(store.dirty).toBe(false)
      expect(store.chartClassId).toBeNull()
    }
    expect(store.exclusions).toEqual([{ aId: 1, bId: 2 }])
  })

  test('a reopened record is a saved chart of its class and keeps the report', () => {
    const store = useSeatingStore()
    store.generate(1, [student(1)], { rows: 1, cols: 1 })
    const report = store.report
    store.showRecordChart(3, [{ seat: { row: 2, col: 2 }, studentId: 9 }])
    expect(store).toMatchObject({ chartClassId: 3, dirty: false, report })
    expect(store.assignments).toEqual([{ seat: { row: 2, col: 2 }, studentId: 9 }])
  })
})

describe('loadExclusions', () => {
  test('takes the pairs in stored order as {aId, bId}', async () => {
    vi.mocked(listExclusions).mockResolvedValue(
      okResult([
        { id: 5, classId: 2, studentAId: 7, studentBId: 9 },
        { id: 6, classId: 2, studentAId: 3, studentBId: 4 },
      ]),
    )
    const store = useSeatingStore()
    await store.loadExclusions(2)
    expect(listExclusions).toHaveBeenCalledWith(2)
    expect(store.exclusions).toEqual([
      { aId: 7, bId: 9 },
      { aId: 3, bId: 4 },
    ])
  })

  test('a failed load keeps the pairs held before and logs once', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const store = useSeatingStore()
    store.exclusions = [{ aId: 1, bId: 2 }]
    vi.mocked(listExclusions).mockResolvedValue(errResult(dbError('查询打散规则失败')))
    await store.loadExclusions(8)
    expect(store.exclusions).toEqual([{ aId: 1, bId: 2 }])
    expect(error).toHaveBeenCalledTimes(1)
    expect(error.mock.calls[0]![0]).toMatch(/\[error\] 加载打散规则失败$/)
    expect(error.mock.calls[0]![1]).toEqual({ error: dbError('查询打散规则失败'), classId: 8 })
    error.mockRestore()
  })
})
