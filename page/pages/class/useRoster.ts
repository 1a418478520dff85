import { reactive, ref } from 'vue'
import { useStudentStore } from '../../data/studentStore'
import { useSeatingStore } from '../../engine/seatingStore'
import { logger } from '../../foundation/logger'
import { notifyError, notifySuccess } from '../../foundation/notify'
import type { Student } from '../../foundation/types'
import {
  emptyStudentForm,
  formFromStudent,
  noUnreadableNumbers,
  studentInputFromForm,
  toggled,
  type StudentForm,
  type UnreadableNumbers,
} from './roster'

/**
 * The roster tab's state and operations. The class page creates it once, so that ticked students,
 * the student dialog's form and the import dialog outlive a change of tab.
 */
export function useRoster(classId: number) {
  const students = useStudentStore()
  const seating = useSeatingStore()

  const studentDialogOpen = ref(false)
  const editingStudent = ref<Student | null>(null)
  const studentForm = ref<StudentForm>(emptyStudentForm())
  const unreadable = ref<UnreadableNumbers>(noUnreadableNumbers())
  const importOpen = ref(false)
  const selectedIds = ref<Set<number>>(new Set())
  const deleteConfirmOpen = ref(false)
  const deleting = ref(false)
  // A second click on "保存" while the first one's call runs must not add the student twice.
  let saving = false

  function openAddStudent(): void {
    editingStudent.value = null
    studentForm.value = emptyStudentForm()
    unreadable.value = noUnreadableNumbers()
    studentDialogOpen.value = true
  }

  function openEditStudent(student: Student): void {
    editingStudent.value = student
    studentForm.value = formFromStudent(student)
    unreadable.value = noUnreadableNumbers()
    studentDialogOpen.value = true
  }

  async function saveStudent(): Promise<void> {
    if (saving) return
    saving = true
    try {
      const input = studentInputFromForm(studentForm.value, unreadable.value)
      const editing = editingStudent.value
      const saved = editing
        ? await students.update(classId, editing.id, input)
        : await students.create(classId, input)
      // On a refusal the banner shows the store's message and the dialog keeps the form as typed.
      if (!saved) return
      notifySuccess(editing ? '学生已更新' : '学生已添加')
      studentDialogOpen.value = false
    } catch (cause) {
      // Only what nobody expected raises here; the dialog keeps the form, and the teacher is told.
      logger.error('保存学生流程异常', cause)
      notifyError({ message: '保存学生失败，请重试' })
    } finally {
      saving = false
    }
  }

  function toggleSelected(id: number): void {
    selectedIds.value = toggled(selectedIds.value, id)
  }

  async function deleteSelected(): Promise<void> {
    if (deleting.value) return
    deleting.value = true
    try {
      let count = 0
      let firstFailure: string | null = null
      for (const id of selectedIds.value) {
        if (await students.remove(classId, id)) count++
        // Taken now: the reload after a later successful removal clears the banner's message.
        else firstFailure ??= students.error ?? '删除学生失败'
      }
      notifySuccess(`已删除 ${count} 名学生`)
      if (firstFailure !== null) notifyError({ message: firstFailure })
      selectedIds.value = new Set()
      deleteConfirmOpen.value = false
      // The database removed the deleted students' exclusion pairs with them.
      if (count > 0) await seating.loadExclusions(classId)
    } finally {
      deleting.value = false
    }
  }

  function onImported(count: number): void {
    importOpen.value = false
    notifySuccess(`成功导入 ${count} 名学生`)
  }

  return reactive({
    studentDialogOpen,
    editingStudent,
    studentForm,
    unreadable,
    importOpen,
    selectedIds,
    deleteConfirmOpen,
    deleting,
    openAddStudent,
    openEditStudent,
    saveStudent,
    toggleSelected,
    deleteSelected,
    onImported,
  })
}

export type Roster = ReturnType<typeof useRoster>
