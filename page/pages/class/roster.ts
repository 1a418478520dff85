import type { ClassInfo, Gender, Student, StudentInput } from '../../foundation/types'

/**
 * The student dialog's fields. A number field holds the empty text while empty and a number once
 * its text reads as one, as the field's two-way binding gives it.
 */
export interface StudentForm {
  studentNo: string
  name: string
  gender: Gender
  heightCm: number | string
  score: number | string
  focusFront: boolean
  note: string
}

/** The number fields whose text the browser could not read as a number (for example "1e"). */
export interface UnreadableNumbers {
  heightCm: boolean
  score: boolean
}

export function emptyStudentForm(): StudentForm {
  return { studentNo: '', name: '', gender: 'male', heightCm: '', score: '', focusFront: false, note: '' }
}

export function noUnreadableNumbers(): UnreadableNumbers {
  return { heightCm: false, score: false }
}

export function formFromStudent(student: Student): StudentForm {
  return {
    studentNo: student.studentNo,
    name: student.name,
    gender: student.gender,
    heightCm: student.heightCm === null ? '' : String(student.heightCm),
    score: student.score === null ? '' : String(student.score),
    focusFront: student.focusFront,
    note: student.note ?? '',
  }
}

// A number field with text it cannot read shows that text but reports the empty value; read as
// empty, it would save null over a stored height. NaN instead reaches the repository's own check,
// which refuses it with the field's message.
function numberOf(value: number | string, unreadable: boolean): number | null {
  if (unreadable) return Number.NaN
  if (value === '') return null
  return typeof value === 'number' ? value : Number(value)
}

/** What "保存" hands to the store: trimmed texts, empty numbers and a blank note as null. */
export function studentInputFromForm(form: StudentForm, unreadable: UnreadableNumbers): StudentInput {
  const note = form.note.trim()
  return {
    studentNo: form.studentNo.trim(),
    name: form.name.trim(),
    gender: form.gender,
    heightCm: numberOf(form.heightCm, unreadable.heightCm),
    score: numberOf(form.score, unreadable.score),
    focusFront: form.focusFront,
    note: note === '' ? null : note,
  }
}

export function genderWord(gender: string): string {
  return gender === 'male' ? '男' : '女'
}

/** Student numbers run to 12 characters at schools; one that long is never broken over two lines. */
const UNBROKEN_STUDENT_NO = 12

/**
 * The classes of a student number's cell: on one line up to 12 characters, whatever their widths;
 * a longer one keeps room for 12 digits and wraps beyond, rather than push the roster past the window.
 */
export function studentNoClass(studentNo: string): string {
  return [...studentNo].length <= UNBROKEN_STUDENT_NO ? 'whitespace-nowrap' : 'min-w-[12ch] wrap-anywhere'
}

/** A height or score cell: the number as it is (0 included), a dash when there is none. */
export function numberCell(value: number | null): string {
  return value === null ? '—' : String(value)
}

/** The header's second line, empty while the class is unknown. */
export function classSubline(cls: ClassInfo | undefined, studentCount: number): string {
  return cls ? `${cls.rowCount} 行 × ${cls.colCount} 列 · 共 ${studentCount} 人` : ''
}

/** A copy of the set with the id added, or removed when present; the ticking order is kept. */
export function toggled(ids: ReadonlySet<number>, id: number): Set<number> {
  const next = new Set(ids)
  if (next.has(id)) next.delete(id)
  else next.add(id)
  return next
}

export function deleteConfirmText(count: number): string {
  return `确认删除所选 ${count} 名学生？该操作会同步删除相关的打散规则。`
}

/** The route parameter as a number; NaN when it is not one, which matches no class. */
export function classIdFromParam(param: string | string[] | undefined): number {
  return Number(Array.isArray(param) ? param[0] : param)
}
