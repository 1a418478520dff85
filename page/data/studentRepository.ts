import { getDb, inSequence, withTransaction } from '../foundation/db'
import type { SqlConnection } from '../foundation/ipc'
import { logger } from '../foundation/logger'
import {
  conflictError,
  dbError,
  errResult,
  notFoundError,
  okResult,
  validationError,
  type Result,
} from '../foundation/result'
import type { Gender, ImportResult, RosterRow, RowError, Student, StudentInput } from '../foundation/types'
import { dbFailure, isUniqueViolation } from './dbFailure'
import { shaped, type RowShape } from './rowShape'

export const MAX_STUDENTS_PER_CLASS = 70

/** What creating a student takes; focusFront may be left out (stored as false). */
export type NewStudent = Omit<StudentInput, 'focusFront'> & { focusFront?: boolean }

/**
 * A change of a student: an absent (undefined) field keeps its stored value; for heightCm, score
 * and note an explicit null clears it.
 */
export type StudentChange = Partial<StudentInput>

/** The fields the rules look at; height and score may be absent. */
export interface StudentFields {
  studentNo: string
  name: string
  gender: Gender
  heightCm?: number | null
  score?: number | null
}

interface StudentRow {
  id: number
  class_id: number
  student_no: string
  name: string
  gender: Gender
  height_cm: number | null
  score: number | null
  focus_front: number
  note: string | null
  created_at: string
  updated_at: string
}

const STUDENT_COLUMNS =
  'id, class_id, student_no, name, gender, height_cm, score, focus_front, note, created_at, updated_at'

const STUDENT_ROW: RowShape<StudentRow> = {
  id: 'integer',
  class_id: 'integer',
  student_no: 'text',
  name: 'text',
  gender: ['male', 'female'],
  // Any whole height passes the rules; past 2^53 it is no longer exact, but still a number.
  height_cm: 'number?',
  score: 'number?',
  focus_front: 'integer',
  note: 'text?',
  created_at: 'text',
  updated_at: 'text',
}

const INSERT_STUDENT =
  'INSERT INTO students (class_id, student_no, name, gender, height_cm, score, focus_front, note) ' +
  'VALUES ($1, $2, $3, $4, $5, $6, $7, $8)'

function toStudent(row: StudentRow): Student {
  return {
    id: row.id,
    classId: row.class_id,
    studentNo: row.student_no,
    name: row.name,
    gender: row.gender,
    heightCm: row.height_cm ?? null,
    score: row.score ?? null,
    focusFront: row.focus_front === 1,
    note: row.note ?? null,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  }
}

/** The message of the first rule the fields break, or undefined when they pass. */
export function validateStudent(fields: StudentFields): string | undefined {
  if (fields.studentNo.trim() === '') return '学号不能为空'
  if (fields.name.trim() === '') return '姓名不能为空'
  if (fields.gender !== 'male' && fields.gender !== 'female') return '性别必须为男或女'
  const height = fields.heightCm
  if (height !== undefined && height !== null && !(Number.isInteger(height) && height > 0)) {
    return '身高必须为正整数（cm）'
  }
  const score = fields.score
  if (score !== undefined && score !== null && (typeof score !== 'number' || Number.isNaN(score))) {
    return '成绩必须为数字'
  }
  return undefined
}

/**
 * The number of students of a class. Its failure is left to the caller to report as its own. A caller
 * inside a transaction passes the transaction's connection.
 */
export async function countStudents(classId: number, db?: SqlConnection): Promise<number> {
  const rows = await (db ?? (await getDb())).select('SELECT COUNT(*) AS cnt FROM students WHERE class_id = $1', [
    classId,
  ])
  return shaped<{ cnt: number }>(rows, { cnt: 'integer' })[0]?.cnt ?? 0
}

/** The roster ordered by student number as text (so "10" comes before "9"). */
export async function listStudents(classId: number): Promise<Result<Student[]>> {
  try {
    const db = await getDb()
    const rows = await db.select(
      `SELECT ${STUDENT_COLUMNS} FROM students WHERE class_id = $1 ORDER BY student_no`,
      [classId],
    )
    return okResult(shaped(rows, STUDENT_ROW).map(toStudent))
  } catch (cause) {
    return dbFailure('查询学生列表失败', cause, { classId })
  }
}

export async function createStudent(classId: number, input: NewStudent): Promise<Result<Student>> {
  const invalid = validateStudent(input)
  if (invalid !== undefined) return errResult(validationError(invalid))
  try {
    if ((await countStudents(classId)) >= MAX_STUDENTS_PER_CLASS) {
      return errResult(conflictError(`单班学生总数不能超过 ${MAX_STUDENTS_PER_CLASS} 人`))
    }
    const rows = await inSequence(async (db) => {
      await db.execute(INSERT_STUDENT, [
        classId,
        input.studentNo,
        input.name,
        input.gender,
        input.heightCm ?? null,
        input.score ?? null,
        input.focusFront ? 1 : 0,
        input.note ?? null,
      ])
      return db.select(`SELECT ${STUDENT_COLUMNS} FROM students WHERE id = last_insert_rowid()`)
    })
    const row = shaped(rows, STUDENT_ROW)[0]
    return row ? okResult(toStudent(row)) : errResult(dbError('创建学生后读取失败'))
  } catch (cause) {
    if (isUniqueViolation(cause)) return errResult(conflictError(`学号 ${input.studentNo} 在该班级中已存在`))
    return dbFailure('创建学生失败', cause, { classId, studentNo: input.studentNo })
  }
}

export async function updateStudent(id: number, change: StudentChange): Promise<Result<Student>> {
  try {
    const db = await getDb()
    const selectById = `SELECT ${STUDENT_COLUMNS} FROM students WHERE id = $1`
    const stored = shaped(await db.select(selectById, [id]), STUDENT_ROW)[0]
    if (!stored) return errResult(notFoundError('学生不存在'))

    const merged = {
      studentNo: change.studentNo ?? stored.student_no,
      name: change.name ?? stored.name,
      gender: change.gender ?? stored.gender,
      heightCm: change.heightCm !== undefined ? change.heightCm : stored.height_cm,
      score: change.score !== undefined ? change.score : stored.score,
      focusFront: change.focusFront ?? stored.focus_front === 1,
      note: change.note !== undefined ? change.note : stored.note,
    }
    const invalid = validateStudent(merged)
    if (invalid !== undefined) return errResult(validationError(invalid))

    await db.execute(
      'UPDATE students SET student_no = $1, name = $2, gender = $3, height_cm = $4, score = $5, ' +
        "focus_front = $6, note = $7, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = $8",
      [
        merged.studentNo,
        merged.name,
        merged.gender,
        merged.heightCm,
        merged.score,
        merged.focusFront ? 1 : 0,
        merged.note,
        id,
      ],
    )
    const row = shaped(await db.select(selectById, [id]), STUDENT_ROW)[0]
    return row ? okResult(toStudent(row)) : errResult(dbError('更新学生后读取失败'))
  } catch (cause) {
    if (isUniqueViolation(cause)) return errResult(conflictError('学号在该班级中已存在'))
    return dbFailure('更新学生失败', cause, { id })
  }
}

/** Removing a student also removes every exclusion pair that names it (foreign-key cascade). */
export async function deleteStudent(id: number): Promise<Result<void>> {
  try {
    const db = await getDb()
    await db.execute('DELETE FROM students WHERE id = $1', [id])
    return okResult()
  } catch (cause) {
    return dbFailure('删除学生失败', cause, { id })
  }
}

// Rows are numbered as the roster workbook counts them: the header is row 1, so the first
// student line is row 2.
function checkRows(rows: RosterRow[]): RowError[] {
  const errors: RowError[] = []
  const seen = new Set<string>()
  rows.forEach((row, index) => {
    const line = index + 2
    const invalid = validateStudent(row)
    if (invalid !== undefined) {
      errors.push({ row: line, reason: invalid })
    } else if (seen.has(row.studentNo)) {
      errors.push({ row: line, reason: `学号 ${row.studentNo} 在导入文件中重复` })
    } else {
      seen.add(row.studentNo)
    }
  })
  return errors
}

/**
 * Imports a roster batch all or nothing: any bad row, a batch past the class cap, or a number
 * already in the class stores none of it. Row problems are a success holding their reasons.
 */
export async function importStudents(classId: number, rows: RosterRow[]): Promise<Result<ImportResult>> {
  const errors = checkRows(rows)
  if (errors.length > 0) return okResult({ imported: 0, errors })

  try {
    // The count and the inserts hold the connection together: no other call joins the transaction,
    // and no student added meanwhile can take the class past its cap.
    return await withTransaction((db) => importInTransaction(db, classId, rows))
  } catch (cause) {
    return dbFailure('导入学生失败', cause, { classId })
  }
}

async function importInTransaction(
  db: SqlConnection,
  classId: number,
  rows: RosterRow[],
): Promise<Result<ImportResult>> {
  const total = (await countStudents(classId, db)) + rows.length
  if (total > MAX_STUDENTS_PER_CLASS) {
    return okResult({
      imported: 0,
      errors: [{ row: 0, reason: `导入后总数 ${total} 超过单班上限 ${MAX_STUDENTS_PER_CLASS} 人` }],
    })
  }
  await db.execute('BEGIN')
  try {
    for (const row of rows) {
      await db.execute(INSERT_STUDENT, [
        classId,
        row.studentNo,
        row.name,
        row.gender,
        row.heightCm ?? null,
        row.score ?? null,
        0,
        null,
      ])
    }
    await db.execute('COMMIT')
  } catch (cause) {
    try {
      await db.execute('ROLLBACK')
    } catch (rollbackCause) {
      logger.error('导入回滚失败', rollbackCause, { classId })
    }
    if (isUniqueViolation(cause)) {
      return okResult({ imported: 0, errors: [{ row: 0, reason: '存在与班级现有学生重复的学号' }] })
    }
    return dbFailure('导入学生失败', cause, { classId })
  }
  return okResult({ imported: rows.length, errors: [] })
}
