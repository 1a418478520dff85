// Two restores through the page's own restore on the test host, each timed, with the peak resident
// memory of the host and of this process (the page's side) during it (the kernel's high-water marks,
// reset just before):
// - the largest real backup: 50 classes of 70 students and 15 × 15 seats, each with 200 records of the
//   largest form the program writes, written by the page's own backup (node tests/bench/large-restore
//   [classes] [records per class] to change the figures);
// - a hostile one: that program's backup of one class, grown past 1 GiB by the free pages that the
//   deletion of two 512 MiB rows leaves.
// Figures, not a pass/fail test.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { closeDb, getDb } from '../../page/foundation/db'
import { SqlConnection } from '../../page/foundation/ipc'
import { backupDatabase } from '../../page/pages/settings/backup'
import { restoreDatabase, validateBackupFile } from '../../page/pages/settings/restore'
import { blankDist, grantPath, pointPageAt, seedLargest, startHost, type Host } from '../pageOnHost'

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
async function measure(host: Host, label: string, path: string): Promise<void> {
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
}

export async function main(args: string[]): Promise<void> {
  const classes = Number(args[0] ?? 50)
  const records = Number(args[1] ?? 200)
  const root = mkdtempSync(join(tmpdir(), 'sedorin-large-restore-'))
  const host = await startHost(blankDist(root), join(root, 'data'))
  console.error = () => {}
  try {
    await pointPageAt(host)
    mkdirSync(join(root, 'out'))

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
