// Two restores through the page's own restore on the test host, each timed, with the peak resident
// memory of the host and of this process (the page's side) during it (the kernel's high-water marks,
// reset just before):
// - the largest real backup: 50 classes of 70 students and 15 × 15 seats, each with 200 records of the
//   largest form the program writes, written by the page's own backup (node tests/bench/large-restore
//   [classes] [records per class] to change the figures);
// - a hostile one: that program's backup of one class, grown past 1 GiB by the free pages that the
//   deletion of two 512 MiB rows leaves.
// With `texts` (node tests/bench/large-restore texts), backups whose texts are as long as a restore takes
// each, filled with control characters (six bytes each in the plugin's JSON answer), and after each
// restore that is taken, the time of what the home, class and records pages then load.
// With `nul` (node tests/bench/large-restore nul [rows...]), backups whose NUL characters a restore drops:
// records whose name is one NUL, as many as given (20,000, 100,000, 200,000 and 400,000 by default); then,
// to just under the size limit, records whose three texts are one NUL each, and students whose number,
// name and note each end in a NUL, each beside the same rows without a NUL.
// Figures, not a pass/fail test.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { listClasses } from '../../page/data/classRepository'
import { listRecords } from '../../page/data/recordRepository'
import { listStudents } from '../../page/data/studentRepository'
import { closeDb, getDb } from '../../page/foundation/db'
import { SqlConnection } from '../../page/foundation/ipc'
import { backupDatabase } from '../../page/pages/settings/backup'
import { MAX_NUL_TEXT_BYTES } from '../../page/pages/settings/backupRows'
import { MAX_STORED_TEXT_BYTES } from '../../page/data/textLimits'
import { MAX_BACKUP_BYTES, restoreDatabase, validateBackupFile } from '../../page/pages/settings/restore'
import { blankDist, grantPath, pointPageAt, seedClasses, seedLargest, startHost, type Host } from '../pageOnHost'

const MiB = 1048576

// VmRSS or VmHWM of a process, in MiB.
function memory(pid: number | 'self', field: 'VmRSS' | 'VmHWM'): number {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8')
    .split('\n')
    .find((l) => l.startsWith(`${field}:`))
  return Number(line?.replace(/\D+/g, '') ?? Number.NaN) / 1024
}

async function backupTo(host: Host, path: string): Promise<void> {
  await grantPath(host, path, 'save')
  const written = await backupDatabase(path)
  if (!written.ok) throw new Error(written.error.message)
}

// Restores `path` and prints what it took; the outcome is printed, not judged.
async function measure(host: Host, label: string, path: string): Promise<boolean> {
  await grantPath(host, path, 'open')
  // The checks alone, on the file itself, for a sense of their share.
  const checkStart = performance.now()
  const checked = await validateBackupFile(path)
  const checkTook = performance.now() - checkStart
  const before = { host: memory(host.pid, 'VmRSS'), page: memory('self', 'VmRSS') }
  writeFileSync(`/proc/${host.pid}/clear_refs`, '5')
  writeFileSync('/proc/self/clear_refs', '5')
  const start = performance.now()
  const restored = await restoreDatabase(path)
  const took = performance.now() - start
  const peak = { host: memory(host.pid, 'VmHWM'), page: memory('self', 'VmHWM') }
  const mem = (side: 'host' | 'page') =>
    `${before[side].toFixed(1)} MiB before, peak ${peak[side].toFixed(1)} MiB ` +
    `(+${(peak[side] - before[side]).toFixed(1)})`
  console.log(
    `${label}: backup ${(statSync(path).size / MiB).toFixed(1)} MiB; ` +
      `${restored.ok ? 'restored' : `refused: ${restored.error.message}`} in ${(took / 1000).toFixed(2)} s ` +
      `(its checks alone: ${checked.ok ? 'passed' : 'refused'} in ${(checkTook / 1000).toFixed(2)} s)\n` +
      `  test host resident ${mem('host')}\n  page side (this process) resident ${mem('page')}`,
  )
  return restored.ok
}

// Times one read of the restored database as a page makes it, with the page side's peak memory.
async function timeRead(label: string, read: () => Promise<{ ok: boolean }>): Promise<void> {
  const before = memory('self', 'VmRSS')
  writeFileSync('/proc/self/clear_refs', '5')
  const start = performance.now()
  const result = await read()
  const took = performance.now() - start
  const peak = memory('self', 'VmHWM')
  console.log(
    `  ${label}: ${result.ok ? 'read' : 'failed'} in ${took.toFixed(0)} ms, page side resident ` +
      `${before.toFixed(1)} MiB before, peak ${peak.toFixed(1)} MiB`,
  )
}

// One MiB of the text `fill`, less `less` bytes.
const filled = (fill: string, less = 0) => `substr(replace(hex(zeroblob(${MiB / 2})), '0', ${fill}), ${1 + less})`

// The first `n` students of each class.
const firstOfEach = (n: number) =>
  `id IN (SELECT id FROM students s WHERE (SELECT count(*) FROM students t WHERE t.class_id = s.class_id AND t.id < s.id) < ${n})`

/**
 * Backups of classes of 70 students (the program's own backup, then changed): notes of 1 MiB of char(1)
 * in a whole class, and in as many students as a class takes; names, numbers and notes so; 64 such notes
 * each ending in a NUL in one class, and 65 in five classes; a note of invalid UTF-8 with a NUL; and 200
 * records whose seats are 1 MiB of char(1), which the records page loads together.
 */
async function hostileTexts(host: Host, root: string): Promise<void> {
  const db = await getDb()
  const ones = filled('char(1)')
  const withNul = `${filled('char(1)', 1)} || char(0)`
  // [label, classes, statements]
  const cases: [string, number, string[]][] = [
    ['70 notes of 1 MiB of char(1)', 1, [`UPDATE students SET note = ${ones}`]],
    ['15 notes of 1 MiB of char(1)', 1, [`UPDATE students SET note = ${ones} WHERE ${firstOfEach(15)}`]],
    [
      '60 names, numbers and notes of 1 MiB of char(1)',
      1,
      [
        `UPDATE students SET note = ${ones}, name = ${ones}, ` +
          `student_no = ${filled('char(1)', 8)} || printf('%08d', id) WHERE ${firstOfEach(60)}`,
      ],
    ],
    ['64 notes of 1 MiB of char(1), each ending in a NUL', 1, [`UPDATE students SET note = ${withNul} WHERE ${firstOfEach(64)}`]],
    ['5 classes of 13 such notes', 5, [`UPDATE students SET note = ${withNul} WHERE ${firstOfEach(13)}`]],
    [
      'a note of 1,000,000 bytes of 0x80 and a NUL',
      1,
      [`UPDATE students SET note = CAST(x'${'80'.repeat(1_000_000)}00' AS TEXT) WHERE ${firstOfEach(1)}`],
    ],
    [
      '200 records whose seats are 1 MiB of char(1)',
      1,
      [
        'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) ' +
          `INSERT INTO seating_records (class_id, name, rules_snapshot, seats) SELECT id, '记录' || i, '{}', ${ones} ` +
          'FROM classes, n',
      ],
    ],
  ]
  for (const [label, classes, statements] of cases) {
    await db.execute('DELETE FROM classes')
    await seedClasses('一班', classes, 70, 0)
    const path = join(root, 'out', `${label}.db`)
    await backupTo(host, path)
    await grantPath(host, path, 'open')
    const url = `sqlite:${path}`
    const file = await SqlConnection.load(url)
    for (const statement of statements) await file.execute(statement)
    await file.close(url)
    await db.execute('DELETE FROM classes')
    if (!(await measure(host, label, path))) continue
    const [cls] = await (await getDb()).select<{ id: number }>('SELECT id FROM classes')
    await timeRead('the class list (listClasses)', listClasses)
    await timeRead("a class page's roster (listStudents)", () => listStudents(cls!.id))
    await timeRead('the records page (listRecords)', () => listRecords())
  }
}

// Statements run on the backup at `path` (written by the program itself), on a connection of its own.
async function changeBackup(host: Host, path: string, change: (file: SqlConnection) => Promise<void>): Promise<void> {
  await grantPath(host, path, 'open')
  const url = `sqlite:${path}`
  const file = await SqlConnection.load(url)
  try {
    await change(file)
  } finally {
    await file.close(url)
  }
}

// Runs `grow` until the file would pass the size limit with one more run: it stays just under it.
async function growToLimit(file: SqlConnection, grow: () => Promise<void>): Promise<void> {
  const size = async () => {
    const [pages] = await file.select<{ bytes: number }>(
      'SELECT page_count * page_size AS bytes FROM pragma_page_count, pragma_page_size',
    )
    return pages!.bytes
  }
  let before = await size()
  for (;;) {
    await file.execute('SAVEPOINT grow')
    await grow()
    const after = await size()
    if (after > MAX_BACKUP_BYTES - 2 * MiB) {
      await file.execute('ROLLBACK TO grow')
      await file.execute('RELEASE grow')
      return
    }
    await file.execute('RELEASE grow')
    if (after === before) throw new Error('the backup does not grow')
    before = after
  }
}

const counting = (n: number | string) =>
  `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${n}) `

/** Backups of one class whose texts hold NUL characters, restored with each NUL dropped. */
// The NUL texts of the case that gives a mend the most to do: nearly the bytes a mend takes on, in the
// longest texts, four classes of them, and as many NUL names beside them as the records page loads.
const RECORDS_MENDED = 20_000
const NOTES_MENDED = 4 * Math.floor((MAX_NUL_TEXT_BYTES - RECORDS_MENDED) /* a byte each */ / MAX_STORED_TEXT_BYTES / 4)

async function nulTexts(host: Host, root: string, counts: number[]): Promise<void> {
  const db = await getDb()
  const records = (texts: string) =>
    `${counting('$1')}INSERT INTO seating_records (class_id, name, rules_snapshot, seats) ` +
    `SELECT (SELECT id FROM classes), ${texts} FROM n`
  // [label, change of the backup]
  const cases: [string, (file: SqlConnection) => Promise<void>][] = [
    ...counts.map((n): [string, (file: SqlConnection) => Promise<void>] => [
      `${n} records whose name is one NUL`,
      async (file) => void (await file.execute(records("char(0), '{}', '[]'"), [n])),
    ]),
    [
      'records whose three texts are one NUL each, to the size limit',
      (file) =>
        growToLimit(file, async () => void (await file.execute(records('char(0), char(0), char(0)'), [100_000]))),
    ],
    [
      // As many bytes of NUL texts as a mend takes on, in the longest texts a restore takes, and as many
      // NUL names beside them as the records page loads.
      `the most a mend takes on: ${NOTES_MENDED} notes of 64 KiB of char(1) ending in a NUL in four classes, ` +
        `and ${RECORDS_MENDED} records whose name is one NUL`,
      async (file) => {
        await file.execute(records("char(0), '{}', '[]'"), [RECORDS_MENDED])
        await file.execute(`${counting(3)}INSERT INTO classes (name, row_count, col_count) SELECT '班', 10, 7 FROM n`)
        await file.execute(
          `${counting(NOTES_MENDED / 4)}INSERT INTO students (class_id, student_no, name, gender, note) ` +
            "SELECT c.id, printf('n%03d', n.i), '学生', 'male', " +
            `substr(${filled('char(1)')}, 1, ${MAX_STORED_TEXT_BYTES - 1}) || char(0) ` +
            'FROM (SELECT id FROM classes ORDER BY id DESC LIMIT 4) c, n',
        )
      },
    ],
    [
      // The same rows without a NUL: what the check and the moves of the file take alone.
      'records whose three texts hold no NUL, to the size limit',
      (file) => growToLimit(file, async () => void (await file.execute(records("'a', '{}', '[]'"), [100_000]))),
    ],
    [
      'classes of 70 students whose number, name and note end in a NUL, to the size limit',
      (file) =>
        growToLimit(file, async () => {
          await file.execute(
            `${counting(1000)}INSERT INTO classes (name, row_count, col_count) SELECT '班' || char(0), 10, 7 FROM n`,
          )
          await file.execute(
            `${counting(70)}INSERT INTO students (class_id, student_no, name, gender, note) ` +
              "SELECT c.id, printf('%03d', n.i) || char(0), '学生' || char(0), 'male', char(0) " +
              'FROM classes c, n WHERE c.id NOT IN (SELECT class_id FROM students)',
          )
        }),
    ],
    [
      // The texts that take the mend longest for their bytes: json_quote writes each char(1) as six.
      'classes of 15 students whose notes are 1 MiB of char(1) ending in a NUL, to the size limit',
      (file) =>
        growToLimit(file, async () => {
          await file.execute(`${counting(4)}INSERT INTO classes (name, row_count, col_count) SELECT '班', 10, 7 FROM n`)
          await file.execute(
            `${counting(15)}INSERT INTO students (class_id, student_no, name, gender, note) ` +
              `SELECT c.id, printf('%03d', n.i), '学生', 'male', ${filled('char(1)', 1)} || char(0) ` +
              'FROM classes c, n WHERE c.id NOT IN (SELECT class_id FROM students)',
          )
        }),
    ],
    [
      'classes of 70 students whose texts hold no NUL, to the size limit',
      (file) =>
        growToLimit(file, async () => {
          await file.execute(
            `${counting(1000)}INSERT INTO classes (name, row_count, col_count) SELECT '班', 10, 7 FROM n`,
          )
          await file.execute(
            `${counting(70)}INSERT INTO students (class_id, student_no, name, gender, note) ` +
              "SELECT c.id, printf('%03d', n.i), '学生', 'male', '' " +
              'FROM classes c, n WHERE c.id NOT IN (SELECT class_id FROM students)',
          )
        }),
    ],
  ]
  for (const [label, change] of cases) {
    await db.execute('DELETE FROM classes')
    await seedClasses('一班', 1, 0, 0)
    const path = join(root, 'out', `${label}.db`)
    await backupTo(host, path)
    await changeBackup(host, path, change)
    await db.execute('DELETE FROM classes')
    await measure(host, label, path)
  }
}

export async function main(args: string[]): Promise<void> {
  const texts = args[0] === 'texts'
  const nul = args[0] === 'nul'
  const classes = Number(args[0] ?? 50)
  const records = Number(args[1] ?? 200)
  const root = mkdtempSync(join(tmpdir(), 'sedorin-large-restore-'))
  const host = await startHost(blankDist(root), join(root, 'data'))
  console.error = () => {}
  try {
    await pointPageAt(host)
    mkdirSync(join(root, 'out'))
    if (texts) return await hostileTexts(host, root)
    if (nul) {
      const counts = args.slice(1).map(Number)
      return await nulTexts(host, root, counts.length > 0 ? counts : [20_000, 100_000, 200_000, 400_000])
    }

    await seedLargest('班级', classes, records)
    const largest = join(root, 'out', '最大备份.db')
    await backupTo(host, largest)
    const db = await getDb()
    await db.execute('DELETE FROM classes')
    await measure(host, `largest real backup (${classes} classes × 70 students × ${records} records)`, largest)

    await db.execute('DELETE FROM classes')
    await seedLargest('一班', 1, 1)
    const hostile = join(root, 'out', '空闲页.db')
    await backupTo(host, hostile)
    await grantPath(host, hostile, 'open')
    const url = `sqlite:${hostile}`
    const file = await SqlConnection.load(url)
    // SQLite's longest value is under 1 GiB: two rows of 512 MiB, whose pages stay in the file as free pages.
    await file.execute(
      "INSERT INTO seating_records (class_id, name, rules_snapshot, seats) SELECT id, '大', '{}', zeroblob($1) " +
        'FROM classes, (SELECT 1 UNION ALL SELECT 2)',
      [512 * MiB],
    )
    await file.execute("DELETE FROM seating_records WHERE name = '大'")
    const [free] = await file.select<{ freelist_count: number }>('PRAGMA freelist_count')
    const [size] = await file.select<{ page_size: number }>('PRAGMA page_size')
    await file.close(url)
    await measure(
      host,
      `hostile backup with a ${((free!.freelist_count * size!.page_size) / MiB).toFixed(0)} MiB freelist`,
      hostile,
    )
  } finally {
    await closeDb()
    await host.stop()
    rmSync(root, { recursive: true, force: true })
  }
}
