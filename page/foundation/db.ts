import { SqlConnection } from './ipc'
import { logger } from './logger'

export const DB_FILE_NAME = 'seating.db'
const DB_URL = `sqlite:${DB_FILE_NAME}`

let shared: SqlConnection | null = null

/**
 * The one database connection every repository uses, opened on first use. Rejects with the
 * plugin's failure unchanged after logging it.
 */
export async function getDb(): Promise<SqlConnection> {
  if (shared) return shared
  try {
    const db = await SqlConnection.load(DB_URL)
    // Kept even when the pragma below fails: the load itself succeeded, and a later call should
    // not load (and log) again.
    shared = db
    await db.execute('PRAGMA foreign_keys = ON')
    return db
  } catch (cause) {
    logger.error('数据库连接失败', cause)
    throw cause
  }
}

/**
 * Closes the shared connection so that the next getDb opens the file afresh; used around
 * replacing or copying the database file. Never fails towards its caller.
 */
export async function closeDb(): Promise<void> {
  const db = shared
  if (!db) return
  try {
    // Without a name the plugin closes every database it holds, which is what a file replacement
    // needs: no connection may stay open on the old file.
    await db.close()
  } catch (cause) {
    logger.error('关闭数据库连接失败', cause)
  } finally {
    shared = null
  }
}
