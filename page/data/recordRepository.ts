import { getDb, inSequence } from '../foundation/db'
import { dbError, errResult, notFoundError, okResult, type Result } from '../foundation/result'
import { defaultRecordName } from '../foundation/time'
import type { RecordPayload, RecordSummary, SeatingRecord } from '../foundation/types'
import { dbFailure } from './dbFailure'
import { shaped, type RowShape } from './rowShape'

/** A record to save: its two JSON texts and, optionally, a name (else the current time). */
export type NewRecord = RecordPayload & { name?: string }

interface RecordRow {
  id: number
  class_id: number
  name: string
  rules_snapshot: string
  seats: string
  created_at: string
}

const RECORD_COLUMNS = 'id, class_id, name, rules_snapshot, seats, created_at'

const RECORD_ROW: RowShape<RecordRow> = {
  id: 'integer',
  class_id: 'integer',
  name: 'text',
  rules_snapshot: 'text',
  seats: 'text',
  created_at: 'text',
}

type SummaryRow = Omit<RecordRow, 'rules_snapshot' | 'seats'>

// A list names its records; the charts, together tens of megabytes in a large backup, stay unread.
const SUMMARY_COLUMNS = 'id, class_id, name, created_at'

const SUMMARY_ROW: RowShape<SummaryRow> = {
  id: 'integer',
  class_id: 'integer',
  name: 'text',
  created_at: 'text',
}

function toSummary(row: SummaryRow): RecordSummary {
  return { id: row.id, classId: row.class_id, name: row.name, createdAt: row.created_at }
}

function toRecord(row: RecordRow): SeatingRecord {
  return {
    id: row.id,
    classId: row.class_id,
    name: row.name,
    rulesSnapshot: row.rules_snapshot,
    seats: row.seats,
    createdAt: row.created_at,
  }
}

/**
 * The records of one class, or of every class when none is given, newest first, without their charts:
 * `getRecord` reads the chart of the one that is opened.
 */
export async function listRecords(classId?: number): Promise<Result<RecordSummary[]>> {
  try {
    const db = await getDb()
    const rows =
      classId === undefined
        ? await db.select(`SELECT ${SUMMARY_COLUMNS} FROM seating_records ORDER BY created_at DESC`)
        : await db.select(
            `SELECT ${SUMMARY_COLUMNS} FROM seating_records WHERE class_id = $1 ORDER BY created_at DESC`,
            [classId],
          )
    return okResult(shaped(rows, SUMMARY_ROW).map(toSummary))
  } catch (cause) {
    return dbFailure('查询排座记录失败', cause, { classId })
  }
}

export async function getRecord(id: number): Promise<Result<SeatingRecord>> {
  try {
    const db = await getDb()
    const rows = await db.select(`SELECT ${RECORD_COLUMNS} FROM seating_records WHERE id = $1`, [id])
    const row = shaped(rows, RECORD_ROW)[0]
    return row ? okResult(toRecord(row)) : errResult(notFoundError('排座记录不存在'))
  } catch (cause) {
    return dbFailure('查询排座记录失败', cause, { id })
  }
}

export async function createRecord(classId: number, record: NewRecord): Promise<Result<SeatingRecord>> {
  // Named when the save starts, not when the insert happens to run.
  const name = record.name !== undefined ? record.name : defaultRecordName()
  try {
    const rows = await inSequence(async (db) => {
      await db.execute('INSERT INTO seating_records (class_id, name, rules_snapshot, seats) VALUES ($1, $2, $3, $4)', [
        classId,
        name,
        record.rulesSnapshot,
        record.seats,
      ])
      return db.select(`SELECT ${RECORD_COLUMNS} FROM seating_records WHERE id = last_insert_rowid()`)
    })
    const row = shaped(rows, RECORD_ROW)[0]
    return row ? okResult(toRecord(row)) : errResult(dbError('保存排座记录后读取失败'))
  } catch (cause) {
    return dbFailure('保存排座记录失败', cause, { classId })
  }
}

/** Overwrites a record's seats and snapshot; its name, class and created_at stay as they were. */
export async function updateRecord(id: number, payload: RecordPayload): Promise<Result<SeatingRecord>> {
  const current = await getRecord(id)
  if (!current.ok) return current
  try {
    const db = await getDb()
    await db.execute(
      'UPDATE seating_records SET seats = $1, rules_snapshot = $2, ' +
        "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = $3",
      [payload.seats, payload.rulesSnapshot, id],
    )
  } catch (cause) {
    return dbFailure('更新排座记录失败', cause, { id })
  }
  return getRecord(id)
}

export async function deleteRecord(id: number): Promise<Result<void>> {
  try {
    const db = await getDb()
    await db.execute('DELETE FROM seating_records WHERE id = $1', [id])
    return okResult()
  } catch (cause) {
    return dbFailure('删除排座记录失败', cause, { id })
  }
}
