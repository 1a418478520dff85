import { existsSync, readdirSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, test } from 'vitest'
import { closeDb, DB_FILE_NAME, getDb } from '../../page/foundation/db'
import { BaseDirectory, openDialog, readFile, saveDialog, SqlConnection, writeFile } from '../../page/foundation/ipc'
import { useTestHost } from './host'
import { queueDialogAnswers } from '../testEndpoints'

const ctx = useTestHost()
const appData = { baseDir: BaseDirectory.AppData }

const queueDialog = (answers: (string | null)[]) => queueDialogAnswers(ctx.host.url, answers)

async function classNames(): Promise<string[]> {
  const db = await getDb()
  const rows = await db.select<{ name: string }>('SELECT name FROM classes ORDER BY id')
  return rows.map((row) => row.name)
}

async function addClass(name: string): Promise<void> {
  const db = await getDb()
  await db.execute('INSERT INTO classes (name, row_count, col_count) VALUES ($1, 2, 2)', [name])
}

describe('the database file', () => {
  // Regression: replacing seating.db under the connection that held it lost every later insert: the
  // connection kept writing to the replaced file, and each insert answered success.
  test('is not replaced while the shared connection holds it, and nothing written afterwards is lost', async () => {
    await addClass('一班')
    const copy = await readFile(DB_FILE_NAME, appData)
    await expect(writeFile(DB_FILE_NAME, copy, appData)).rejects.toContain('open as a database')

    await addClass('二班')
    await closeDb()
    expect(await classNames()).toEqual(['一班', '二班'])
  })

  test('the backup copy and the restore check reach the files the dialogs granted', async () => {
    await addClass('备份前')
    const backup = join(ctx.host.dataDir, "teacher's 备份.db")
    const db = await getDb()
    const vacuum = (path: string) => db.execute(`VACUUM INTO '${path.replaceAll("'", "''")}'`)

    await expect(vacuum(backup)).rejects.toContain('VACUUM INTO cannot write there')
    await queueDialog([backup, backup])
    expect(await saveDialog({ defaultPath: 'Sedorin备份.db' })).toBe(backup)
    await vacuum(backup)

    // The restore check: the chosen file read-only under a name of its own, closed by that name.
    expect(await openDialog({ filters: [{ name: 'SQLite 数据库', extensions: ['db'] }] })).toBe(backup)
    const check = await SqlConnection.load(`sqlite:${backup}?mode=ro`)
    const found = await check.select("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'classes'")
    expect(found).toEqual([{ name: 'classes' }])
    await check.close(`sqlite:${backup}?mode=ro`)

    // The restore itself: with the shared connection closed, the chosen bytes replace seating.db.
    await addClass('备份后')
    await closeDb()
    await writeFile(DB_FILE_NAME, await readFile(backup), appData)
    expect(await classNames()).toContain('备份前')
    expect(await classNames()).not.toContain('备份后')
  })

  test('is the only database outside a dialog choice that a load reaches', async () => {
    const outside = join(ctx.host.dataDir, '..', 'sqlout')
    await expect(SqlConnection.load('sqlite:../sqlout/newdir/x.db')).rejects.toContain('stay in the data folder')
    await expect(SqlConnection.load(`sqlite:${join(outside, 'y.db')}`)).rejects.toContain('outside the file-system scope')
    expect(existsSync(outside)).toBe(false)
    expect(readdirSync(ctx.host.dataDir).filter((name) => name.endsWith('.db'))).toContain(DB_FILE_NAME)
  })
})
