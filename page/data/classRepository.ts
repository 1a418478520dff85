import { getDb, inSequence } from '../foundation/db'
import {
  conflictError,
  dbError,
  errResult,
  notFoundError,
  okResult,
  validationError,
  type Result,
} from '../foundation/result'
import type { ClassInfo, ClassInput, LayoutMode, PodiumSide } from '../foundation/types'
import { dbFailure } from './dbFailure'
import { shaped, type RowShape } from './rowShape'
import { countStudents } from './studentRepository'

/** A change of a class: an absent field keeps its stored value. */
export type ClassChange = Partial<ClassInput>

interface ClassRow {
  id: number
  name: string
  row_count: number
  col_count: number
  layout_mode: LayoutMode
  podium_side: PodiumSide
  created_at: string
  updated_at: string
}

const CLASS_COLUMNS = 'id, name, row_count, col_count, layout_mode, podium_side, created_at, updated_at'

const CLASS_ROW: RowShape<ClassRow> = {
  id: 'integer',
  name: 'text',
  row_count: 'integer',
  col_count: 'integer',
  layout_mode: ['grid', 'group'],
  podium_side: ['top', 'bottom', 'left', 'right'],
  created_at: 'text',
  updated_at: 'text',
}

function toClassInfo(row: ClassRow): ClassInfo {
  return {
    id: row.id,
    name: row.name,
    rowCount: row.row_count,
    colCount: row.col_count,
    layoutMode: row.layout_mode,
    podiumSide: row.podium_side,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  }
}

/** Every class, newest first. */
export async function listClasses(): Promise<Result<ClassInfo[]>> {
  try {
    const db = await getDb()
    const rows = shaped(await db.select(`SELECT ${CLASS_COLUMNS} FROM classes ORDER BY created_at DESC`), CLASS_ROW)
    return okResult(rows.map(toClassInfo))
  } catch (cause) {
    return dbFailure('查询班级列表失败', cause)
  }
}

export async function getClass(id: number): Promise<Result<ClassInfo>> {
  try {
    const db = await getDb()
    const rows = shaped(await db.select(`SELECT ${CLASS_COLUMNS} FROM classes WHERE id = $1`, [id]), CLASS_ROW)
    const row = rows[0]
    return row ? okResult(toClassInfo(row)) : errResult(notFoundError('班级不存在'))
  } catch (cause) {
    return dbFailure('查询班级失败', cause, { id })
  }
}

export const FRACTIONAL_GRID_MESSAGE = '行数和列数必须为整数'

/**
 * The table's CHECKs refuse counts outside 1 to 15 and empty fields, but SQLite would keep 2.5 as a
 * REAL; a grid is drawn in whole seats, so a fraction is refused before it reaches the table.
 */
function hasFractionalCount(input: Partial<ClassInput>): boolean {
  return [input.rowCount, input.colCount].some(
    (n) => typeof n === 'number' && Number.isFinite(n) && !Number.isInteger(n),
  )
}

/** Fields are not checked here beyond whole counts: the table's CHECKs refuse what is out of range. */
export async function createClass(input: ClassInput): Promise<Result<ClassInfo>> {
  if (hasFractionalCount(input)) return errResult(validationError(FRACTIONAL_GRID_MESSAGE))
  try {
    const rows = await inSequence(async (db) => {
      await db.execute(
        'INSERT INTO classes (name, row_count, col_count, layout_mode, podium_side) VALUES ($1, $2, $3, $4, $5)',
        [input.name, input.rowCount, input.colCount, input.layoutMode, input.podiumSide ?? 'top'],
      )
      return db.select(`SELECT ${CLASS_COLUMNS} FROM classes WHERE id = last_insert_rowid()`)
    })
    const row = shaped(rows, CLASS_ROW)[0]
    return row ? okResult(toClassInfo(row)) : errResult(dbError('创建班级后读取失败'))
  } catch (cause) {
    return dbFailure('创建班级失败', cause, { name: input.name })
  }
}

/**
 * Changes a class. A new grid is refused when it would seat fewer students than the class has;
 * a change that leaves rows and columns out is not counted at all.
 */
export async function updateClass(id: number, change: ClassChange): Promise<Result<ClassInfo>> {
  if (hasFractionalCount(change)) return errResult(validationError(FRACTIONAL_GRID_MESSAGE))
  const current = await getClass(id)
  if (!current.ok) return current
  const stored = current.value
  const rows = change.rowCount ?? stored.rowCount
  const cols = change.colCount ?? stored.colCount

  if (change.rowCount !== undefined || change.colCount !== undefined) {
    let count: number
    try {
      count = await countStudents(id)
    } catch (cause) {
      return dbFailure('校验布局容量失败', cause, { id })
    }
    const capacity = rows * cols
    if (capacity < count) {
      return errResult(conflictError(`布局容量 ${capacity} 小于现有学生数 ${count}，无法保存`))
    }
  }

  try {
    const db = await getDb()
    await db.execute(
      'UPDATE classes SET name = $1, row_count = $2, col_count = $3, layout_mode = $4, podium_side = $5, ' +
        "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = $6",
      [
        change.name ?? stored.name,
        rows,
        cols,
        change.layoutMode ?? stored.layoutMode,
        change.podiumSide ?? stored.podiumSide,
        id,
      ],
    )
  } catch (cause) {
    return dbFailure('更新班级失败', cause, { id })
  }
  return getClass(id)
}

/** Removing a class takes its students, pairs, records and rules with it (foreign-key cascades). */
export async function deleteClass(id: number): Promise<Result<void>> {
  try {
    const db = await getDb()
    await db.execute('DELETE FROM classes WHERE id = $1', [id])
    return okResult()
  } catch (cause) {
    return dbFailure('删除班级失败', cause, { id })
  }
}
