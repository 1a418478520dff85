// kill -9 of the host at many points of a restore and of a backup, driven through the page's own
// functions. After each kill the host starts again on the same data folder; this prints what it finds:
// which database the next start opens (the old one or the restored one, checked whole), the files in the
// data folder before and after that start, and what a racing list refresh saw. Exits 1 when a start
// finds a torn, mixed or missing database, or a stale temporary file is left after the next start.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { listClasses } from '../../page/data/classRepository'
import { closeDb, DB_FILE_NAME, getDb } from '../../page/foundation/db'
import { backupDatabase } from '../../page/pages/settings/backup'
import { restoreDatabase, validateBackupFile } from '../../page/pages/settings/restore'
import { blankDist, grantPath, pointPageAt, seedClasses, startHost, type Host } from '../pageOnHost'

// The two databases a restore moves between, told apart by their classes and their row counts; neither
// holds a NUL character once restored.
const OLD = { prefix: '旧库', classes: 30 }
const NEW = { prefix: '新库', classes: 40 }
const STUDENTS = 70
const RECORDS = 25
const SQLITE_OWN = new Set([DB_FILE_NAME, `${DB_FILE_NAME}-wal`, `${DB_FILE_NAME}-shm`, `${DB_FILE_NAME}-journal`])

interface Call {
  command: string
  start: number
  end: number
}

// Every IPC call of the page, timed; a test arms `onCall` to act when a given call is sent.
const realFetch = globalThis.fetch
let calls: Call[] = []
let onCall: ((index: number, command: string) => void) | null = null
globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
  let command = decodeURIComponent(String(input).split('/ipc/')[1] ?? String(input))
  // Which file a write replaces: the restore writes its copy of the backup first, then seating.db.
  const path = (init?.headers as Record<string, string> | undefined)?.path
  if (path !== undefined) command += ` ${decodeURIComponent(path)}`
  const call = { command, start: performance.now(), end: Number.NaN }
  calls.push(call)
  onCall?.(calls.length - 1, command)
  try {
    return await realFetch(input, init)
  } finally {
    call.end = performance.now()
  }
}) as typeof fetch

type Found = { kind: 'old' | 'new' } | { kind: 'broken'; why: string }

// What the next start finds: the database opens, passes SQLite's integrity check, and holds exactly
// the classes, students and records of one of the two databases.
async function inspect(): Promise<Found> {
  try {
    const db = await getDb()
    const [integrity] = await db.select<{ integrity_check: string }>('PRAGMA integrity_check')
    if (integrity?.integrity_check !== 'ok') return { kind: 'broken', why: `integrity: ${integrity?.integrity_check}` }
    const [counts] = await db.select<Record<string, number>>(
      "SELECT (SELECT count(*) FROM classes WHERE name LIKE '旧库-%') AS old, " +
        "(SELECT count(*) FROM classes WHERE name LIKE '新库-%') AS new, " +
        '(SELECT count(*) FROM classes) AS classes, (SELECT count(*) FROM students) AS students, ' +
        '(SELECT count(*) FROM seating_records) AS records, ' +
        '(SELECT count(*) FROM students WHERE instr(name, char(0)) > 0) AS nul',
    )
    for (const [kind, side] of [['old', OLD], ['new', NEW]] as const) {
      const whole =
        counts![kind] === side.classes &&
        counts!.classes === side.classes &&
        counts!.students === side.classes * STUDENTS &&
        counts!.records === side.classes * RECORDS &&
        counts!.nul === 0
      if (whole) return { kind }
    }
    return { kind: 'broken', why: `counts ${JSON.stringify(counts)}` }
  } catch (cause) {
    return { kind: 'broken', why: `does not open: ${String(cause)}` }
  }
}

interface Setup {
  root: string
  dist: string
  seed: string
  backupFile: string
}

async function prepare(): Promise<Setup> {
  const root = mkdtempSync(join(tmpdir(), 'sedorin-kill-'))
  const dist = blankDist(root)
  const seed = join(root, 'seed')
  const backupFile = join(root, 'chosen', '新库备份.db')
  mkdirSync(join(root, 'chosen'))
  const host = await startHost(dist, seed)
  try {
    await pointPageAt(host)
    await seedClasses(NEW.prefix, NEW.classes, STUDENTS, RECORDS)
    // Names as the roster import of earlier builds stored them: the restore drops their NUL characters
    // from its copy, in a transaction of its own, before it replaces seating.db.
    await (await getDb()).execute('UPDATE students SET name = name || char(0)')
    await grantPath(host, backupFile, 'save')
    const backup = await backupDatabase(backupFile)
    if (!backup.ok) throw new Error(backup.error.message)
    await (await getDb()).execute("DELETE FROM classes WHERE name LIKE '新库-%'")
    await seedClasses(OLD.prefix, OLD.classes, STUDENTS, RECORDS)
    await closeDb()
  } finally {
    await host.stop()
  }
  return { root, dist, seed, backupFile }
}

const files = (dir: string) => readdirSync(dir).sort()
const strays = (dir: string) => files(dir).filter((name) => !SQLITE_OWN.has(name))

interface Outcome {
  line: string
  found: Found
  stale: string[]
  /** The calls the flow made (the kill points of the runs after a calibration). */
  flowCalls: Call[]
}

interface Flow {
  /** What the teacher does before the flow starts: picking the file in a dialog. */
  prepare: (host: Host) => Promise<void>
  run: () => Promise<string>
  /** What to report of the teacher's chosen file after the next start. */
  afterStart?: (host: Host) => Promise<string>
}

/**
 * One run: a fresh copy of the old database, the flow started, the host killed when call `at` of the
 * flow has been under way for `fraction` of its calibrated time (never, when `at` is past the last call),
 * then the next start inspected.
 */
async function runOnce(
  setup: Setup,
  label: string,
  flow: Flow,
  at: number,
  delayMs: number,
): Promise<Outcome> {
  const dataDir = join(setup.root, `run-${label.replace(/[^a-z0-9]+/gi, '-')}`)
  mkdirSync(dataDir)
  copyFileSync(join(setup.seed, DB_FILE_NAME), join(dataDir, DB_FILE_NAME))
  const host = await startHost(setup.dist, dataDir)
  await pointPageAt(host)
  await getDb()
  await flow.prepare(host)
  calls = []
  let killedDuring = 'not killed'
  let killing: Promise<void> | null = null
  let timer: ReturnType<typeof setTimeout> | undefined
  onCall = (index, command) => {
    if (index !== at) return
    const kill = () => {
      const running = calls.filter((c) => Number.isNaN(c.end)).map((c) => c.command)
      const state = running.length ? `running: ${running.join(', ')}` : 'answered'
      killedDuring = `killed ${delayMs.toFixed(1)} ms into ${command} (${state})`
      killing = host.kill()
    }
    if (delayMs <= 0) kill()
    else timer = setTimeout(kill, delayMs)
  }
  let flowResult: string
  try {
    flowResult = await flow.run()
  } catch (cause) {
    flowResult = `failed: ${String(cause).slice(0, 60)}`
  }
  // A flow that ended before its kill point was not killed during it: it ends now, after the end.
  clearTimeout(timer)
  onCall = null
  const flowCalls = calls.slice()
  if (killing) await killing
  else await host.kill()
  const before = files(dataDir)

  const next = await startHost(setup.dist, dataDir)
  await pointPageAt(next)
  const found = await inspect()
  const extra = flow.afterStart ? `; ${await flow.afterStart(next)}` : ''
  await closeDb()
  const stale = strays(dataDir)
  await next.stop()
  rmSync(dataDir, { recursive: true, force: true })
  const shown = found.kind === 'broken' ? `BROKEN (${found.why})` : found.kind
  const line =
    `${label.padEnd(34)} ${killedDuring}; flow: ${flowResult}; files then: ${before.join(' ')}; ` +
    `next start: ${shown}${extra}${stale.length ? `; STALE after start: ${stale.join(' ')}` : ''}`
  return { line, found, stale, flowCalls }
}

/** The kill points of a flow: each call's start and middle, and across the file replacement. */
function killPoints(calibration: Call[]): { at: number; delay: number; name: string }[] {
  const points: { at: number; delay: number; name: string }[] = []
  calibration.forEach((call, index) => {
    const duration = call.end - call.start
    // The file calls carry the bytes and replace the file: many points across each of them.
    const across = [0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 0.98]
    const fractions = /read_file|write_file/.test(call.command) ? across : [0, 0.5]
    for (const f of fractions) {
      points.push({ at: index, delay: f * duration, name: `${call.command} +${Math.round(f * 100)}%` })
    }
  })
  points.push({ at: calibration.length + 100, delay: 0, name: 'after the end' })
  return points
}

export async function main(): Promise<number> {
  const loggedErrors: string[] = []
  console.error = (line: unknown) => void loggedErrors.push(String(line))
  const setup = await prepare()
  const outcomes: Outcome[] = []
  const report = (outcome: Outcome) => {
    outcomes.push(outcome)
    console.log(outcome.line)
  }

  try {
    // Restore. A list refresh sent while seating.db is being replaced must see the restored classes.
    let raced = ''
    const restore: Flow = {
      prepare: (host) => grantPath(host, setup.backupFile, 'open'),
      async run() {
        raced = ''
        const armed = onCall
        let racing: Promise<void> | null = null
        onCall = (index, command) => {
          armed?.(index, command)
          if (command === `plugin:fs|write_file ${DB_FILE_NAME}` && !racing) {
            racing = listClasses().then((listed) => {
              const restored = listed.ok ? listed.value.filter((c) => c.name.startsWith(NEW.prefix)).length : -1
              raced = listed.ok ? `${restored} 新库 classes` : 'failed'
            })
          }
        }
        const result = await restoreDatabase(setup.backupFile)
        await racing
        return `${result.ok ? 'restored' : result.error.message}${raced ? `, racing refresh saw ${raced}` : ''}`
      },
    }
    const calibration = await runOnce(setup, 'restore calibration', restore, -1, 0)
    report(calibration)
    for (const point of killPoints(calibration.flowCalls)) {
      report(await runOnce(setup, `restore ${point.name}`, restore, point.at, point.delay))
    }

    // Backup, both ways: VACUUM INTO a new file, and the byte copy over last week's file at the same path.
    const chosen = join(setup.root, 'chosen')
    for (const way of ['VACUUM INTO', 'byte copy'] as const) {
      const target = join(chosen, way === 'byte copy' ? '上周备份.db' : '新备份.db')
      const backup: Flow = {
        async prepare(host) {
          for (const name of files(chosen)) if (name !== '新库备份.db') rmSync(join(chosen, name))
          if (way === 'byte copy') writeFileSync(target, 'last week')
          await grantPath(host, target, 'save')
        },
        async run() {
          const result = await backupDatabase(target)
          return result.ok ? 'backed up' : result.error.message
        },
        // The chosen file after the kill: absent, a whole backup, or one the restore refuses; and
        // whatever else was left beside it.
        async afterStart(host) {
          const beside = files(chosen).filter((name) => name !== '新库备份.db' && join(chosen, name) !== target)
          const besideText = beside.length ? `, beside it: ${beside.join(' ')}` : ''
          if (!existsSync(target)) return `chosen file absent${besideText}`
          await grantPath(host, target, 'open')
          const checked = await validateBackupFile(target)
          return `chosen file ${checked.ok ? 'a whole backup' : `refused (${checked.error.message})`}${besideText}`
        },
      }
      const calibration = await runOnce(setup, `backup ${way} calibration`, backup, -1, 0)
      report(calibration)
      for (const point of killPoints(calibration.flowCalls)) {
        report(await runOnce(setup, `backup ${way} ${point.name}`, backup, point.at, point.delay))
      }
    }
  } finally {
    rmSync(setup.root, { recursive: true, force: true })
  }

  const broken = outcomes.filter((o) => o.found.kind === 'broken').length
  const stale = outcomes.filter((o) => o.stale.length > 0).length
  const count = (kind: string) => outcomes.filter((o) => o.found.kind === kind).length
  console.log(
    `\n${outcomes.length} runs: next start found the old database ${count('old')}×, the restored one ` +
      `${count('new')}×, a torn or missing one ${broken}×; stale temporary files after the next start: ${stale}×`,
  )
  return broken > 0 || stale > 0 ? 1 : 0
}
