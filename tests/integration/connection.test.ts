import { existsSync, mkdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, test, vi } from 'vitest'
import { closeDb, DB_FILE_NAME, getDb } from '../../page/foundation/db'
import { BaseDirectory, invoke, openDialog, openPath, readFile, saveDialog, writeFile } from '../../page/foundation/ipc'
import { useTestHost } from './host'
import { openedOnHost, queueDialogAnswers } from '../testEndpoints'

const ctx = useTestHost()

const TABLES = ['classes', 'exclusions', 'seating_records', 'seating_rule_configs', 'students']

async function tableNames(): Promise<string[]> {
  const db = await getDb()
  const rows = await db.select<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
  )
  return rows.map((row) => row.name)
}

// The plugin's own bookkeeping table: whichever table the migrations did not create.
async function appliedVersions(): Promise<number[]> {
  const bookkeeping = (await tableNames()).filter((name) => !TABLES.includes(name))
  expect(bookkeeping).toHaveLength(1)
  const db = await getDb()
  const rows = await db.select<{ version: number }>(`SELECT version FROM ${bookkeeping[0]} ORDER BY version`)
  return rows.map((row) => row.version)
}

describe('shared connection', () => {
  test('the first getDb creates the file and applies both migrations; a second makes no call', async () => {
    const file = join(ctx.host.dataDir, DB_FILE_NAME)
    expect(existsSync(file)).toBe(false)
    const fetchSpy = vi.spyOn(globalThis, 'fetch')
    const db = await getDb()
    expect(fetchSpy).toHaveBeenCalledTimes(2)
    expect(existsSync(file)).toBe(true)
    fetchSpy.mockClear()
    expect(await getDb()).toBe(db)
    expect(fetchSpy).not.toHaveBeenCalled()
    fetchSpy.mockRestore()

    expect((await tableNames()).filter((name) => TABLES.includes(name))).toEqual(TABLES)
    const columns = await db.select<{ name: string }>("SELECT name FROM pragma_table_info('seating_rule_configs')")
    expect(columns.at(-1)?.name).toBe('isolated_ids')
    expect(await appliedVersions()).toEqual([1, 2])
    expect(await db.select('PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }])
  })

  test('closeDb closes the database; the next getDb reopens it with its data and no new migration', async () => {
    const before = await getDb()
    await before.execute("INSERT INTO classes (name, row_count, col_count) VALUES ('留存', 2, 2)")
    await closeDb()
    await expect(before.select('SELECT 1')).rejects.toEqual(expect.any(String))

    const after = await getDb()
    expect(after).not.toBe(before)
    expect(await after.select('SELECT name FROM classes')).toEqual([{ name: '留存' }])
    expect(await appliedVersions()).toEqual([1, 2])
  })

  test("a statement that breaks a unique key rejects with SQLite's text", async () => {
    const db = await getDb()
    await db.execute("INSERT INTO classes (name, row_count, col_count) VALUES ('唯一', 1, 1)")
    const [{ id }] = await db.select<{ id: number }>('SELECT max(id) AS id FROM classes')
    const insert = 'INSERT INTO students (class_id, student_no, name, gender) VALUES ($1, $2, $3, $4)'
    await db.execute(insert, [id!, '001', '甲', 'male'])
    await expect(db.execute(insert, [id!, '001', '乙', 'female'])).rejects.toContain('UNIQUE constraint failed')
  })
})

describe('file calls', () => {
  const queueDialog = (answers: (string | null)[]) => queueDialogAnswers(ctx.host.url, answers)

  test('a cancelled dialog resolves null', async () => {
    const filters = [{ name: 'Excel', extensions: ['xlsx', 'xls'] }]
    await expect(openDialog({ filters, multiple: false })).resolves.toBeNull()
    await expect(saveDialog({ defaultPath: '一班-分组名单.xlsx' })).resolves.toBeNull()
  })

  test('writes and reads a chosen path with blanks and Chinese characters, then opens it', async () => {
    const folder = join(ctx.host.dataDir, '导出 文件')
    mkdirSync(folder)
    const target = join(folder, "一班 座位表(1)'s.xlsx")
    await queueDialog([target])
    expect(await saveDialog({ defaultPath: '一班-座位表.xlsx' })).toBe(target)

    const bytes = new Uint8Array([0x50, 0x4b, 0x03, 0x04, 0x00, 0xff, 0x0a, 0x0d])
    await writeFile(target, bytes)
    expect(new Uint8Array(readFileSync(target))).toEqual(bytes)
    await expect(readFile(target)).resolves.toEqual(bytes)

    await openPath(target)
    const opened = await openedOnHost(ctx.host.url)
    expect(opened).toContainEqual({ command: 'open_path', target })
  })

  test('the database file is readable in the data folder through AppData', async () => {
    await getDb()
    const bytes = await readFile(DB_FILE_NAME, { baseDir: BaseDirectory.AppData })
    expect(new TextDecoder().decode(bytes.subarray(0, 15))).toBe('SQLite format 3')
  })

  test('a path the teacher never chose is refused with plain text', async () => {
    await expect(readFile('/etc/hostname')).rejects.toEqual(expect.any(String))
  })
})

describe("the shell's own command groups", () => {
  // Every command that the grants of the window allow in the shell's nine core groups, read from the
  // shell's permission catalogue.
  const catalogue = JSON.parse(
    readFileSync(join(process.cwd(), 'platform/acl/permissions/core.json'), 'utf8'),
  ) as { groups: { name: string; sets: { identifier: string; permissions: string[] }[] }[] }
  const granted = catalogue.groups
    .filter((group) => group.name.startsWith('core:'))
    .flatMap((group) =>
      group.sets
        .find((set) => set.identifier === 'default')!
        .permissions.map((p) => `plugin:${group.name.slice(5)}|${p.replace(/^allow-/, '').replaceAll('-', '_')}`),
    )

  test('every granted command of the nine groups answers not supported; one beyond the grants is refused', async () => {
    expect(new Set(granted.map((command) => command.slice(7, command.indexOf('|'))))).toEqual(
      new Set(['app', 'event', 'image', 'menu', 'path', 'resources', 'tray', 'webview', 'window']),
    )
    for (const command of granted)
      await expect(invoke(command), command).rejects.toBe(`Command ${command} is not supported by this program`)
    await expect(invoke('plugin:window|set_title', { title: 'x' })).rejects.toContain('not allowed')
  })
})
