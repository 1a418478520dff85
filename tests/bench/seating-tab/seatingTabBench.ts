// Times the seating tab's main road in Chromium on the test host, through the real plugins:
//   - a click on 智能排座 until the frame with the new chart is painted: 70 students on 15×15 with
//     every one of the 2,415 pairs stored and the sort rule "random", so every run draws a new chart
//     (each seat then fades to its new student for 75 ms by design; that fade is not counted);
//   - a click on the name dialog's 保存 until the frame with the success toast is painted, and the
//     part of it spent in the insert and its read-back through the SQL plugin;
//   - reopening that record from the address: from the record's read until the frame that shows the
//     reopened chart's tab is painted; then until the chart itself is painted once the roster tab has
//     faded out (150 ms by design); and the whole visit from the address change (roster, rules, pairs,
//     record, the tab fade).
// Run with `npm run bench:seating-tab` (it builds the page first; SEDORIN_TESTHOST names the test host;
// `-- --runs=N` sets the number of generations, half as many saves and reopenings).

import { cpus, loadavg } from 'node:os'
import type { Page } from 'playwright-core'
import { launchBrowser, sqlOnPage, startTestHost } from '../../e2e/browser'

interface Row {
  name: string
  goal: string
  times: number[]
}

const STUDENTS = 70

function summary(times: number[]) {
  const sorted = times.slice().sort((a, b) => a - b)
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * q) - 1)]!
  return { median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1]! }
}

/** A 15×15 class of 70 students, every pair of them stored, and the rules set to "random". */
async function seed(p: Page): Promise<number> {
  const sql = (query: string, values: unknown[] = []) => sqlOnPage(p, 'execute', query, values)
  await sql("INSERT INTO classes (name, row_count, col_count) VALUES ('基准班', 15, 15)")
  const [{ id }] = (await sqlOnPage(p, 'select', 'SELECT max(id) AS id FROM classes')) as [{ id: number }]
  const insert =
    'INSERT INTO students (class_id, student_no, name, gender, height_cm, score, focus_front) ' +
    'VALUES ($1, $2, $3, $4, $5, $6, $7)'
  for (let i = 0; i < STUDENTS; i++) {
    const focus = i % 9 === 0 ? 1 : 0
    await sql(insert, [id, String(i + 1).padStart(3, '0'), `学生${i + 1}`, i % 2 ? 'female' : 'male', 140 + (i % 40), 60 + (i % 41), focus])
  }
  await sql(
    'INSERT INTO exclusions (class_id, student_a_id, student_b_id) SELECT $1, a.id, b.id FROM students a ' +
      'JOIN students b ON a.id < b.id WHERE a.class_id = $1 AND b.class_id = $1',
    [id],
  )
  await sql("INSERT INTO seating_rule_configs (class_id, sort_rule) VALUES ($1, 'random')", [id])
  const [{ n }] = (await sqlOnPage(p, 'select', 'SELECT COUNT(*) AS n FROM exclusions WHERE class_id = $1', [
    id,
  ])) as [{ n: number }]
  if (n !== (STUDENTS * (STUDENTS - 1)) / 2) throw new Error(`expected every pair stored, found ${n}`)
  return id
}

/** Installed before the page's own script: when the page asked for its last record and inserted one. */
function instrument(): void {
  const w = window as unknown as { benchCalls: Record<string, number> }
  w.benchCalls = {}
  const original = window.fetch.bind(window)
  window.fetch = async (input, init) => {
    const body = typeof init?.body === 'string' ? init.body : ''
    const mark = body.includes('FROM seating_records WHERE id = $1')
      ? 'read'
      : body.includes('INSERT INTO seating_records')
        ? 'insert'
        : body.includes('FROM seating_records WHERE id = last_insert_rowid()')
          ? 'readBack'
          : null
    if (mark) w.benchCalls[`${mark}Start`] = performance.now()
    const response = await original(input, init)
    if (mark) w.benchCalls[`${mark}End`] = performance.now()
    return response
  }
}

/** What a timed step waits for before the next painted frame ends it. */
type Done =
  | { kind: 'render' }
  | { kind: 'toast'; text: string }
  | { kind: 'tab'; label: string }
  | { kind: 'chart'; occupants: number }

/**
 * In the page: starts at the event time of the next click on the last button labelled `start.click`,
 * or at `start.hash` being set as the address, and resolves with the milliseconds until the frame that
 * first shows each of `done` has been painted (a frame callback runs before the frame's paint; a
 * message posted from it is handled after the paint), with the record-call marks of that moment.
 */
function timeInPage(
  p: Page,
  start: { click: string } | { hash: string },
  done: Done[],
): Promise<{ ms: number[]; calls: Record<string, number>; start: number }> {
  return p.evaluate(
    ({ start, done }) =>
      new Promise((resolve) => {
        const w = window as unknown as { benchCalls: Record<string, number> }
        const text = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent ?? '')
        const holds = (d: Done): boolean => {
          if (d.kind === 'render') return true
          if (d.kind === 'toast') return text('[data-sonner-toast]').some((t) => t.includes(d.text))
          if (d.kind === 'tab') return text('[role="tab"][aria-selected="true"]').some((t) => t.trim() === d.label)
          // In the page once the old tab has faded out; its own fade-in is not waited for.
          return (
            document.querySelectorAll('[data-seating-tab]').length === 1 &&
            document.querySelectorAll('[data-seat-grid] [data-occupant]').length === d.occupants &&
            !document.querySelector('.view-fade-leave-active')
          )
        }
        let began = performance.now()
        const ms: number[] = []
        let next = 0
        const painted = () =>
          requestAnimationFrame(() => {
            const channel = new MessageChannel()
            channel.port1.onmessage = () => {
              ms.push(performance.now() - began)
              next += 1
              if (next === done.length) resolve({ ms, calls: { ...w.benchCalls }, start: began })
              else watch()
            }
            channel.port2.postMessage(null)
          })
        // Checked after every change of the page and every frame (a transition ends without one).
        const watch = () => {
          if (holds(done[next]!)) return painted()
          const check = () => {
            if (!holds(done[next]!)) return
            observer.disconnect()
            cancelAnimationFrame(frame)
            painted()
          }
          const observer = new MutationObserver(check)
          observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true })
          let frame = requestAnimationFrame(function tick() {
            check()
            if (next < done.length && !holds(done[next]!)) frame = requestAnimationFrame(tick)
          })
        }
        w.benchCalls = {}
        if ('hash' in start) {
          began = performance.now()
          location.hash = start.hash
          watch()
          return
        }
        const buttons = [...document.querySelectorAll('button')].filter((b) => b.textContent?.trim() === start.click)
        // Runs before the button's own handler: what the handler renders at once is in the frame that
        // the next frame callback precedes.
        buttons.at(-1)!.addEventListener(
          'click',
          (event) => {
            began = event.timeStamp
            watch()
          },
          { capture: true, once: true },
        )
      }),
    { start, done },
  )
}

async function clickTimed(p: Page, label: string, done: Done[], root = p.locator('body')) {
  const timing = timeInPage(p, { click: label }, done)
  // The listener is in place once this later evaluation has run.
  await p.evaluate(() => 0)
  await root.getByRole('button', { name: label, exact: true }).last().click()
  return timing
}

export async function main(args: string[]): Promise<void> {
  const runs = Number(args.find((a) => a.startsWith('--runs='))?.slice(7) ?? 40)
  const host = await startTestHost()
  const session = await launchBrowser()
  const rows: Row[] = [
    { name: '智能排座 click → painted chart (70 on 15×15, 2415 pairs)', goal: 'p95 ≤ 50', times: [] },
    { name: 'save: 保存 click → painted toast', goal: '≤ 30', times: [] },
    { name: '  of which insert + read-back through the SQL plugin', goal: '', times: [] },
    { name: 'reopen: record read → painted reopened tab', goal: '≤ 30', times: [] },
    { name: '  … → chart painted after the old tab fades out (150 ms)', goal: '', times: [] },
    { name: '  whole visit: address → painted reopened chart', goal: '', times: [] },
  ]
  const [generate, save, saveCalls, reopen, reopenChart, visit] = rows.map((r) => r.times) as number[][]
  try {
    const p = await session.browser.newPage({ viewport: { width: 1400, height: 1000 } })
    await p.addInitScript(instrument)
    await p.goto(host.url)
    await p.waitForSelector('[data-page="HomePage"]')
    const classId = await seed(p)
    // A fresh load, so that the class list holds the class just written.
    await p.goto(`${host.url}#/class/${classId}`)
    await p.reload()
    await p.waitForSelector('[data-student-row]')
    await p.getByRole('tab', { name: '排座表', exact: true }).click()
    await p.waitForSelector('[data-seating-tab]')

    const occupants = () => p.evaluate(() => document.querySelectorAll('[data-seat-grid] [data-occupant]').length)
    for (let i = -5; i < runs; i++) {
      const before = await p.locator('[data-seat-grid]').innerText()
      const { ms } = await clickTimed(p, '智能排座', [{ kind: 'render' }])
      if (i >= 0) generate!.push(ms[0]!)
      await p.waitForFunction((old) => document.querySelector('[data-seat-grid]')?.textContent !== old, before)
      await p.waitForTimeout(200)
      if ((await occupants()) !== STUDENTS) throw new Error('the chart does not seat every student')
    }

    const recordIds: number[] = []
    const saveRuns = Math.max(10, Math.floor(runs / 2))
    for (let i = -3; i < saveRuns; i++) {
      // Not timed: a toast may stand over the toolbar, so the click is handed to the button itself.
      await p.getByRole('button', { name: '保存记录', exact: true }).dispatchEvent('click')
      const dialog = p.locator('[role="dialog"]')
      await dialog.getByPlaceholder('如：期中后调整').fill(`基准${i}`)
      const { ms, calls } = await clickTimed(p, '保存', [{ kind: 'toast', text: `已保存记录「基准${i}」` }], dialog)
      if (i >= 0) {
        save!.push(ms[0]!)
        saveCalls!.push(calls.readBackEnd! - calls.insertStart!)
      }
      await dialog.waitFor({ state: 'detached' })
      const [{ id }] = (await sqlOnPage(p, 'select', 'SELECT max(id) AS id FROM seating_records')) as [{ id: number }]
      recordIds.push(id)
    }

    for (let i = -3; i < saveRuns; i++) {
      const recordId = recordIds[(i + recordIds.length) % recordIds.length]!
      await p.evaluate(() => (location.hash = '#/'))
      await p.waitForSelector('[data-page="HomePage"]')
      const { ms, calls, start } = await timeInPage(p, { hash: `#/class/${classId}?recordId=${recordId}` }, [
        { kind: 'tab', label: '排座表' },
        { kind: 'chart', occupants: STUDENTS },
      ])
      if (i >= 0) {
        const read = calls.readStart! - start
        reopen!.push(ms[0]! - read)
        reopenChart!.push(ms[1]! - read)
        visit!.push(ms[1]!)
      }
    }
    await p.close()
  } finally {
    await session.close()
    await host.stop()
  }

  // Figures in wall-clock time: on a shared machine they grow with its load.
  const load = loadavg().map((x) => x.toFixed(2)).join(' ')
  console.log(`load average ${load} (1, 5, 15 min) on ${cpus().length} CPUs`)
  const width = Math.max(...rows.map((r) => r.name.length))
  const figure = (ms: number) => ms.toFixed(1).padStart(9)
  const headings = ['median ms', 'p95 ms', 'max ms'].map((h) => h.padStart(9)).join('  ')
  console.log(`${'case'.padEnd(width)}  ${headings}  runs  goal ms`)
  for (const row of rows) {
    const s = summary(row.times)
    const runsText = String(row.times.length).padStart(4)
    console.log(`${row.name.padEnd(width)}  ${figure(s.median)}  ${figure(s.p95)}  ${figure(s.max)}  ${runsText}  ${row.goal}`)
  }
}
