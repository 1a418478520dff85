import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, test, vi } from 'vitest'
import { dbError, errResult, okResult, type Result } from '../foundation/result'
import type { Student } from '../foundation/types'
import { createStudent, listStudents } from './studentRepository'
import { useStudentStore } from './studentStore'
import { makeStudent } from '../foundation/testing/fixtures'

vi.mock('./studentRepository', () => ({
  listStudents: vi.fn(),
  createStudent: vi.fn(),
  updateStudent: vi.fn(),
  deleteStudent: vi.fn(),
  importStudents: vi.fn(),
}))

function student(id: number, classId: number): Student {
  return makeStudent(id, { classId })
}

/** listStudents answers when the test says so, one pending answer per call. */
function deferredLists() {
  const pending: ((result: Result<Student[]>) => void)[] = []
  vi.mocked(listStudents).mockImplementation(() => new Promise((resolve) => pending.push(resolve)))
  return pending
}

beforeEach(() => {
  setActivePinia(createPinia())
  vi.mocked(listStudents).mockReset()
  vi.mocked(createStudent).mockReset()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

describe('the roster belongs to one class', () => {
  test("the same class keeps its list while reloading and after a failed reload; another class's list goes at once", async () => {
    const store = useStudentStore()
    vi.mocked(listStudents).mockResolvedValueOnce(okResult([student(1, 1)]))
    await store.refresh(1)

    const answers = deferredLists()
    const again = store.refresh(1)
    expect(store.students.map((s) => s.id)).toEqual([1])
    answers[0]!(errResult(dbError('查询学生列表失败')))
    await again
    expect(store.students.map((s) => s.id)).toEqual([1])
    expect(store.error).toBe('查询学生列表失败')

    // Opening class 2 whose roster cannot be read must not leave class 1's students in its table.
    const other = store.refresh(2)
    expect(store.students).toEqual([])
    expect(store.loading).toBe(true)
    answers[1]!(errResult(dbError('查询学生列表失败')))
    await other
    expect(store.students).toEqual([])
  })

  test('an answer for a class left behind is dropped', async () => {
    const store = useStudentStore()
    const answers = deferredLists()
    const first = store.refresh(1)
    const second = store.refresh(2)
    answers[1]!(okResult([student(20, 2)]))
    await second
    answers[0]!(okResult([student(10, 1)]))
    await first
    expect(store.students.map((s) => s.id)).toEqual([20])
    expect(store.loading).toBe(false)
  })

  test('a change that ends after another class opened does not bring its class back', async () => {
    const store = useStudentStore()
    vi.mocked(listStudents).mockResolvedValueOnce(okResult([student(10, 1)]))
    await store.refresh(1)
    let created!: (result: Result<Student>) => void
    vi.mocked(createStudent).mockImplementation(() => new Promise((resolve) => (created = resolve)))
    const saving = store.create(1, { studentNo: '11', name: '乙', gender: 'male', heightCm: null, score: null, note: null })

    vi.mocked(listStudents).mockResolvedValueOnce(okResult([student(20, 2)]))
    await store.refresh(2)
    created(okResult(student(11, 1)))
    expect(await saving).toBe(true)
    expect(listStudents).toHaveBeenCalledTimes(2)
    expect(store.students.map((s) => s.id)).toEqual([20])
  })
})
