// Backup and restore benchmark: a database of 200 classes of 70 students and 5,000 records, backed up
// (VACUUM INTO, and the byte-copy fallback) and restored through the page's own functions on the test
// host, beside plain copies of the same file in the same run. Prints every run, the medians and the
// ratios to the plain copy. Figures, not a pass/fail test.
import {
  closeSync,
  copyFileSync,
  fsyncSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
import { join } from 'node:path'
import { closeDb, DB_FILE_NAME, getDb } from '../../page/foundation/db'
import { backupByFileCopy, backupDatabase } from '../../page/pages/settings/backup'
import { restoreDatabase, validateBackupFile } from '../../page/pages/settings/restore'
import { blankDist, grantPath, pointPageAt, seedClasses, startHost } from '../pageOnHost'

const CLASSES = 200
const STUDENTS = 70
const RECORDS_PER_CLASS = 25

async function timed(work: () => unknown): Promise<number> {
  const start = performance.now()
  await work()
  return performance.now() - start
}

function must<T>(result: { ok: true; value: T } | { ok: false; error: { message: string } }): T {
  if (!result.ok) throw new Error(result.error.message)
  return result.value
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!
const ms = (value: number) => `${value.toFixed(1)} ms`

export async function main(args: string[]): Promise<void> {
  const runs = Number(args[0] ?? process.env.RUNS ?? 5)
  const root = mkdtempSync(join(tmpdir(), 'sedorin-backup-bench-'))
  const dataDir = join(root, 'data')
  const out = join(root, 'out')
  mkdirSync(out)
  const host = await startHost(blankDist(root), dataDir)
  // The page logs the fallback's expected VACUUM INTO failure; the figures are what this prints.
  console.error = () => {}
  try {
    await pointPageAt(host)
    await seedClasses('班级', CLASSES, STUDENTS, RECORDS_PER_CLASS)
    const db = await getDb()
    const [counts] = await db.select<Record<string, number>>(
      'SELECT (SELECT count(*) FROM classes) AS classes, (SELECT count(*) FROM students) AS students, ' +
        '(SELECT count(*) FROM seating_records) AS records',
    )
    await closeDb()
    const file = join(dataDir, DB_FILE_NAME)
    console.log(
      `bench: ${counts!.classes} classes, ${counts!.students} students, ${counts!.records} records; ` +
        `seating.db ${(statSync(file).size / 1048576).toFixed(2)} MiB; ${runs} runs; ` +
        `load average ${loadavg()[0]!.toFixed(2)}`,
    )

    const rows: Record<string, number[]> = {
      'plain copy': [],
      'copy + fsync': [],
      'backup (VACUUM INTO)': [],
      'backup (byte copy)': [],
      'restore check': [],
      restore: [],
    }
    for (let run = 1; run <= runs; run++) {
      // The plain copies read the file at rest, as the byte copy does: every connection closed.
      await closeDb()
      rows['plain copy']!.push(await timed(() => copyFileSync(file, join(out, `copy-${run}.db`))))
      rows['copy + fsync']!.push(
        await timed(() => {
          const fd = openSync(join(out, `synced-${run}.db`), 'w')
          writeFileSync(fd, readFileSync(file))
          fsyncSync(fd)
          closeSync(fd)
        }),
      )
      await getDb()

      const vacuumed = join(out, `vacuum-${run}.db`)
      await grantPath(host, vacuumed, 'save')
      rows['backup (VACUUM INTO)']!.push(await timed(async () => must(await backupDatabase(vacuumed))))

      const copied = join(out, `bytes-${run}.db`)
      await grantPath(host, copied, 'save')
      rows['backup (byte copy)']!.push(await timed(async () => must(await backupByFileCopy(copied))))

      await grantPath(host, vacuumed, 'open')
      rows['restore check']!.push(await timed(async () => must(await validateBackupFile(vacuumed))))
      rows.restore!.push(await timed(async () => must(await restoreDatabase(vacuumed))))
      for (const name of Object.keys(rows)) console.log(`  run ${run} ${name}: ${ms(rows[name]!.at(-1)!)}`)
    }

    console.log(`load average after the runs: ${loadavg()[0]!.toFixed(2)}`)
    const copy = median(rows['plain copy']!)
    const synced = median(rows['copy + fsync']!)
    console.log('medians:')
    for (const [name, values] of Object.entries(rows)) {
      const value = median(values)
      console.log(
        `  ${name.padEnd(22)} ${ms(value).padStart(10)}   ${(value / copy).toFixed(1)}× plain copy, ` +
          `${(value / synced).toFixed(1)}× copy + fsync`,
      )
    }
  } finally {
    await closeDb()
    await host.stop()
    rmSync(root, { recursive: true, force: true })
  }
}
