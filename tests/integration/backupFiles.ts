import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { expect } from 'vitest'
import { DB_FILE_NAME, getDb } from '../../page/foundation/db'
import { openDialog, saveDialog, SqlConnection } from '../../page/foundation/ipc'
import { backupDatabase } from '../../page/pages/settings/backup'
import { queueDialogAnswers } from '../testEndpoints'
import { valueOf } from './helpers'
import type { TestHost } from './host'

const TABLES = ['classes', 'students', 'exclusions', 'seating_rule_configs', 'seating_records', '_sedorin_migrations']

/** Every row of every table, as the page reads them: what a backup must carry. */
async function contents(): Promise<Record<string, unknown[]>> {
  const db = await getDb()
  const out: Record<string, unknown[]> = {}
  for (const table of TABLES) {
    const columns = table === '_sedorin_migrations' ? 'version, description, hex(checksum) AS checksum, success' : '*'
    out[table] = await db.select(`SELECT ${columns} FROM ${table} ORDER BY 1`)
  }
  return out
}

/** Backup files on a test file's host: chosen as the teacher would choose them, written, changed. */
export function backupFiles(ctx: { readonly host: TestHost }) {
  const queueDialog = (path: string) => queueDialogAnswers(ctx.host.url, [path])

  /** A path the teacher picked in the save dialog (where a backup may be written). */
  async function chooseTarget(path: string): Promise<string> {
    await queueDialog(path)
    expect(await saveDialog({ defaultPath: 'Sedorin备份.db' })).toBe(path)
    return path
  }

  /** A file the teacher picked in the open dialog (a backup to restore). */
  async function chooseSource(path: string): Promise<string> {
    await queueDialog(path)
    expect(await openDialog({})).toBe(path)
    return path
  }

  const folder = (name: string) => {
    const dir = join(ctx.host.dataDir, name)
    mkdirSync(dir, { recursive: true })
    return dir
  }

  /** A fresh backup of the current database at a chosen path. */
  async function freshBackup(name: string): Promise<string> {
    const path = await chooseTarget(join(folder('backups'), name))
    valueOf(await backupDatabase(path))
    return path
  }

  /** Runs statements on a chosen database file of its own (opened read-write), then closes it. */
  async function alter(path: string, ...statements: string[]): Promise<void> {
    await chooseSource(path)
    const url = `sqlite:${path}`
    const db = await SqlConnection.load(url)
    try {
      for (const statement of statements) await db.execute(statement)
    } finally {
      await db.close(url)
    }
  }

  /** A fresh backup, changed by the statements. */
  async function alteredBackup(name: string, ...statements: string[]): Promise<string> {
    const path = await freshBackup(name)
    await alter(path, ...statements)
    return path
  }

  const seatingDb = () => join(ctx.host.dataDir, DB_FILE_NAME)

  return { chooseTarget, chooseSource, folder, freshBackup, alter, alteredBackup, seatingDb, contents }
}
