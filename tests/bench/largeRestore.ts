// A backup of about the given size (70 MiB unless told), written by the page's own backup, restored
// through the page's own restore on the test host. Prints the host's resident memory before, its peak
// during the restore (the kernel's high-water mark, reset just before), and how long it took. Figures,
// not a pass/fail test.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { closeDb, getDb } from '../../page/foundation/db'
import { backupDatabase } from '../../page/pages/settings/backup'
import { restoreDatabase } from '../../page/pages/settings/restore'
import { blankDist, grantPath, pointPageAt, startHost } from '../pageOnHost'

const MiB = 1048576

// VmRSS or VmHWM of a process, in MiB.
function memory(pid: number, field: 'VmRSS' | 'VmHWM'): number {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8')
    .split('\n')
    .find((l) => l.startsWith(`${field}:`))
  return Number(line?.replace(/\D+/g, '') ?? Number.NaN) / 1024
}

export async function main(args: string[]): Promise<void> {
  const size = Number(args[0] ?? 70)
  const root = mkdtempSync(join(tmpdir(), 'sedorin-large-restore-'))
  const host = await startHost(blankDist(root), join(root, 'data'))
  console.error = () => {}
  try {
    await pointPageAt(host)
    const db = await getDb()
    await db.execute("INSERT INTO classes (name, row_count, col_count) VALUES ('大备份', 1, 1)")
    // Each record's text is 1 MiB of hex digits, which SQLite stores as they are.
    await db.execute(
      'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1) ' +
        "INSERT INTO seating_records (class_id, name, rules_snapshot, seats) SELECT 1, '记录' || i, '{}', " +
        'hex(randomblob(524288)) FROM n',
      [size],
    )
    const backup = join(root, 'out', '大备份.db')
    mkdirSync(join(root, 'out'))
    await grantPath(host, backup, 'save')
    const written = await backupDatabase(backup)
    if (!written.ok) throw new Error(written.error.message)
    await db.execute('DELETE FROM classes')
    await grantPath(host, backup, 'open')

    const rss = memory(host.pid, 'VmRSS')
    writeFileSync(`/proc/${host.pid}/clear_refs`, '5') // resets the high-water mark to the current size
    const start = performance.now()
    const restored = await restoreDatabase(backup)
    const took = performance.now() - start
    const peak = memory(host.pid, 'VmHWM')
    if (!restored.ok) throw new Error(restored.error.message)
    console.log(
      `large restore: backup ${(statSync(backup).size / MiB).toFixed(1)} MiB; test host resident ` +
        `${rss.toFixed(1)} MiB before, peak ${peak.toFixed(1)} MiB during the restore ` +
        `(+${(peak - rss).toFixed(1)} MiB); restore took ${(took / 1000).toFixed(2)} s`,
    )
  } finally {
    await closeDb()
    await host.stop()
    rmSync(root, { recursive: true, force: true })
  }
}
