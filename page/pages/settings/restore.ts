import { KNOWN_MIGRATIONS, MIGRATIONS_TABLE } from '../../data/knownMigrations'
import { expectedSchema, schemaDifferences, type SchemaObject } from '../../data/knownSchema'
import { DB_FILE_NAME, whileDbUnchanged, withDbHeld } from '../../foundation/db'
import { BaseDirectory, isFileTooLarge, readFile, SqlConnection, writeFile } from '../../foundation/ipc'
import { logger } from '../../foundation/logger'
import { dbError, errResult, okResult, type Result } from '../../foundation/result'
import { reopenDatabase } from './backup'
import { checkRows, countProblem, dropNulCharacters, type NulTexts } from './backupRows'

/**
 * The largest backup file a restore reads, twice the largest real one: 50 classes of 70 students, each
 * with 200 saved charts of the largest form, make a file of 118 MiB (the large-restore bench builds it).
 */
export const MAX_BACKUP_BYTES = 256 * 1024 * 1024

/** Why a chosen file is refused; each message says what the teacher can do about it. */
export const RESTORE_REFUSALS = {
  /** Not an SQLite database, no table classes, or not kept by this program. */
  invalid: '所选文件不是有效的Sedorin备份',
  /** It records a migration this version does not know: the next start would refuse it. */
  newer: '所选备份来自更新版本的Sedorin，无法在此版本还原',
  /**
   * Its migration records differ from this program's (changed, partial or out of order), or its tables,
   * indexes, views and triggers are not exactly those the recorded migrations build.
   */
  schema: '所选备份的数据库结构与本程序不符，无法还原',
  damaged: '所选备份文件已损坏，无法还原',
  /** A write-ahead log beside it holds data that is not in the file itself, and would not be restored. */
  journal: '所选备份文件旁有尚未合并的日志文件（-wal），请先关闭正在使用它的程序再还原',
  /** Larger than MAX_BACKUP_BYTES; refused before its bytes are read. */
  tooLarge: `所选备份文件过大（超过 ${MAX_BACKUP_BYTES / 1024 / 1024} MB），无法还原`,
  /**
   * Its rows hold what the program never writes: a value of the wrong type, a text of megabytes, a
   * class of more than 70 students, an id out of range, a row naming a missing one.
   */
  content: '所选备份含有本程序不会写入的数据，无法还原',
} as const

export const RESTORE_WRITE_FAILED = '还原失败：无法写入应用数据目录'

/**
 * The copy of the chosen backup in the data folder that the check reads and whose bytes then replace
 * seating.db; emptied after each restore and removed at the next start.
 */
export const RESTORE_COPY_NAME = '.seating.db.restore'

const CLASSES_TABLE_QUERY = "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'classes'"

interface Refusal {
  message: string
  /** What the check found, for the log; absent when a call failed (its cause is logged instead). */
  reason?: string
}

/** What the whole check found in a file it accepts: its migrations and the texts that hold NUL characters. */
interface Accepted {
  nulTexts: NulTexts[]
}

const isRefusal = (found: unknown): found is Refusal =>
  typeof found === 'object' && found !== null && 'message' in found

interface MigrationRow {
  version: number
  checksum: string
  success: number
}

// What is wrong with the recorded migrations, or null. The program writes them in order, one row per
// applied version, each marked a success once its transaction has committed.
function migrationProblem(rows: MigrationRow[]): Refusal | null {
  const unknown = rows.find((row) => !KNOWN_MIGRATIONS.some((known) => known.version === row.version))
  if (unknown) return { message: RESTORE_REFUSALS.newer, reason: `unknown migration ${unknown.version}` }
  if (rows.length === 0) return { message: RESTORE_REFUSALS.schema, reason: 'no migration recorded' }
  for (const [index, row] of rows.entries()) {
    const known = KNOWN_MIGRATIONS[index]!
    if (row.version !== known.version) {
      return { message: RESTORE_REFUSALS.schema, reason: `migration ${known.version} not recorded` }
    }
    if (row.success !== 1) return { message: RESTORE_REFUSALS.schema, reason: `migration ${row.version} partial` }
    if (String(row.checksum).toLowerCase() !== known.checksum) {
      return { message: RESTORE_REFUSALS.schema, reason: `migration ${row.version} checksum differs` }
    }
  }
  return null
}

// The file's catalogue, read before anything else of the file is: a view or a trigger only runs when a
// statement reaches it, so no table is read until its entry is known to be one of ours.
const SCHEMA_QUERY = 'SELECT type, name, tbl_name, sql FROM sqlite_master'

// The first two checks, which the chosen file itself must pass: what is in the log beside it would
// not travel with its bytes.
async function logProblem(check: SqlConnection): Promise<Refusal | null> {
  if ((await check.select(CLASSES_TABLE_QUERY)).length === 0) {
    return { message: RESTORE_REFUSALS.invalid, reason: 'no table classes' }
  }

  // A read-only connection cannot checkpoint: SQLite fails to write when the log holds frames, and
  // answers a log size of 0 (or -1 outside WAL mode) when there is nothing that the file itself lacks.
  try {
    const [state] = await check.select<{ log: number }>('PRAGMA wal_checkpoint')
    if (!state || state.log > 0) return { message: RESTORE_REFUSALS.journal, reason: 'write-ahead log not empty' }
  } catch (cause) {
    if (!/disk I\/O error|readonly/i.test(String(cause))) throw cause
    return { message: RESTORE_REFUSALS.journal, reason: `write-ahead log not empty: ${String(cause)}` }
  }
  return null
}

// Runs the checks in order of cost; the first failed one is the refusal. A call that fails (a file
// that is no database at all) rejects instead.
async function findProblem(check: SqlConnection): Promise<Refusal | Accepted> {
  const logRefusal = await logProblem(check)
  if (logRefusal) return logRefusal

  const schema = await check.select<SchemaObject>(SCHEMA_QUERY)
  const bookkeeping = schema.find((object) => object.name === MIGRATIONS_TABLE)
  if (!bookkeeping || bookkeeping.type !== 'table') {
    return { message: RESTORE_REFUSALS.invalid, reason: 'no migration bookkeeping' }
  }
  if (bookkeeping.sql !== expectedSchema(1)!.find((object) => object.name === MIGRATIONS_TABLE)?.sql) {
    return { message: RESTORE_REFUSALS.schema, reason: 'migration bookkeeping changed' }
  }
  const migrations = await check.select<MigrationRow>(
    `SELECT version, lower(hex(checksum)) AS checksum, success FROM ${MIGRATIONS_TABLE} ORDER BY version`,
  )
  const migrationRefusal = migrationProblem(migrations)
  if (migrationRefusal) return migrationRefusal
  const differences = schemaDifferences(schema, migrations.length)
  if (differences.length > 0) return { message: RESTORE_REFUSALS.schema, reason: differences.join('; ') }

  // Counting reads only the tables' trees; a damaged one is left to the integrity check to name.
  const counted = await countProblem(check).catch((cause: unknown) => {
    if (!/malformed|corrupt/i.test(String(cause))) throw cause
    return null
  })
  if (counted) return { message: RESTORE_REFUSALS.content, reason: counted }

  // A damaged page may also make the check itself fail rather than report.
  let findings: unknown[]
  try {
    const integrity = await check.select<Record<string, unknown>>('PRAGMA integrity_check')
    findings = integrity.map((row) => Object.values(row)[0])
  } catch (cause) {
    if (!/malformed|corrupt/i.test(String(cause))) throw cause
    findings = [String(cause)]
  }
  if (findings.length !== 1 || findings[0] !== 'ok') {
    return { message: RESTORE_REFUSALS.damaged, reason: findings.slice(0, 5).join('; ') }
  }

  const rows = await checkRows(check, migrations.length)
  if (rows.problem !== null) return { message: RESTORE_REFUSALS.content, reason: rows.problem }
  return { nulTexts: rows.nulTexts }
}

// Opens `path` read-only on a connection of its own, runs `problem` on it and closes it by its name;
// a refusal is logged with the file the teacher chose. What an accepted file holds is the value.
async function checkFile<T>(
  path: string,
  srcPath: string,
  problem: (check: SqlConnection) => Promise<Refusal | T>,
): Promise<Result<T>> {
  const url = `sqlite:${path}?mode=ro`
  // Closing the shared connection closes every database of the plugin; this check's one must not be
  // cut off half-way by a backup's byte copy.
  return whileDbUnchanged(async () => {
    let check: SqlConnection | null = null
    let found: Refusal | T
    let cause: unknown
    try {
      check = await SqlConnection.load(url)
      found = await problem(check)
    } catch (failure) {
      cause = failure
      found = { message: RESTORE_REFUSALS.invalid }
    } finally {
      if (check) {
        try {
          await check.close(url)
        } catch (closeCause) {
          logger.error('关闭校验连接失败', closeCause, { srcPath })
        }
      }
    }
    if (!isRefusal(found)) return okResult(found)
    logger.error('还原校验失败：不是有效的备份文件', found.reason ?? cause, { srcPath })
    return errResult(dbError(found.message))
  })
}

/**
 * Checks a file on a read-only connection of its own, beside the shared one: a database of this
 * program (or an older version of it), with exactly the schema its migrations build and only rows the
 * program could have written, whose next start will open it, whole, with nothing left in a log beside
 * it. The check's connection is always closed by its own name.
 */
export async function validateBackupFile(path: string): Promise<Result<void>> {
  const checked = await checkFile(path, path, findProblem)
  return checked.ok ? okResult() : checked
}

// Empties the check's copy once it has served; the next start removes it.
async function discardCopy(srcPath: string): Promise<void> {
  try {
    await writeFile(RESTORE_COPY_NAME, new Uint8Array(), { baseDir: BaseDirectory.AppData })
  } catch (cause) {
    logger.error('清理还原副本失败', cause, { srcPath })
  }
}

// What the file, as the mend's transaction leaves it, is past: no more than the size limit.
async function mendedSizeProblem(copy: SqlConnection): Promise<string | null> {
  const [file] = await copy.select<{ bytes: number }>(
    'SELECT page_count * page_size AS bytes FROM pragma_page_count, pragma_page_size',
  )
  return file && file.bytes <= MAX_BACKUP_BYTES ? null : `${file?.bytes} bytes`
}

/**
 * Drops from the checked copy the NUL characters that earlier builds stored, in one transaction that
 * commits only once the rows it wrote pass the rules of what it wrote (see dropNulCharacters) and the
 * file is within the size limit, so that what replaces the database has passed every check; then gives
 * the copy's bytes. Its catalogue is known to be ours: only these updates run on it.
 */
async function mendCopy(accepted: Accepted, srcPath: string): Promise<Result<Uint8Array>> {
  const url = `sqlite:${RESTORE_COPY_NAME}`
  let problem: string | null
  try {
    problem = await whileDbUnchanged(async () => {
      const copy = await SqlConnection.load(url)
      try {
        await copy.execute('BEGIN')
        const found = (await dropNulCharacters(copy, accepted.nulTexts)) ?? (await mendedSizeProblem(copy))
        if (found === null) await copy.execute('COMMIT')
        return found
      } finally {
        // Rolls back what was not committed.
        await copy.close(url)
      }
    })
  } catch (cause) {
    logger.error('去除备份中的 NUL 字符失败', cause, { srcPath })
    return errResult(dbError(RESTORE_WRITE_FAILED))
  }
  if (problem !== null) {
    logger.error('还原校验失败：不是有效的备份文件', `once NUL characters were dropped: ${problem}`, { srcPath })
    return errResult(dbError(RESTORE_REFUSALS.content))
  }
  return okResult(await readFile(RESTORE_COPY_NAME, { baseDir: BaseDirectory.AppData, maxBytes: MAX_BACKUP_BYTES }))
}

/**
 * Puts the chosen backup in place of seating.db. Its bytes are read once (a file past MAX_BACKUP_BYTES
 * is refused before any is read) and written to a copy in the data folder, and it is that copy the check
 * reads: the chosen file may change or be swapped at any moment, but only bytes the check has seen
 * replace the database, less the NUL characters that earlier builds stored, dropped from the copy, whose
 * rows the mend checks again. A refusal or a failure before the replacement changes nothing; then,
 * with every other call held back, the database is closed, its file replaced and reopened. A failed
 * reopening raises instead of the result.
 */
export async function restoreDatabase(path: string): Promise<Result<void>> {
  const beside = await checkFile(path, path, logProblem)
  if (!beside.ok) return beside

  const failed = (cause: unknown) => {
    logger.error('还原覆盖数据库文件失败', cause, { srcPath: path })
    return errResult(dbError(RESTORE_WRITE_FAILED))
  }
  let bytes: Uint8Array
  try {
    bytes = await readFile(path, { maxBytes: MAX_BACKUP_BYTES })
    await writeFile(RESTORE_COPY_NAME, bytes, { baseDir: BaseDirectory.AppData })
  } catch (cause) {
    if (!isFileTooLarge(cause)) return failed(cause)
    logger.error('还原校验失败：不是有效的备份文件', `larger than ${MAX_BACKUP_BYTES} bytes`, { srcPath: path })
    return errResult(dbError(RESTORE_REFUSALS.tooLarge))
  }

  try {
    const valid = await checkFile(RESTORE_COPY_NAME, path, findProblem)
    if (!valid.ok) return valid
    if (valid.value.nulTexts.length > 0) {
      let mended: Result<Uint8Array>
      try {
        mended = await mendCopy(valid.value, path)
      } catch (cause) {
        return failed(cause)
      }
      if (!mended.ok) return mended
      bytes = mended.value
    }
    return await withDbHeld(async (held) => {
      await held.close()
      try {
        await writeFile(DB_FILE_NAME, bytes, { baseDir: BaseDirectory.AppData })
      } catch (cause) {
        const result = failed(cause)
        await reopenDatabase(held)
        return result
      }
      await reopenDatabase(held)
      return okResult()
    })
  } finally {
    await discardCopy(path)
  }
}
