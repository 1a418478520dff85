import { DB_FILE_NAME, getDb, withDbHeld, type HeldDb } from '../../foundation/db'
import { BaseDirectory, readFile, writeFile } from '../../foundation/ipc'
import { logger } from '../../foundation/logger'
import { dbError, errResult, okResult, type Result } from '../../foundation/result'

export const BACKUP_FAILED = '备份失败：目标路径不可写或磁盘错误'

/** SQLite's snapshot copy of the open database into a new file; the path goes in as a quoted literal. */
export function vacuumIntoStatement(path: string): string {
  return `VACUUM INTO '${path.replaceAll("'", "''")}'`
}

/**
 * Opens the shared connection again after a close, inside the section that closed it. A failure is
 * logged and raised: the caller's flow cannot report its own outcome over a database it cannot reopen.
 */
export async function reopenDatabase(held: HeldDb): Promise<void> {
  try {
    await held.open()
  } catch (cause) {
    logger.error('重新打开数据库失败', cause)
    throw cause
  }
}

/**
 * Writes a consistent copy of the database to `path`. When SQLite cannot (a non-empty file already
 * stands there, the connection cannot be opened, ...), falls back to copying the file's bytes.
 */
export async function backupDatabase(path: string): Promise<Result<void>> {
  try {
    const db = await getDb()
    await db.execute(vacuumIntoStatement(path))
    return okResult()
  } catch (cause) {
    logger.error('VACUUM INTO 备份失败，降级为文件复制', cause, { destPath: path })
    return backupByFileCopy(path)
  }
}

/**
 * Copies seating.db's bytes to `path` with every connection closed, so that the file alone holds all
 * data. No other call reaches the database meanwhile. A failed reopening raises instead of the result.
 */
export function backupByFileCopy(path: string): Promise<Result<void>> {
  return withDbHeld(async (held) => {
    await held.close()
    let result: Result<void>
    try {
      const bytes = await readFile(DB_FILE_NAME, { baseDir: BaseDirectory.AppData })
      await writeFile(path, bytes)
      result = okResult()
    } catch (cause) {
      logger.error('文件复制备份失败', cause, { destPath: path })
      result = errResult(dbError(BACKUP_FAILED))
    }
    await reopenDatabase(held)
    return result
  })
}
