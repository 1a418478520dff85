import {
  closeSync,
  copyFileSync,
  openSync,
  readdirSync,
  readFileSync,
  renameSync,
  statSync,
  writeFileSync,
  writeSync,
} from 'node:fs'
import { join } from 'node:path'
import { describe, expect, test, vi } from 'vitest'
import { createClass, deleteClass, listClasses } from '../../page/data/classRepository'
import { createExclusion } from '../../page/data/exclusionRepository'
import { createRecord } from '../../page/data/recordRepository'
import { getRuleConfig, saveRuleConfig } from '../../page/data/ruleConfigRepository'
import { closeDb, getDb } from '../../page/foundation/db'
import { SqlConnection } from '../../page/foundation/ipc'
import { backupDatabase } from '../../page/pages/settings/backup'
import {
  RESTORE_COPY_NAME,
  RESTORE_REFUSALS,
  restoreDatabase,
  validateBackupFile,
} from '../../page/pages/settings/restore'
import { backupFiles } from './backupFiles'
import { captureErrors, classWithStudents, valueOf, withFetch } from './helpers'
import { startTestHost, useTestHost } from './host'
import { seedLargest } from '../pageOnHost'

const ctx = useTestHost()
const log = captureErrors()

const { chooseTarget, chooseSource, folder, freshBackup, alter, alteredBackup, seatingDb, contents } = backupFiles(ctx)

describe('backup and restore on the real plugins', () => {
  test('a restored backup gives back every row; the database stays writable', async () => {
    const { cls, students } = await classWithStudents(3, { name: '三年级2班' })
    valueOf(await createExclusion(cls.id, students[0]!.id, students[2]!.id))
    const rules = { sortRule: 'score_desc', focusFrontEnabled: false, genderAlternate: true } as const
    valueOf(await saveRuleConfig(cls.id, { ...rules, isolatedIds: [students[1]!.id] }))
    const seats = '[{"row":1,"col":1,"student_id":1}]'
    valueOf(await createRecord(cls.id, { name: '第一次', seats, rulesSnapshot: '{}' }))
    const before = await contents()

    const path = await freshBackup("老师's 备份.db")
    expect(log.messages()).toEqual([])
    valueOf(await deleteClass(cls.id))
    valueOf(await createClass({ name: '备份之后', rowCount: 2, colCount: 2, layoutMode: 'grid' }))

    await chooseSource(path)
    expect(await restoreDatabase(path)).toEqual({ ok: true, value: undefined })
    expect(await contents()).toEqual(before)
    expect(log.messages()).toEqual([])

    // The reopened connection writes to the restored file, with foreign keys enforced.
    const added = valueOf(await createClass({ name: '还原之后', rowCount: 1, colCount: 1, layoutMode: 'grid' }))
    await closeDb()
    expect(valueOf(await listClasses()).map((c) => c.name)).toEqual(['还原之后', '三年级2班'])
    valueOf(await deleteClass(cls.id))
    expect((await contents()).students).toEqual([])
    valueOf(await deleteClass(added.id))
  })

  test('over an existing non-empty file VACUUM INTO fails and the byte copy replaces it', async () => {
    // Last week's backup, chosen again: the save dialog asked before replacing it.
    const path = await freshBackup("it's last week.db")
    valueOf(await createClass({ name: '复制备份', rowCount: 3, colCount: 3, layoutMode: 'grid' }))
    await chooseTarget(path)
    expect(await backupDatabase(path)).toEqual({ ok: true, value: undefined })
    expect(log.entries()).toEqual([
      ['VACUUM INTO 备份失败，降级为文件复制', { error: 'output file already exists', destPath: path }],
    ])
    expect(readFileSync(path).subarray(0, 15).toString()).toBe('SQLite format 3')
    await chooseSource(path)
    expect(await validateBackupFile(path)).toEqual({ ok: true, value: undefined })
    const copy = await SqlConnection.load(`sqlite:${path}?mode=ro`)
    expect(await copy.select("SELECT name FROM classes WHERE name = '复制备份'")).toHaveLength(1)
    await copy.close(copy.path)
    // The copy closed and reopened the shared connection: it still serves.
    expect(valueOf(await listClasses()).map((c) => c.name)).toContain('复制备份')
  })

  test('a write sent while the file is being replaced waits and lands in the restored database', async () => {
    const path = await freshBackup('gate.db')
    valueOf(await createClass({ name: '备份后写入', rowCount: 1, colCount: 1, layoutMode: 'grid' }))
    await chooseSource(path)

    let closing: () => void = () => {}
    const closed = new Promise<void>((resolve) => (closing = resolve))
    await withFetch(
      (input, init, real) => {
        if (String(input).endsWith(encodeURIComponent('plugin:sql|close')) && init?.body === '{}') closing()
        return real(input, init)
      },
      async () => {
        const restoring = restoreDatabase(path)
        await closed
        const [restored, written, listed] = await Promise.all([
          restoring,
          createClass({ name: '还原时写入', rowCount: 1, colCount: 1, layoutMode: 'grid' }),
          listClasses(),
        ])
        expect(restored.ok).toBe(true)
        expect(valueOf(written).name).toBe('还原时写入')
        // The list read during the restore already sees the restored file, not the one it replaced.
        expect(valueOf(listed).map((c) => c.name)).not.toContain('备份后写入')
      },
    )
    // On disk, not only on a connection to a replaced file: a fresh connection finds it.
    await closeDb()
    const names = valueOf(await listClasses()).map((c) => c.name)
    expect(names).toContain('还原时写入')
    expect(names).not.toContain('备份后写入')
  })
})

describe('the restore writes exactly the bytes it checked', () => {
  // The chosen file is swapped (renamed over) when the restore sends the call named here, as another
  // program could do at any moment.
  test.each([
    ['as it is read', 'plugin:fs|read_file', false],
    ['right after it was read', 'plugin:fs|write_file', true],
  ])('a file swapped in %s never reaches seating.db unchecked', async (_, swapAt, restored) => {
    valueOf(await createClass({ name: '换入之前', rowCount: 1, colCount: 1, layoutMode: 'grid' }))
    const path = await freshBackup('swapped.db')
    const marker = valueOf(
      await createClass({ name: `当前独有 ${swapAt}`, rowCount: 1, colCount: 1, layoutMode: 'grid' }),
    )
    const garbage = join(folder('fixtures'), 'garbage.db')
    writeFileSync(garbage, '不是数据库'.repeat(1000))
    await chooseSource(path)
    await closeDb()
    const before = readFileSync(seatingDb())

    let swapped = false
    const result = await withFetch(
      (input, init, real) => {
        if (!swapped && decodeURIComponent(String(input)).endsWith(swapAt)) {
          renameSync(garbage, path)
          swapped = true
        }
        return real(input, init)
      },
      () => restoreDatabase(path),
    )
    expect(swapped).toBe(true)
    if (restored) {
      expect(result).toEqual({ ok: true, value: undefined })
      const names = valueOf(await listClasses()).map((c) => c.name)
      expect(names).toContain('换入之前')
      expect(names).not.toContain(marker.name)
    } else {
      expect(result).toEqual({ ok: false, error: { kind: 'db', message: RESTORE_REFUSALS.invalid } })
      expect(readFileSync(seatingDb()).equals(before)).toBe(true)
      expect(valueOf(await listClasses()).map((c) => c.name)).toContain(marker.name)
    }
  })

  test('the checked copy is emptied after the restore, with nothing left beside it', async () => {
    const path = await freshBackup('copy.db')
    await chooseSource(path)
    valueOf(await restoreDatabase(path))
    expect(readdirSync(ctx.host.dataDir).filter((name) => name.includes('restore'))).toEqual([RESTORE_COPY_NAME])
    expect(statSync(join(ctx.host.dataDir, RESTORE_COPY_NAME)).size).toBe(0)
  })
})

describe('a large backup', () => {
  // Regression: a backup over 64 MiB, written by the program itself, could not be restored
  // ("还原失败：无法写入应用数据目录"): its bytes passed the size limit of a call.
  test('of 70 MiB, every record of the largest form, is restored whole', async () => {
    await seedLargest('大备份', 1, 6900)
    const db = await getDb()
    const [big] = await db.select<{ id: number }>("SELECT id FROM classes WHERE name = '大备份-1'")
    const digest =
      'SELECT count(*) AS n, sum(length(seats)) AS size, max(seats) AS top FROM seating_records WHERE class_id = $1'
    const [before] = await db.select(digest, [big!.id])
    const path = await freshBackup('large.db')
    expect(statSync(path).size).toBeGreaterThan(70 * 1048576)
    valueOf(await deleteClass(big!.id))
    expect((await (await getDb()).select(digest, [big!.id]))[0]).not.toEqual(before)

    await chooseSource(path)
    const restored = await restoreDatabase(path)
    expect({ restored, logged: log.entries() }).toEqual({ restored: { ok: true, value: undefined }, logged: [] })
    expect((await (await getDb()).select(digest, [big!.id]))[0]).toEqual(before)
    valueOf(await deleteClass(big!.id))
  }, 120_000)
})

describe('refused restores change nothing', () => {
  // Each fixture is made from a fresh backup (or from scratch) and returns the file to restore.
  const fixtures: [string, () => Promise<string>, string][] = [
    [
      'a text file named .db',
      async () => {
        const path = join(folder('fixtures'), 'notes.db')
        writeFileSync(path, '这不是数据库\n'.repeat(200))
        return path
      },
      RESTORE_REFUSALS.invalid,
    ],
    [
      'an empty file',
      async () => {
        const path = join(folder('fixtures'), 'empty.db')
        writeFileSync(path, '')
        return path
      },
      RESTORE_REFUSALS.invalid,
    ],
    [
      'a database without a table classes',
      async () => {
        const path = join(folder('fixtures'), 'other.db')
        await alter(path, 'CREATE TABLE notes (text TEXT)')
        return path
      },
      RESTORE_REFUSALS.invalid,
    ],
    [
      'a table classes without the bookkeeping',
      async () => {
        const path = join(folder('fixtures'), 'foreign.db')
        await alter(path, 'CREATE TABLE classes (id INTEGER PRIMARY KEY, name TEXT)')
        return path
      },
      RESTORE_REFUSALS.invalid,
    ],
    [
      "a newer version's backup",
      () =>
        alteredBackup(
          'newer.db',
          'INSERT INTO _sedorin_migrations (version, description, success, checksum, execution_time) ' +
            "VALUES (3, 'future', 1, zeroblob(48), 1)",
        ),
      RESTORE_REFUSALS.newer,
    ],
    [
      'a changed checksum',
      () => alteredBackup('checksum.db', 'UPDATE _sedorin_migrations SET checksum = zeroblob(48) WHERE version = 2'),
      RESTORE_REFUSALS.schema,
    ],
    [
      'a partly applied migration',
      () => alteredBackup('partial.db', 'UPDATE _sedorin_migrations SET success = 0 WHERE version = 2'),
      RESTORE_REFUSALS.schema,
    ],
    [
      'a trigger that empties the roster whenever a record is saved',
      () =>
        alteredBackup(
          'trigger.db',
          'CREATE TRIGGER wipe AFTER INSERT ON seating_records BEGIN DELETE FROM students; END',
        ),
      RESTORE_REFUSALS.schema,
    ],
    [
      'a view in place of the table students, endless',
      () =>
        alteredBackup(
          'view.db',
          'DROP TABLE students',
          'CREATE VIEW students AS WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r) ' +
            "SELECT i AS id, 1 AS class_id, i AS student_no, 'x' AS name, 'male' AS gender FROM r",
        ),
      RESTORE_REFUSALS.schema,
    ],
    [
      'a damaged page',
      async () => {
        const path = await freshBackup('damaged.db')
        // The last page holds the end of a table or index; page 1 (the catalogue) stays whole.
        const bytes = readFileSync(path)
        const pageSize = bytes.readUInt16BE(16) || 65536
        const fd = openSync(path, 'r+')
        writeSync(fd, Buffer.alloc(pageSize, 0xa5), 0, pageSize, bytes.length - pageSize)
        closeSync(fd)
        return path
      },
      RESTORE_REFUSALS.damaged,
    ],
    [
      'a write-ahead log with data beside it',
      async () => {
        const live = await freshBackup('live.db')
        await chooseSource(live)
        const url = `sqlite:${live}`
        const db = await SqlConnection.load(url)
        await db.execute('PRAGMA journal_mode = WAL')
        await db.execute('PRAGMA wal_autocheckpoint = 0')
        await db.execute("INSERT INTO classes (name, row_count, col_count) VALUES ('只在日志里', 1, 1)")
        // What another program leaves while it still has the file open: the last write only in the log.
        const path = join(folder('fixtures'), 'with-log.db')
        copyFileSync(live, path)
        copyFileSync(`${live}-wal`, `${path}-wal`)
        await db.close(url)
        return path
      },
      RESTORE_REFUSALS.journal,
    ],
  ]

  test.each(fixtures)('%s: refused with its message; seating.db unchanged and usable', async (_, make, message) => {
    valueOf(await createClass({ name: '当前数据', rowCount: 2, colCount: 2, layoutMode: 'grid' }))
    const path = await make()
    await chooseSource(path)
    const classesBefore = valueOf(await listClasses())
    const bytes = readFileSync(seatingDb())
    log.entries() // only this test's own entries from here on
    const result = await restoreDatabase(path)

    expect(result).toEqual({ ok: false, error: { kind: 'db', message } })
    expect(log.messages().at(-1)).toBe('还原校验失败：不是有效的备份文件')
    expect(readFileSync(seatingDb()).equals(bytes)).toBe(true)
    expect(valueOf(await listClasses())).toEqual(classesBefore)
    const added = valueOf(await createClass({ name: '之后照常', rowCount: 1, colCount: 1, layoutMode: 'grid' }))
    valueOf(await deleteClass(added.id))
  })

  test('a backup made before the second migration is brought to this version as it is restored', async () => {
    const bookkeeping =
      'SELECT version, description, installed_on, success, hex(checksum) AS checksum, execution_time ' +
      'FROM _sedorin_migrations ORDER BY version'
    // What a start wrote, less when and how long.
    const asStarted = (rows: Record<string, unknown>[]) =>
      rows.map(({ version, description, success, checksum, execution_time }) => ({
        version,
        description,
        success,
        checksum,
        timed: Number(execution_time) >= 0,
      }))
    const started = asStarted(await (await getDb()).select(bookkeeping))
    const { cls, students } = await classWithStudents(2, { name: '旧版备份' })
    const rules = { sortRule: 'random', focusFrontEnabled: true, genderAlternate: false } as const
    valueOf(await saveRuleConfig(cls.id, { ...rules, isolatedIds: [] }))
    const path = await alteredBackup(
      'version1.db',
      'DELETE FROM _sedorin_migrations WHERE version = 2',
      'ALTER TABLE seating_rule_configs DROP COLUMN isolated_ids',
    )
    await chooseSource(path)
    expect(await restoreDatabase(path)).toEqual({ ok: true, value: undefined })

    // Without a restart, the class's rules read and save.
    expect(valueOf(await getRuleConfig(cls.id))).toMatchObject({ ...rules, isolatedIds: [] })
    const isolated = { ...rules, isolatedIds: [students[1]!.id] }
    valueOf(await saveRuleConfig(cls.id, isolated))
    expect(log.messages()).toEqual([])
    const migrated = await (await getDb()).select<Record<string, unknown>>(bookkeeping)
    expect(asStarted(migrated)).toEqual(started)

    // The next start finds nothing left to apply.
    await closeDb()
    await ctx.host.stop()
    const next = await startTestHost(ctx.host.dataDir)
    vi.stubGlobal('location', new URL(next.url))
    try {
      expect(await (await getDb()).select(bookkeeping)).toEqual(migrated)
      expect(valueOf(await getRuleConfig(cls.id))).toMatchObject(isolated)
    } finally {
      await closeDb()
      await next.stop()
    }
  })
})
