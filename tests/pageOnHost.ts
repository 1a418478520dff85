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
