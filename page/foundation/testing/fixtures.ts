import type { ClassInfo, Student } from '../types'

const CREATED = '2024-01-01T00:00:00.000Z'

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
    createdAt: CREATED,
    updatedAt: CREATED,
    ...over,
  }
}

/** A class for tests: 7 rows by 8 columns, grid layout, podium on top, named by its id; `over` sets any field. */
export function makeClass(id: number, over: Partial<ClassInfo> = {}): ClassInfo {
  return {
    id,
    name: `班级${id}`,
    rowCount: 7,
    colCount: 8,
    layoutMode: 'grid',
    podiumSide: 'top',
    createdAt: CREATED,
    updatedAt: CREATED,
    ...over,
  }
}
