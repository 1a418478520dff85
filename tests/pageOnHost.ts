// Runs the page's own modules in Node against a test host, for the scripts that drive whole flows
// (the backup and restore benchmark, the kill -9 reliability run).
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { closeDb, getDb } from '../page/foundation/db'
import { openDialog, saveDialog } from '../page/foundation/ipc'
import { startServerProcess, type ServerProcess } from './serverProcess'
import { queueDialogAnswers } from './testEndpoints'

export interface Host extends ServerProcess {
  dataDir: string
}

/** The test host program: $SEDORIN_TESTHOST, else the one in build/. */
export function testHostProgram(): string {
  return process.env.SEDORIN_TESTHOST ?? 'build/sedorin-testhost'
}

/** A folder with a blank page for the host to serve; the scripts only call /ipc. */
export function blankDist(root: string): string {
  const dist = join(root, 'dist')
  mkdirSync(dist, { recursive: true })
  writeFileSync(join(dist, 'index.html'), '<!doctype html><title>Sedorin</title>\n')
  return dist
}

export async function startHost(dist: string, dataDir: string): Promise<Host> {
  mkdirSync(dataDir, { recursive: true })
  const server = await startServerProcess(testHostProgram(), ['--dist', dist, '--data-dir', dataDir, '--port', '0'])
  return { ...server, dataDir }
}

/**
 * Points the page's calls at `host` and empties the shared slot, which may still name a database of a
 * host that has ended; the next getDb loads afresh.
 */
export async function pointPageAt(host: Host): Promise<void> {
  ;(globalThis as { location?: unknown }).location = new URL(host.url)
  await closeDb()
}

/** Grants `path` as the teacher's pick in the open or the save dialog would. */
export async function grantPath(host: Host, path: string, dialog: 'open' | 'save'): Promise<void> {
  await queueDialogAnswers(host.url, [path])
  const chosen = dialog === 'open' ? await openDialog({}) : await saveDialog({})
  if (chosen !== path) throw new Error(`the dialog answered ${String(chosen)}`)
}

/**
 * Adds `classes` classes named "<prefix>-<n>", each with `students` students, a rule configuration and
 * `records` grid-chart records that seat every student, through the page's shared connection.
 */
export async function seedClasses(prefix: string, classes: number, students: number, records: number): Promise<void> {
  const db = await getDb()
  const count = 'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1) '
  await db.execute(
    `${count}INSERT INTO classes (name, row_count, col_count) SELECT $2 || '-' || i, 10, 7 FROM n`,
    [classes, prefix],
  )
  const mine = "c.name LIKE $2 || '-%'"
  await db.execute(
    `${count}INSERT INTO students (class_id, student_no, name, gender, height_cm, score) ` +
      "SELECT c.id, printf('%03d', n.i), '学生' || n.i, CASE n.i % 2 WHEN 0 THEN 'male' ELSE 'female' END, " +
      `140 + n.i % 40, 60 + n.i % 40 FROM classes c, n WHERE ${mine}`,
    [students, prefix],
  )
  await db.execute("INSERT INTO seating_rule_configs (class_id) SELECT id FROM classes WHERE name LIKE $1 || '-%'", [
    prefix,
  ])
  // The counting query yields one row even for a count of 0.
  if (records === 0) return
  await db.execute(
    `${count}INSERT INTO seating_records (class_id, name, rules_snapshot, seats) ` +
      "SELECT c.id, '记录' || n.i, " +
      `'{"classId":' || c.id || ',"sortRule":"height_asc","focusFrontEnabled":true,"genderAlternate":true,` +
      `"isolatedIds":[],"showName":true}', ` +
      "(SELECT json_group_array(json_object('row', (rn - 1) / 7 + 1, 'col', (rn - 1) % 7 + 1, 'student_id', id)) " +
      'FROM (SELECT id, row_number() OVER (ORDER BY student_no) AS rn FROM students WHERE class_id = c.id)) ' +
      `FROM classes c, n WHERE ${mine}`,
    [records, prefix],
  )
}

const GRID = 15
const AREA = 3

/**
 * The two texts of the largest record the program writes: a group layout of a 15 × 15 grid in 25 areas
 * of 3 × 3 seats, every seat listed (empty ones with a null id), the students seated from the first
 * seat on, and every one of them isolated in the rule snapshot.
 */
export function largestRecord(ids: readonly number[]): { seats: string; rulesSnapshot: string } {
  const areas = []
  let next = 0
  for (let top = 0; top < GRID; top += AREA) {
    for (let left = 0; left < GRID; left += AREA) {
      const seats = []
      for (let row = top; row < top + AREA; row++) {
        for (let col = left; col < left + AREA; col++) seats.push({ row, col, studentId: ids[next++] ?? null })
      }
      const bounds = { topRow: top, leftCol: left, width: AREA, height: AREA }
      areas.push({ group: areas.length + 1, bounds, seats })
    }
  }
  const rules = {
    layout_mode: 'group',
    group: { groupSize: 9, layoutCols: 5, strategy: 'gender_balanced', remainder: 'new_group' },
    sortRule: 'height_asc',
    focusFrontEnabled: true,
    genderAlternate: true,
    isolatedIds: ids,
    showName: true,
  }
  return { seats: JSON.stringify({ layout: 'group', areas }), rulesSnapshot: JSON.stringify(rules) }
}

/**
 * Adds `classes` classes of 15 × 15 seats named "<prefix>-<n>", each with 70 students and `records`
 * records of the largest form: the most a backup can hold per class and per record.
 */
export async function seedLargest(prefix: string, classes: number, records: number): Promise<void> {
  await seedClasses(prefix, classes, 70, 0)
  const db = await getDb()
  await db.execute(
    `UPDATE classes SET row_count = ${GRID}, col_count = ${GRID}, layout_mode = 'group' WHERE name LIKE $1 || '-%'`,
    [prefix],
  )
  const mine = await db.select<{ id: number }>("SELECT id FROM classes WHERE name LIKE $1 || '-%'", [prefix])
  for (const { id } of records > 0 ? mine : []) {
    const students = await db.select<{ id: number }>('SELECT id FROM students WHERE class_id = $1 ORDER BY id', [id])
    const record = largestRecord(students.map((s) => s.id))
    await db.execute(
      'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1) ' +
        'INSERT INTO seating_records (class_id, name, rules_snapshot, seats) ' +
        "SELECT $2, '2026-03-01 08:00 排座 ' || i, $3, $4 FROM n",
      [records, id, record.rulesSnapshot, record.seats],
    )
  }
}
