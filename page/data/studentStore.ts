import { defineStore } from 'pinia'
import { ref } from 'vue'
import { logger } from '../foundation/logger'
import type { ImportResult, RosterRow, Student } from '../foundation/types'
import {
  createStudent,
  deleteStudent,
  importStudents,
  listStudents,
  updateStudent,
  type NewStudent,
  type StudentChange,
} from './studentRepository'

/** The roster of the class last loaded, ordered by student number. */
export const useStudentStore = defineStore('student', () => {
  const students = ref<Student[]>([])
  const loading = ref(false)
  const error = ref<string | null>(null)
  // The class whose roster the store holds or is loading. Another class's students must never stay
  // on screen for this one, where they could be edited, deleted or seated.
  let classOfList: number | null = null

  async function refresh(classId: number): Promise<void> {
    if (!Object.is(classOfList, classId)) {
      students.value = []
      classOfList = classId
    }
    loading.value = true
    error.value = null
    const result = await listStudents(classId)
    // A class opened meanwhile owns the store now; this answer is not its roster.
    if (!Object.is(classOfList, classId)) return
    loading.value = false
    if (!result.ok) {
      error.value = result.error.message
      logger.error('加载学生名单失败', result.error, { classId })
      return
    }
    students.value = result.value
  }

  // After a change, reload the roster on screen, unless the store has since moved to another class:
  // reloading the changed class then would put its students back on the other class's page.
  async function reloadAfterChange(classId: number): Promise<void> {
    if (classOfList === null || Object.is(classOfList, classId)) await refresh(classId)
  }

  async function create(classId: number, input: NewStudent): Promise<boolean> {
    const result = await createStudent(classId, input)
    if (!result.ok) {
      error.value = result.error.message
      logger.error('添加学生失败', result.error)
      return false
    }
    await reloadAfterChange(classId)
    return true
  }

  async function update(classId: number, id: number, change: StudentChange): Promise<boolean> {
    const result = await updateStudent(id, change)
    if (!result.ok) {
      error.value = result.error.message
      logger.error('更新学生失败', result.error, { id })
      return false
    }
    await reloadAfterChange(classId)
    return true
  }

  async function remove(classId: number, id: number): Promise<boolean> {
    const result = await deleteStudent(id)
    if (!result.ok) {
      error.value = result.error.message
      logger.error('删除学生失败', result.error, { id })
      return false
    }
    await reloadAfterChange(classId)
    return true
  }

  /** Row refusals come back in the result (and the unchanged roster is reloaded); null on a db failure. */
  async function importBatch(classId: number, rows: RosterRow[]): Promise<ImportResult | null> {
    const result = await importStudents(classId, rows)
    if (!result.ok) {
      error.value = result.error.message
      logger.error('导入学生失败', result.error, { classId })
      return null
    }
    await reloadAfterChange(classId)
    return result.value
  }

  return { students, loading, error, refresh, create, update, remove, importBatch }
})
