import { getDb, inSequence } from '../foundation/db'
import { conflictError, dbError, errResult, okResult, validationError, type Result } from '../foundation/result'
import type { Exclusion } from '../foundation/types'
import { dbFailure, isUniqueViolation } from './dbFailure'
import { shaped, type RowShape } from './rowShape'

interface ExclusionRow {
  id: number
  class_id: number
  student_a_id: number
  student_b_id: number
}

const EXCLUSION_COLUMNS = 'id, class_id, student_a_id, student_b_id'

const EXCLUSION_ROW: RowShape<ExclusionRow> = {
  id: 'integer',
  class_id: 'integer',
  student_a_id: 'integer',
  student_b_id: 'integer',
}

function toExclusion(row: ExclusionRow): Exclusion {
  return { id: row.id, classId: row.class_id, studentAId: row.student_a_id, studentBId: row.student_b_id }
}

/** A class's pairs in the order they were stored. */
export async function listExclusions(classId: number): Promise<Result<Exclusion[]>> {
  try {
    const db = await getDb()
    const rows = shaped(
      await db.select(`SELECT ${EXCLUSION_COLUMNS} FROM exclusions WHERE class_id = $1`, [classId]),
      EXCLUSION_ROW,
    )
    // SQLite answers this query from the covering unique index, that is ordered by student ids;
    // the engine repairs and reports pairs in the order they were stored, so restore it here.
    return okResult(rows.map(toExclusion).sort((x, y) => x.id - y.id))
  } catch (cause) {
    return dbFailure('查询打散规则失败', cause, { classId })
  }
}

/**
 * Stores a pair with the smaller id first, so the table's unique key refuses the same two
 * students in either order.
 */
export async function createExclusion(classId: number, aId: number, bId: number): Promise<Result<Exclusion>> {
  if (aId === bId) return errResult(validationError('不能将同一学生设为打散对'))
  try {
    const rows = await inSequence(async (db) => {
      await db.execute('INSERT INTO exclusions (class_id, student_a_id, student_b_id) VALUES ($1, $2, $3)', [
        classId,
        Math.min(aId, bId),
        Math.max(aId, bId),
      ])
      return db.select(`SELECT ${EXCLUSION_COLUMNS} FROM exclusions WHERE id = last_insert_rowid()`)
    })
    const row = shaped(rows, EXCLUSION_ROW)[0]
    return row ? okResult(toExclusion(row)) : errResult(dbError('创建打散规则后读取失败'))
  } catch (cause) {
    if (isUniqueViolation(cause)) return errResult(conflictError('该打散对已存在'))
    return dbFailure('添加打散规则失败', cause, { classId, aId, bId })
  }
}

export async function deleteExclusion(id: number): Promise<Result<void>> {
  try {
    const db = await getDb()
    await db.execute('DELETE FROM exclusions WHERE id = $1', [id])
    return okResult()
  } catch (cause) {
    return dbFailure('删除打散规则失败', cause, { id })
  }
}
