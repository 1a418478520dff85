import { Gate } from './gate'
import { SqlConnection, type QueryResult, type SqlValue } from './ipc'
import { logger } from './logger'

export const DB_FILE_NAME = 'seating.db'
const DB_URL = `sqlite:${DB_FILE_NAME}`

// Every statement on the shared database passes this gate. A transaction spans several calls on the
// plugin's one connection, so a statement sent in between would join it (and vanish with its
// rollback); and a connection opened while the file is closed for replacing would hold the old file,
// whose later writes answer success and are lost. Both hold the gate alone; everything else waits.
const gate = new Gate()

/** The shared database, with each call waiting at the gate. Like any handle, it is only the URL. */
class GatedConnection extends SqlConnection {
  override execute(query: string, values?: SqlValue[]): Promise<QueryResult> {
    return gate.shared(() => super.execute(query, values))
  }

  override select<T = Record<string, unknown>>(query: string, values?: SqlValue[]): Promise<T[]> {
    return gate.shared(() => super.select<T>(query, values))
  }

  override close(name?: string): Promise<boolean> {
    return gate.shared(() => super.close(name))
  }
}

let shared: SqlConnection | null = null
let handed: GatedConnection | null = null

// The slot's handle, loading it when the slot is empty. The caller is already past the gate.
async function openShared(): Promise<SqlConnection> {
  if (shared) return shared
  try {
    const db = await SqlConnection.load(DB_URL)
    // Kept even when the pragma below fails: the load itself succeeded, and a later call should
    // not load (and log) again.
    shared = db
    handed = new GatedConnection(db.path)
    await db.execute('PRAGMA foreign_keys = ON')
    return db
  } catch (cause) {
    logger.error('数据库连接失败', cause)
    throw cause
  }
}

async function closeShared(): Promise<void> {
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
    handed = null
  }
}

/**
 * The one database connection every repository uses, opened on first use. Waits while a transaction
 * runs or the file is being replaced. Rejects with the plugin's failure unchanged after logging it.
 */
export async function getDb(): Promise<SqlConnection> {
  return gate.shared(async () => {
    await openShared()
    return handed!
  })
}

/**
 * Closes the shared connection so that the next getDb opens the file afresh. Never fails towards its
 * caller.
 */
export async function closeDb(): Promise<void> {
  await gate.alone(closeShared)
}

/** The shared database while the caller holds the gate alone. */
export interface HeldDb {
  /** The shared connection, opened when the slot is empty; its calls do not wait at the gate. */
  open(): Promise<SqlConnection>
  /** closeDb, inside the held gate. */
  close(): Promise<void>
}

/**
 * Runs `work` while no other statement reaches the shared database: it starts once the statements
 * already under way have ended, and every later call waits until it has ended, however it ends.
 */
export function withDbHeld<T>(work: (db: HeldDb) => Promise<T>): Promise<T> {
  return gate.alone(() => work({ open: openShared, close: closeShared }))
}

/**
 * Runs statements that must follow one another with no other call in between, on the connection
 * `work` is given: an insert and its read-back through last_insert_rowid(), which a second insert
 * in flight would otherwise answer. A failure to open reaches the caller.
 */
export function inSequence<T>(work: (db: SqlConnection) => Promise<T>): Promise<T> {
  return withDbHeld(async (held) => work(await held.open()))
}

/**
 * Runs a multi-statement transaction: `work` sends BEGIN, its statements and COMMIT or ROLLBACK on the
 * connection it is given, and no other call joins in between. A failure to open reaches the caller.
 */
export const withTransaction = inSequence

/**
 * Runs `work` while the shared database stays as it is: no transaction and no closing or replacing
 * starts until it has ended. For the calls on another database (the restore's read-only check) that a
 * close of every database would cut off.
 */
export function whileDbUnchanged<T>(work: () => Promise<T>): Promise<T> {
  return gate.shared(work)
}
