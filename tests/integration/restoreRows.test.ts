import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, test } from 'vitest'
import { createClass, deleteClass, listClasses } from '../../page/data/classRepository'
import { createExclusion } from '../../page/data/exclusionRepository'
import { createRecord, listRecords } from '../../page/data/recordRepository'
import { getRuleConfig, saveRuleConfig } from '../../page/data/ruleConfigRepository'
import { createStudent, importStudents, listStudents } from '../../page/data/studentRepository'
import { MAX_STORED_TEXT_BYTES, MAX_TEXT_CHARS } from '../../page/data/textLimits'
import { closeDb, getDb } from '../../page/foundation/db'
import type { SqlValue } from '../../page/foundation/ipc'
import type { ClassInfo, RosterRow } from '../../page/foundation/types'
import { backupByFileCopy } from '../../page/pages/settings/backup'
import { MAX_NUL_TEXT_BYTES, MAX_NUL_TEXTS } from '../../page/pages/settings/backupRows'
import {
  MAX_BACKUP_BYTES,
  RESTORE_COPY_NAME,
  RESTORE_REFUSALS,
  RESTORE_WRITE_FAILED,
  restoreDatabase,
} from '../../page/pages/settings/restore'
import { largestRecord } from '../pageOnHost'
import { backupFiles } from './backupFiles'
import { captureErrors, classWithStudents, valueOf, withFetch } from './helpers'
import { useTestHost } from './host'

const ctx = useTestHost()
const log = captureErrors()
const { chooseTarget, chooseSource, folder, freshBackup, alteredBackup, seatingDb, contents } = backupFiles(ctx)

describe('a backup restores only when this program could have written its rows', () => {
  const MiB = 1048576

  // A backup of a class with three students, a pair, rules and a record, changed by the statements on
  // a connection that enforces no foreign keys, as a hand-made file would be.
  async function craftedBackup(name: string, ...statements: string[]): Promise<string> {
    const { cls, students } = await classWithStudents(3, { name: '原班级' })
    valueOf(await createExclusion(cls.id, students[0]!.id, students[1]!.id))
    valueOf(
      await saveRuleConfig(cls.id, {
        sortRule: 'height_asc',
        focusFrontEnabled: true,
        genderAlternate: true,
        isolatedIds: [students[2]!.id],
      }),
    )
    const seats = '[{"row":1,"col":1,"student_id":1}]'
    valueOf(await createRecord(cls.id, { name: '第一次', seats, rulesSnapshot: '{}' }))
    const path = await alteredBackup(name, 'PRAGMA foreign_keys = OFF', ...statements)
    valueOf(await deleteClass(cls.id))
    return path
  }

  const firstStudent = '(SELECT min(id) FROM students)'
  const upTo = (n: number) => `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${n}) `
  const controls = (bytes: number) => `replace(hex(zeroblob(${bytes / 2})), '0', char(1))`
  // [case, statements, the refusal, a word the logged reason holds]
  const cases: [string, string[], string, string][] = [
    [
      'a freelist that takes the file past the size limit',
      [
        // SQLite keeps the pages of a deleted row as free pages in the file.
        'INSERT INTO seating_records (class_id, name, rules_snapshot, seats) ' +
          `SELECT class_id, '大', '{}', zeroblob(${257 * MiB}) FROM students LIMIT 1`,
        "DELETE FROM seating_records WHERE name = '大'",
      ],
      RESTORE_REFUSALS.tooLarge,
      'bytes',
    ],
    [
      'a class name of many MiB',
      [`UPDATE classes SET name = hex(zeroblob(${2 * MiB}))`],
      RESTORE_REFUSALS.content,
      'classes.name',
    ],
    [
      // SQLite counts the characters of a text only up to its first NUL.
      'a note of many MiB behind a NUL',
      [`UPDATE students SET note = '短' || char(0) || hex(zeroblob(${2 * MiB})) WHERE id = ${firstStudent}`],
      RESTORE_REFUSALS.content,
      'students.note',
    ],
    [
      'a time stamp followed by a NUL and more',
      [`UPDATE classes SET created_at = created_at || char(0) || hex(zeroblob(${MiB}))`],
      RESTORE_REFUSALS.content,
      'classes.created_at',
    ],
    [
      '71 students in one class',
      [
        'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 68) ' +
          "INSERT INTO students (class_id, student_no, name, gender) SELECT class_id, 'x' || i, '学生', 'male' " +
          'FROM n, (SELECT class_id FROM students LIMIT 1)',
      ],
      RESTORE_REFUSALS.content,
      '70',
    ],
    [
      'sqlite_sequence at its maximum',
      ["UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'classes'"],
      RESTORE_REFUSALS.content,
      'sqlite_sequence',
    ],
    [
      // New rows would then get ids past what the page counts exactly.
      'sqlite_sequence just below 2^53',
      ["UPDATE sqlite_sequence SET seq = 9007199254740990 WHERE name = 'classes'"],
      RESTORE_REFUSALS.content,
      'sqlite_sequence',
    ],
    [
      'an id past what the page counts exactly',
      [
        'UPDATE seating_records SET id = 9007199254740993',
        "UPDATE sqlite_sequence SET seq = 9007199254740993 WHERE name = 'seating_records'",
      ],
      RESTORE_REFUSALS.content,
      'seating_records.id',
    ],
    [
      'a blob as a student number',
      [`UPDATE students SET student_no = x'3031' WHERE id = ${firstStudent}`],
      RESTORE_REFUSALS.content,
      'students.student_no',
    ],
    [
      'text as a height',
      [`UPDATE students SET height_cm = '很高' WHERE id = ${firstStudent}`],
      RESTORE_REFUSALS.content,
      'students.height_cm',
    ],
    [
      'text as a score',
      [`UPDATE students SET score = 'A+' WHERE id = ${firstStudent}`],
      RESTORE_REFUSALS.content,
      'students.score',
    ],
    [
      'a student of a class that is not there',
      // The last student, who is in no pair.
      ['UPDATE students SET class_id = 424242 WHERE id = (SELECT max(id) FROM students)'],
      RESTORE_REFUSALS.content,
      'foreign key',
    ],
    [
      'a record whose seats are bytes',
      ["UPDATE seating_records SET seats = x'5b5d'"],
      RESTORE_REFUSALS.content,
      'seating_records.seats',
    ],
    [
      'isolated ids that are bytes',
      ["UPDATE seating_rule_configs SET isolated_ids = x'5b5d'"],
      RESTORE_REFUSALS.content,
      'seating_rule_configs.isolated_ids',
    ],
    // Each text within the bound of one text; together past what a page loads at once.
    [
      'a class whose students hold more text than its page loads',
      [
        `${upTo(67)}INSERT INTO students (class_id, student_no, name, gender, note) ` +
          `SELECT class_id, ${controls(64_000)} || i, ${controls(64_000)}, 'male', ${controls(64_000)} ` +
          'FROM n, (SELECT class_id FROM students LIMIT 1)',
      ],
      RESTORE_REFUSALS.content,
      'a class page loads',
    ],
    [
      'class names longer together than the pages load',
      [`${upTo(200)}INSERT INTO classes (name, row_count, col_count) SELECT ${controls(60_000)} || i, 2, 2 FROM n`],
      RESTORE_REFUSALS.content,
      'a class page loads',
    ],
    [
      'more records than the records page loads',
      [
        `${upTo(25_000)}INSERT INTO seating_records (class_id, name, rules_snapshot, seats) ` +
          "SELECT class_id, '', '{}', '[]' FROM n, (SELECT class_id FROM students LIMIT 1)",
      ],
      RESTORE_REFUSALS.content,
      // Counted before the slower checks: each record takes its share of the budget, name or none.
      'seating_records: 25001 rows, more than',
    ],
    [
      'record names longer together than the records page loads',
      [
        `${upTo(200)}INSERT INTO seating_records (class_id, name, rules_snapshot, seats) ` +
          `SELECT class_id, ${controls(64_000)}, '{}', '[]' FROM n, (SELECT class_id FROM students LIMIT 1)`,
      ],
      RESTORE_REFUSALS.content,
      'the records page loads',
    ],
    [
      // Students whose number, name and note are each one NUL, in as many classes as it takes: the mend
      // would take seconds more for each 400,000.
      'more texts holding a NUL than a mend takes on',
      [
        `${upTo(Math.ceil(MAX_NUL_TEXTS / 3 / 70) + 1)}INSERT INTO classes (name, row_count, col_count) SELECT 'NUL 班' || i, 10, 7 FROM n`,
        `${upTo(70)}INSERT OR IGNORE INTO students (class_id, student_no, name, gender, note) ` +
          "SELECT c.id, printf('%02d', n.i) || char(0), char(0), 'male', char(0) FROM classes c, n " +
          "WHERE c.name GLOB 'NUL 班*'",
      ],
      RESTORE_REFUSALS.content,
      'NUL characters in',
    ],
    [
      // Few texts, each as long as a text may be, together past what a mend takes on.
      'more bytes of texts holding a NUL than a mend takes on',
      [
        // One more than the bytes allowed hold, each text MAX_STORED_TEXT_BYTES long.
        'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n ' +
          `WHERE i <= ${MAX_NUL_TEXT_BYTES / MAX_STORED_TEXT_BYTES}) ` +
          "INSERT INTO seating_records (class_id, name, rules_snapshot, seats) SELECT class_id, '记录', '{}', " +
          `replace(hex(zeroblob(${MAX_STORED_TEXT_BYTES / 2 - 1})), '0', 'x') || 'x' || char(0) ` +
          'FROM n, (SELECT class_id FROM students LIMIT 1)',
      ],
      RESTORE_REFUSALS.content,
      `texts of ${MAX_NUL_TEXT_BYTES + MAX_STORED_TEXT_BYTES} bytes`,
    ],
    [
      'a time stamp the program never writes',
      ["UPDATE classes SET created_at = 'yesterday'"],
      RESTORE_REFUSALS.content,
      'classes.created_at',
    ],
  ]

  test.each(cases)('%s: refused; seating.db untouched', async (_, statements, message, reason) => {
    valueOf(await createClass({ name: '当前数据', rowCount: 2, colCount: 2, layoutMode: 'grid' }))
    const path = await craftedBackup(`crafted-${reason}.db`, ...statements)
    await chooseSource(path)
    const classesBefore = valueOf(await listClasses())
    const bytes = readFileSync(seatingDb())
    log.entries()
    const result = await restoreDatabase(path)

    expect(result).toEqual({ ok: false, error: { kind: 'db', message } })
    const [logged, context] = log.entries().at(-1)!
    expect(logged).toBe('还原校验失败：不是有效的备份文件')
    expect(String(context.error)).toContain(reason)
    expect(readFileSync(seatingDb()).equals(bytes)).toBe(true)
    expect(valueOf(await listClasses())).toEqual(classesBefore)
  }, 60_000)

  test("a backup holding the program's own extremes restores, and every list reads it", async () => {
    const { cls } = await classWithStudents(69, { name: '满员班', rowCount: 15, colCount: 15 })
    const long = '长'.repeat(MAX_TEXT_CHARS)
    const extreme = { studentNo: long, name: long, gender: 'female', heightCm: 1e20, score: -0.5, note: long } as const
    valueOf(await createStudent(cls.id, extreme))
    // Every student of the full class with each text at the longest a teacher types, in 4-byte
    // characters, numbers distinct.
    const wide = '𠀀'.repeat(MAX_TEXT_CHARS)
    const typed = "UPDATE students SET name = $1, note = $1, student_no = substr($1, 6) || printf('%05d', id)"
    await (await getDb()).execute(`${typed} WHERE class_id = $2 AND id <> (SELECT max(id) FROM students)`, [
      wide,
      cls.id,
    ])
    valueOf(await createRecord(cls.id, { name: '', ...largestRecord([1, 2, 3]) }))
    // The newest class gone: sqlite_sequence stays above the largest id left.
    const newest = valueOf(await createClass({ name: '已删除', rowCount: 1, colCount: 1, layoutMode: 'grid' }))
    valueOf(await deleteClass(newest.id))
    const path = await freshBackup('extremes.db')
    valueOf(await deleteClass(cls.id))

    await chooseSource(path)
    expect(await restoreDatabase(path)).toEqual({ ok: true, value: undefined })
    const students = valueOf(await listStudents(cls.id))
    expect(students).toHaveLength(70)
    const typedOut = (text: string) => (s: (typeof students)[number]) =>
      s.name === text && s.note === text && [...s.studentNo].length === MAX_TEXT_CHARS
    expect(students.filter(typedOut(wide))).toHaveLength(69)
    expect(students.filter(typedOut(long))).toHaveLength(1)
    expect(valueOf(await listRecords(cls.id)).map((r) => r.name)).toEqual([''])
    expect(log.messages()).toEqual([])
    valueOf(await deleteClass(cls.id))
  })

  // The program never stores invalid UTF-8, but a note of it within the bound restores like any other
  // text: dropping the NUL changes no other byte, and so cannot grow it past the bound.
  test('a note of invalid UTF-8 with a NUL restores byte for byte less the NUL', async () => {
    const bytes = '80'.repeat(MAX_STORED_TEXT_BYTES - 1)
    const path = await craftedBackup(
      'invalid-utf8.db',
      `UPDATE students SET note = CAST(x'${bytes}00' AS TEXT) WHERE id = ${firstStudent}`,
    )
    await chooseSource(path)
    expect(await restoreDatabase(path)).toEqual({ ok: true, value: undefined })
    const notes = await (await getDb()).select<{ note: string }>(
      `SELECT hex(note) AS note FROM students WHERE note IS NOT NULL`,
    )
    expect(notes.map(({ note }) => note === bytes)).toEqual([true])
    expect(log.messages()).toEqual([])
    for (const cls of valueOf(await listClasses())) valueOf(await deleteClass(cls.id))
  }, 60_000)

  test('the size limit is named in its message', () => {
    expect(RESTORE_REFUSALS.tooLarge).toContain(`${MAX_BACKUP_BYTES / MiB} MB`)
  })
})

describe('every backup the program makes restores whole', () => {
  const sql = async (statement: string, values: SqlValue[]) => (await getDb()).execute(statement, values)
  const student = (studentNo: string, name: string): RosterRow => ({
    studentNo,
    name,
    gender: 'female',
    heightCm: null,
    score: null,
  })
  const record = (cls: ClassInfo, name: string, seats: string, rulesSnapshot: string) =>
    createRecord(cls.id, { name, seats, rulesSnapshot }).then(valueOf)
  const note = '注'.repeat(12_000)

  // [case, what the live database holds, whether a NUL stays]: rows the program stores without reading
  // them, and rows its earlier builds stored (NUL characters from a roster cell's _x0000_, typed texts
  // before they had a length limit).
  const rows: [string, (cls: ClassInfo) => Promise<unknown>, boolean][] = [
    ['a record whose seats are the text null', (cls) => record(cls, '空', 'null', '{}'), false],
    ['a record whose seats are no JSON', (cls) => record(cls, '坏', '不是JSON{', '{}'), false],
    ['a record whose rule snapshot is no JSON', (cls) => record(cls, '坏快照', '[]', '不是JSON'), false],
    [
      'isolated ids that are no JSON array',
      async (cls) => {
        const rules = { sortRule: 'random', focusFrontEnabled: true, genderAlternate: true } as const
        valueOf(await saveRuleConfig(cls.id, { ...rules, isolatedIds: [] }))
        await sql('UPDATE seating_rule_configs SET isolated_ids = $1 WHERE class_id = $2', ['不是JSON', cls.id])
      },
      false,
    ],
    [
      'a roster imported with NUL characters',
      async (cls) => {
        const imported = [student('001\u0000', '学生1\u0000'), student('002', '\u0000学\u0000生2')]
        valueOf(await importStudents(cls.id, imported))
        // The rest of a text comes back exactly, whatever its characters.
        const note = '引号"与\\反斜杠\n换行\t😀\u0001\u0000，写作 \\u0000 的六个字符\\\u0000'
        valueOf(await createStudent(cls.id, { ...student('003', '乙'), note }))
      },
      false,
    ],
    [
      'texts typed past 10,000 characters',
      async (cls) => {
        valueOf(await createStudent(cls.id, { ...student('003', '长备注'), note }))
        await sql('UPDATE classes SET name = $1 WHERE id = $2', ['班'.repeat(11_000), cls.id])
        await record(cls, '名'.repeat(15_000), '[]', '{}')
      },
      false,
    ],
    [
      // More than one statement's worth of mended texts, each near the longest a restore takes.
      'names and notes as long as a restore takes, each with a NUL',
      async (cls) => {
        for (let i = 1; i <= 40; i++) {
          const text = `${i}`.padEnd(MAX_STORED_TEXT_BYTES - 1, 'x') + '\u0000'
          valueOf(await createStudent(cls.id, { ...student(`0${i}`, text), note: text }))
        }
      },
      false,
    ],
    // Well beyond real use, each within what the pages load.
    [
      'two hundred classes named to the limit in 4-byte characters',
      () =>
        sql(
          'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) ' +
            'INSERT INTO classes (name, row_count, col_count) SELECT $1 || i, 8, 8 FROM n',
          ['𠀀'.repeat(MAX_TEXT_CHARS - 3)],
        ),
      false,
    ],
    [
      'three thousand records with names of a thousand characters',
      (cls) =>
        sql(
          'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) ' +
            "INSERT INTO seating_records (class_id, name, rules_snapshot, seats) SELECT $1, $2 || i, '{}', '[]' FROM n",
          [cls.id, '名'.repeat(1000)],
        ),
      false,
    ],
    [
      'a class name of 11,000 characters with two hundred records',
      async (cls) => {
        await sql('UPDATE classes SET name = $1 WHERE id = $2', ['班'.repeat(11_000), cls.id])
        for (let i = 1; i <= 200; i++) await record(cls, `第${i}次`, '[]', '{}')
      },
      false,
    ],
    [
      // Without its NUL the number would be another student's: the row keeps it, as the page reads it.
      'a NUL in a student number that another student of the class holds without it',
      async (cls) => valueOf(await importStudents(cls.id, [student('004\u0000', '甲'), student('004', '乙')])),
      true,
    ],
    [
      // Without its NUL the name would be empty, which the program never stores.
      'a name of nothing but a NUL',
      async (cls) => valueOf(await importStudents(cls.id, [student('005', '\u0000')])),
      true,
    ],
  ]

  const withoutNul = (tables: Record<string, unknown[]>) =>
    Object.fromEntries(
      Object.entries(tables).map(([table, found]) => [
        table,
        found.map((row) =>
          Object.fromEntries(
            Object.entries(row as object).map(([column, v]) => [
              column,
              typeof v === 'string' ? v.replaceAll('\0', '') : v,
            ]),
          ),
        ),
      ]),
    )

  describe.each([
    ['VACUUM INTO', (name: string) => freshBackup(name)],
    [
      'the byte copy',
      async (name: string) => {
        const path = await chooseTarget(join(folder('backups'), name))
        valueOf(await backupByFileCopy(path))
        return path
      },
    ],
  ])('made by %s', (way, backup) => {
    test.each(rows)('%s', async (name, fill, nulKept) => {
      const cls = valueOf(await createClass({ name: `备份 ${name}`, rowCount: 3, colCount: 3, layoutMode: 'grid' }))
      await fill(cls)
      const before = await contents()
      const path = await backup(`${way} ${name}.db`)
      valueOf(await deleteClass(cls.id))

      await chooseSource(path)
      expect(await restoreDatabase(path)).toEqual({ ok: true, value: undefined })
      expect(await contents()).toEqual(nulKept ? before : withoutNul(before))
      // The copy the NUL characters were dropped from is emptied, with no log or journal beside it.
      expect(readdirSync(ctx.host.dataDir).filter((file) => file.includes('restore'))).toEqual([RESTORE_COPY_NAME])
      // Every list the page shows reads the restored rows.
      expect(valueOf(await listClasses()).map((c) => c.id)).toContain(cls.id)
      const students = valueOf(await listStudents(cls.id))
      if (name.startsWith('texts')) expect(students.map((s) => s.note)).toEqual([note])
      valueOf(await listRecords(cls.id))
      valueOf(await getRuleConfig(cls.id))
      expect(log.messages()).toEqual([])
      for (const added of valueOf(await listClasses())) if (added.id >= cls.id) valueOf(await deleteClass(added.id))
    })
  })

  // Read whole, they made large answers: each such note is six times as long in the plugin's JSON.
  test('NUL characters are dropped from names and notes of control characters a few at a time', async () => {
    const cls = valueOf(await createClass({ name: '控制字符', rowCount: 3, colCount: 3, layoutMode: 'grid' }))
    const kept = '\u0001'.repeat(MAX_STORED_TEXT_BYTES - 1)
    for (let i = 1; i <= 64; i++) {
      valueOf(await createStudent(cls.id, { ...student(`0${i}`, `${kept}\u0000`), note: `${kept}\u0000` }))
    }
    const path = await freshBackup('nul-control.db')
    valueOf(await deleteClass(cls.id))
    await chooseSource(path)

    let largest = 0
    const result = await withFetch(
      async (input, init, real) => {
        const answer = await real(input, init)
        if (String(input).endsWith(encodeURIComponent('plugin:sql|select'))) {
          largest = Math.max(largest, (await answer.clone().arrayBuffer()).byteLength)
        }
        return answer
      },
      () => restoreDatabase(path),
    )
    expect(result).toEqual({ ok: true, value: undefined })
    expect(largest).toBeLessThan(8 * 1048576)
    const students = valueOf(await listStudents(cls.id))
    expect(students).toHaveLength(64)
    expect(students.every((s) => s.name === kept && s.note === kept)).toBe(true)
    valueOf(await deleteClass(cls.id))
  }, 60_000)

  test('a NUL that stays in one text of a student leaves the others of the row mended', async () => {
    const cls = valueOf(await createClass({ name: '混合', rowCount: 2, colCount: 2, layoutMode: 'grid' }))
    valueOf(await createStudent(cls.id, { ...student('008\u0000', '\u0000'), note: '备\u0000注' }))
    valueOf(await createStudent(cls.id, { ...student('008', '乙\u0000'), note: '\u0000' }))
    const path = await freshBackup('nul-mixed.db')
    valueOf(await deleteClass(cls.id))
    await chooseSource(path)

    expect(await restoreDatabase(path)).toEqual({ ok: true, value: undefined })
    expect(valueOf(await listStudents(cls.id)).map(({ studentNo, name, note }) => [studentNo, name, note])).toEqual([
      ['008', '乙', ''],
      ['008\u0000', '\u0000', '备注'],
    ])
    valueOf(await deleteClass(cls.id))
  })

  // SQLite drops the NUL characters in one pass over each table: the restore sends the plugin the same
  // calls whatever the number of rows that hold one, and none of their texts.
  test('the restore sends the same calls for 20 or 5,000 records whose name is one NUL', async () => {
    const restoreSending = async (records: number, name: string) => {
      const cls = valueOf(await createClass({ name: '记录班', rowCount: 2, colCount: 2, layoutMode: 'grid' }))
      const path = await alteredBackup(
        name,
        `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${records}) ` +
          'INSERT INTO seating_records (class_id, name, rules_snapshot, seats) ' +
          `SELECT ${cls.id}, char(0), '{}', '[]' FROM n`,
      )
      await chooseSource(path)
      const sent: string[] = []
      const result = await withFetch(
        (input, init, real) => {
          const body = typeof init?.body === 'string' ? init.body : ''
          sent.push(`${decodeURIComponent(String(input).split('/').at(-1)!)} ${body.length}`)
          return real(input, init)
        },
        () => restoreDatabase(path),
      )
      expect(result).toEqual({ ok: true, value: undefined })
      expect(valueOf(await listRecords(cls.id)).map((r) => r.name)).toEqual(Array<string>(records).fill(''))
      valueOf(await deleteClass(cls.id))
      return sent
    }
    const few = await restoreSending(20, 'nul-few.db')
    expect(await restoreSending(5000, 'nul-all.db')).toEqual(few)
  }, 60_000)

  // The mend checks again only the rows it wrote: a text it left that the program would not write is
  // still refused, and the copy is rolled back.
  test('a mend that writes what the program never stores is refused and replaces nothing', async () => {
    const cls = valueOf(await createClass({ name: '坏修复', rowCount: 2, colCount: 2, layoutMode: 'grid' }))
    valueOf(await createRecord(cls.id, { name: '记\u0000录', seats: '[]', rulesSnapshot: '{}' }))
    const path = await freshBackup('nul-bad-mend.db')
    valueOf(await deleteClass(cls.id))
    await chooseSource(path)
    const before = readFileSync(seatingDb())

    const result = await withFetch(
      (input, init, real) => {
        const body = String(init?.body)
        if (!body.includes('UPDATE OR IGNORE seating_records')) return real(input, init)
        const query = "UPDATE seating_records SET name = x'00' WHERE instr(name, char(0)) > 0"
        return real(input, { ...init, body: JSON.stringify({ ...JSON.parse(body), query }) })
      },
      () => restoreDatabase(path),
    )
    expect(result).toEqual({ ok: false, error: { kind: 'db', message: RESTORE_REFUSALS.content } })
    const [logged, context] = log.entries().at(-1)!
    expect(logged).toBe('还原校验失败：不是有效的备份文件')
    expect(String(context.error)).toContain('seating_records.name')
    expect(readFileSync(seatingDb()).equals(before)).toBe(true)
    expect(valueOf(await listClasses()).map((c) => c.id)).not.toContain(cls.id)
    expect(readdirSync(ctx.host.dataDir).filter((file) => file.includes('restore'))).toEqual([RESTORE_COPY_NAME])
  })

  test('a failure while the NUL characters are dropped replaces nothing and leaves nothing behind', async () => {
    const cls = valueOf(await createClass({ name: '旧名单', rowCount: 2, colCount: 2, layoutMode: 'grid' }))
    valueOf(await importStudents(cls.id, [student('001\u0000', '学生1\u0000')]))
    const path = await freshBackup('nul-failing.db')
    const marker = valueOf(await createClass({ name: '备份之后', rowCount: 1, colCount: 1, layoutMode: 'grid' }))
    await chooseSource(path)
    await closeDb()
    const before = readFileSync(seatingDb())

    // The second mending statement fails, after the first has changed the copy.
    let updates = 0
    const result = await withFetch(
      (input, init, real) =>
        String(init?.body).includes('UPDATE OR IGNORE') && ++updates === 2
          ? Promise.resolve(new Response('disk I/O error', { status: 500 }))
          : real(input, init),
      () => restoreDatabase(path),
    )
    expect(result).toEqual({ ok: false, error: { kind: 'db', message: RESTORE_WRITE_FAILED } })
    expect(log.messages()).toEqual(['去除备份中的 NUL 字符失败'])
    expect(readFileSync(seatingDb()).equals(before)).toBe(true)
    expect(valueOf(await listClasses()).map((c) => c.id)).toContain(marker.id)
    expect(readdirSync(ctx.host.dataDir).filter((file) => file.includes('restore'))).toEqual([RESTORE_COPY_NAME])
    valueOf(await deleteClass(cls.id))
    valueOf(await deleteClass(marker.id))
  })
})
