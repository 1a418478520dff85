// Opens the home page, a class page, the records page and a reopened record in WebKitGTK's MiniBrowser
// (driven by WebKitWebDriver, on the test host serving the built page) over backups restored through
// the page's own restore, and prints for each page the time until it showed its rows, the longest
// wait for an answer to a script, and the peak resident memory of the web process and of the network
// process. The backups:
// - the largest real one: 50 classes × 70 students × 200 records of the largest form the program writes;
// - the worst ones the restore takes, built from its bounds (page/data/textLimits.ts), for each page:
//   every text of control characters, the slowest to draw, which the plugin's JSON answer writes as six
//   bytes each.
// Run under a display: `xvfb-run -a npm run bench:pages` (the test host must be built).
// `-- largest` or `-- worst` runs only those; `-- probe name=value…` builds one backup of the sizes given
// (the fields of Sizes below) without the restore's check, to find what a page can open.
// Figures, not a pass/fail test.
import { mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import * as limits from '../../../page/data/textLimits'
import { DRAWN_ROWS_STEP } from '../../../page/pages/records/recordsPage'
import { SHOWN_GRAPHEMES } from '../../../page/foundation/shownText'
import { MAX_STUDENTS_PER_CLASS } from '../../../page/data/studentRepository'
import { closeDb, getDb } from '../../../page/foundation/db'
import { backupDatabase } from '../../../page/pages/settings/backup'
import { restoreDatabase } from '../../../page/pages/settings/restore'
import { grantPath, pointPageAt, seedLargest, startHost, type Host } from '../../pageOnHost'
import { descendants, poll, rssBytes, webkitEngine, type Engine } from '../import-bombs/importBombsBench'

const MiB = 1048576
const GIVE_UP_MS = 120_000

/** A backup built for the worst case: every text of control characters, each size in bytes. */
interface Sizes {
  classes: number
  /** Each class's name. */
  classNameBytes: number
  /** Each number, name and note of the 70 students of the first class. */
  studentTextBytes: number
  /** Each student's name instead, when above 0. */
  studentNameBytes: number
  /** The first student's name instead, when above 0: one long text rather than many. */
  firstNameBytes: number
  /** Its rules' sort rule and isolated ids, each. */
  ruleBytes: number
  /** Spread over the classes. */
  records: number
  recordNameBytes: number
  /** The seats and the snapshot of one more record of the first class, each. */
  chartBytes: number
}

const NONE: Sizes = {
  classes: 1,
  classNameBytes: 6,
  studentTextBytes: 6,
  studentNameBytes: 0,
  firstNameBytes: 0,
  ruleBytes: 0,
  records: 0,
  recordNameBytes: 0,
  chartBytes: 0,
}

// `bytes` control characters.
const controls = (bytes: number) =>
  bytes <= 0 ? "''" : `substr(replace(hex(zeroblob(${Math.ceil(bytes / 2)})), '0', char(1)), 1, ${bytes})`

/** The worst backups the restore's bounds take, one for each page, read from those bounds. */
function worstSets(): [string, Sizes][] {
  const { PAGE_LOAD_BYTES: load, CLASS_ROW_BYTES: classRow, RECORD_ROW_BYTES: recordRow } = limits
  const text = limits.MAX_STORED_TEXT_BYTES
  const students = MAX_STUDENTS_PER_CLASS
  const ruleBytes = 1024
  // What the one class of the other sets counts, and the large record's name.
  const oneClass = classRow + NONE.classNameBytes
  const largeRecord = recordRow + 15
  return [
    [
      'home page: as many classes as it loads, each name as long as is drawn',
      { ...NONE, classes: Math.floor(load / (classRow + SHOWN_GRAPHEMES)), classNameBytes: SHOWN_GRAPHEMES },
    ],
    [
      'home page: class names of the longest text, as many as it loads',
      { ...NONE, classes: Math.floor(load / (classRow + text)), classNameBytes: text },
    ],
    [
      'class page: 70 students whose texts fill what it loads, rules, a record of the longest chart',
      {
        ...NONE,
        studentTextBytes: Math.min(text, Math.floor((load - oneClass - 2 * ruleBytes) / (students * 3))),
        ruleBytes,
        chartBytes: text,
      },
    ],
    [
      'records page: record names of the longest text, as many as it loads',
      { ...NONE, records: Math.floor((load - oneClass - largeRecord) / (recordRow + text)), recordNameBytes: text },
    ],
    [
      'records page: as many unnamed records as it loads',
      { ...NONE, records: Math.floor((load - oneClass - largeRecord) / recordRow) },
    ],
  ]
}

/** Builds `sizes` in the live database; the first class is the one opened, with the one large record. */
async function buildWorst(sizes: Sizes): Promise<{ classId: number; recordId: number }> {
  const db = await getDb()
  const count = 'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1) '
  // Names and numbers end in their row's number, so that they differ.
  const numbered = (bytes: number) => `${controls(bytes - 6)} || printf('%06d', i)`
  await db.execute(
    `${count}INSERT INTO classes (name, row_count, col_count) SELECT ${numbered(sizes.classNameBytes)}, 15, 15 FROM n`,
    [sizes.classes],
  )
  const [full] = await db.select<{ id: number }>('SELECT min(id) AS id FROM classes')
  const classId = full!.id
  const texts = sizes.studentTextBytes
  await db.execute(
    `${count}INSERT INTO students (class_id, student_no, name, gender, note) SELECT $2, ` +
      `${numbered(texts)}, ${controls(sizes.studentNameBytes || texts)}, 'female', ${controls(texts)} FROM n`,
    [MAX_STUDENTS_PER_CLASS, classId],
  )
  if (sizes.firstNameBytes > 0) {
    await db.execute(
      `UPDATE students SET name = ${controls(sizes.firstNameBytes)} ` +
        'WHERE id = (SELECT min(id) FROM students WHERE class_id = $1)',
      [classId],
    )
  }
  await db.execute(
    `INSERT INTO seating_rule_configs (class_id, sort_rule, isolated_ids) ` +
      `VALUES ($1, ${controls(sizes.ruleBytes)}, ${controls(sizes.ruleBytes)})`,
    [classId],
  )
  if (sizes.records > 0) {
    await db.execute(
      `${count}INSERT INTO seating_records (class_id, name, rules_snapshot, seats) ` +
        `SELECT c.id, ${controls(sizes.recordNameBytes)}, '{}', '[]' FROM n ` +
        'JOIN (SELECT id, row_number() OVER (ORDER BY id) - 1 AS k FROM classes) c ON c.k = n.i % $2',
      [sizes.records, sizes.classes],
    )
  }
  // A grid chart seating the class, then seats outside the grid up to the size, and a snapshot isolating
  // the first student as often as its size takes.
  const ids = await db.select<{ id: number }>('SELECT id FROM students WHERE class_id = $1 ORDER BY id', [classId])
  const chart = ids.map((s, i) => `{"row":${Math.floor(i / 15) + 1},"col":${(i % 15) + 1},"student_id":${s.id}}`)
  const extra = `{"row":16,"col":1,"student_id":${ids[0]!.id}}`
  let seats = `[${chart.join(',')}]`
  while (seats.length + extra.length + 1 <= sizes.chartBytes) seats = `${seats.slice(0, -1)},${extra}]`
  const head = `{"classId":${classId},"showName":true,"isolatedIds":[`
  const isolated = Math.max(0, Math.floor((sizes.chartBytes - head.length - 2) / (String(ids[0]!.id).length + 1)))
  const snapshot = `${head}${Array.from({ length: isolated }, () => ids[0]!.id).join(',')}]}`
  await db.execute('INSERT INTO seating_records (class_id, name, rules_snapshot, seats) VALUES ($1, $2, $3, $4)', [
    classId,
    '最大的记录',
    snapshot,
    seats,
  ])
  const [last] = await db.select<{ id: number }>('SELECT max(id) AS id FROM seating_records')
  return { classId, recordId: last!.id }
}

async function buildLargest(): Promise<{ classId: number; recordId: number }> {
  await seedLargest('班级', 50, 200)
  const db = await getDb()
  const [row] = await db.select<{ classId: number; recordId: number }>(
    'SELECT class_id AS classId, max(id) AS recordId FROM seating_records',
  )
  return row!
}

interface PageFigures {
  /** After a scroll to the last row drawn, when more rows were to come: how many then, and when. */
  scrolled?: string
  shown: string
  shownMs: number
  longestSilenceMs: number
  webPeak: number
  networkPeak: number
}

/** Samples the web and network processes' resident memory every 20 ms until stopped. */
function sampleProcesses(): () => { web: number; network: number } {
  const peak = { web: 0, network: 0 }
  let found = descendants()
  let rounds = 0
  const sum = (word: string) => found.filter((p) => p.cmdline.includes(word)).reduce((s, p) => s + rssBytes(p.pid), 0)
  const timer = setInterval(() => {
    if (++rounds % 10 === 0) found = descendants()
    peak.web = Math.max(peak.web, sum('WebKitWebProcess'))
    peak.network = Math.max(peak.network, sum('WebKitNetworkProcess'))
  }, 20)
  return () => {
    clearInterval(timer)
    return peak
  }
}

// What shows when the page has its rows, or its error box.
const PAGES = {
  home: '[data-page="HomePage"] [data-class-card]',
  class: '[data-page="ClassDetailPage"] [data-student-row]',
  records: '[data-page="RecordsPage"] [data-record-row]',
  reopen: '[data-seating-tab] [data-occupant]',
} as const

/** Opens `hash` in a fresh MiniBrowser and measures until `selector` or an error box shows. */
async function openPage(
  engine: Engine,
  url: string,
  hash: string,
  selector: string,
  scrollRows: boolean,
): Promise<PageFigures> {
  const tab = await engine.open()
  try {
    await tab.goto('about:blank')
    const stop = sampleProcesses()
    const started = Date.now()
    await tab.goto(`${url}${hash}`)
    let longestSilenceMs = Date.now() - started
    let asked = Date.now()
    const shown = await poll<{ what: string; at: number }>(
      {
        ...tab,
        run: async <T>(body: string) => {
          asked = Date.now()
          const answer = await tab.run<T>(body)
          longestSilenceMs = Math.max(longestSilenceMs, Date.now() - asked)
          return answer
        },
      },
      `const rows = document.querySelectorAll(${JSON.stringify(selector)}).length
       const alert = document.querySelector('[role="alert"]')?.textContent?.trim()
       if (rows > 0) return { what: rows + ' rows', at: performance.now() }
       if (alert) return { what: 'error: ' + alert, at: performance.now() }
       return null`,
      GIVE_UP_MS,
    )
    let scrolled: string | undefined
    if (scrollRows && shown && Number.parseInt(shown.what) >= DRAWN_ROWS_STEP) {
      const before = await tab.run<number>(
        `const rows = document.querySelectorAll(${JSON.stringify(selector)})
         rows[rows.length - 1].scrollIntoView()
         window.scrolledAt = performance.now()
         return rows.length`,
      )
      const more = await poll<{ rows: number; ms: number }>(
        tab,
        `const rows = document.querySelectorAll(${JSON.stringify(selector)}).length
         return rows > ${before} ? { rows, ms: performance.now() - window.scrolledAt } : null`,
        10_000,
      )
      scrolled = more ? `${more.rows} rows ${(more.ms / 1000).toFixed(2)} s after a scroll to the last` : 'no more rows'
    }
    const peak = stop()
    return {
      scrolled,
      shown: shown?.what ?? `nothing after ${GIVE_UP_MS / 1000} s`,
      shownMs: shown?.at ?? Number.NaN,
      longestSilenceMs,
      webPeak: peak.web,
      networkPeak: peak.network,
    }
  } finally {
    await tab.close()
  }
}

async function restoreThroughPage(host: Host, path: string): Promise<string> {
  await grantPath(host, path, 'open')
  const started = performance.now()
  const restored = await restoreDatabase(path)
  const took = ((performance.now() - started) / 1000).toFixed(1)
  return restored.ok ? `restored in ${took} s` : `refused in ${took} s: ${restored.error.message}`
}

export async function main(args: string[]): Promise<void> {
  const which = args[0] ?? 'all'
  const root = mkdtempSync(join(tmpdir(), 'sedorin-pages-bench-'))
  const host = await startHost('dist', join(root, 'data'))
  console.error = () => {}
  const engine = await webkitEngine()
  try {
    await pointPageAt(host)
    mkdirSync(join(root, 'out'))
    const sets: [string, () => Promise<{ classId: number; recordId: number }>, boolean][] = []
    if (which === 'all' || which === 'largest') sets.push(['largest real backup, 50 × 70 × 200', buildLargest, true])
    if (which === 'all' || which === 'worst') {
      for (const [label, sizes] of worstSets()) {
        const title = `worst backup the bounds take, for the ${label} ${JSON.stringify(sizes)}`
        sets.push([title, () => buildWorst(sizes), true])
      }
    }
    if (which === 'probe') {
      const sizes = { ...NONE }
      for (const arg of args.slice(1)) {
        const [name, value] = arg.split('=') as [keyof Sizes, string]
        sizes[name] = Number(value)
      }
      sets.push([`probe ${JSON.stringify(sizes)}`, () => buildWorst(sizes), false])
    }

    const mib = (n: number) => `${(n / MiB).toFixed(0)} MiB`
    console.log('WebKitGTK MiniBrowser under Xvfb on the test host, the built page; each page in a fresh browser')
    for (const [label, build, restore] of sets) {
      const db = await getDb()
      await db.execute('DELETE FROM classes')
      const { classId, recordId } = await build()
      let state = 'built in place'
      if (restore) {
        const path = join(root, 'out', 'backup.db')
        rmSync(path, { force: true })
        await grantPath(host, path, 'save')
        const written = await backupDatabase(path)
        if (!written.ok) throw new Error(written.error.message)
        await db.execute('DELETE FROM classes')
        state = `${(statSync(path).size / MiB).toFixed(1)} MiB, ${await restoreThroughPage(host, path)}`
        rmSync(path)
        if (!state.includes('restored')) {
          console.log(`${label}\n  ${state}`)
          continue
        }
      }
      console.log(`${label}\n  ${state}`)
      const pages: [string, string, string][] = [
        ['home page', '#/', PAGES.home],
        ['class page', `#/class/${classId}`, PAGES.class],
        ['records page', '#/records', PAGES.records],
        ['reopened record', `#/class/${classId}?recordId=${recordId}`, PAGES.reopen],
      ]
      for (const [name, hash, selector] of pages) {
        const f = await openPage(engine, host.url, hash, selector, name === 'records page')
        console.log(
          `  ${name.padEnd(16)} ${f.shown} after ${(f.shownMs / 1000).toFixed(2)} s; longest wait for a script ` +
            `${(f.longestSilenceMs / 1000).toFixed(2)} s; web process peak ${mib(f.webPeak)}, ` +
            `network process ${mib(f.networkPeak)}`,
        )
        if (f.scrolled) console.log(`  ${''.padEnd(16)} ${f.scrolled}`)
      }
    }
  } finally {
    await engine.close()
    await closeDb()
    await host.stop()
    rmSync(root, { recursive: true, force: true })
  }
}
