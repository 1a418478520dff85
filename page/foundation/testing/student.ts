import type { Student } from '../types'

/** A student for tests: a boy of class 1 numbered and named by his id, nothing else known; `over` sets any field. */
export function makeStudent(id: number, over: Partial<Student> = {}): Student {
  return {
    id,
    classId: 1,
    studentNo: String(id),
    name: `学生${id}`,
    gender: 'male',
    heightCm: null,
    score: null,
    focusFront: false,
    note: null,
    createdAt: '2024-01-01T00:00:00.000Z',
    updatedAt: '2024-01-01T00:00:00.000Z',
    ...over,
  }
}
