// Chooses rosters whose lines are all rejected, with cells of 10,000 characters in several scripts, in
// "Excel 导入" (on the test host, through the real plugins) and prints, for each, how long the dialog
// took to put its list of reasons on the screen: the time from the choice until the list was in the
// page (reading and checking, in the worker), the time from then until the next frame was drawn (the
// layout and drawing of the list), and the longest stretch in which the page ran no timer and drew no
// frame. A page that stays frozen past the cap is given up and reported as such.
// Run with `npm run bench:import-reasons` (Chromium; it builds the page first), or in the program's own
// engine, WebKitGTK's MiniBrowser driven by WebKitWebDriver, under a display:
// `xvfb-run -a npm run bench:import-reasons -- --engine=webkit`. `--cap=SECONDS` sets the cap (60).

import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { queueDialogAnswers, startTestHost } from '../../e2e/browser'
import { LONG_CELLS, rosterOfLongCells } from '../../../page/exchange/fixtures/longReasons'
import {
  HEARTBEAT,
  chromiumEngine,
  openImportDialog,
  poll,
  webkitEngine,
  type Tab,
} from '../import-bombs/importBombsBench'

// Each file: `lines` lines whose gender cell holds `cell`, so that every line is rejected with a reason
// that quotes the cell. No cell passes the 10,000 characters a roster cell may hold.
const CELLS: [string, string][] = [
  ['10,000 × "x"', LONG_CELLS.latin],
  ['10,000 × CJK', LONG_CELLS.cjk],
  ['"a" + 9,999 combining accents', LONG_CELLS.accents],
  ['alternating Hebrew and Latin', LONG_CELLS.hebrewLatin],
]
const FILES: [string, number, string][] = [
  ...CELLS.slice(0, 3).map(([what, cell]): [string, number, string] => [what, 1000, cell]),
  ...[1, 10, 100, 1000].map((lines): [string, number, string] => [CELLS[3]![0], lines, CELLS[3]![1]]),
]

// Installed in the page: when the list of reasons first stands in the page, and when the first frame
// after that has been drawn (a frame callback runs before its frame's layout and drawing, so the
// second one after the insertion runs once the list has been drawn).
const WATCH_LIST = `
  window.listAt = null
  window.drawnAt = null
  new MutationObserver((_, observer) => {
    if (!document.querySelector('[data-row-errors]')) return
    observer.disconnect()
    window.listAt = performance.now()
    requestAnimationFrame(() => requestAnimationFrame(() => (window.drawnAt = performance.now())))
  }).observe(document.body, { childList: true, subtree: true })
  return null`

interface Figures {
  file: string
  size: number
  reasons: number
  listMs: number
  drawMs: number
  longestStallMs: number
  gaveUp: boolean
}

async function withCap<T>(work: Promise<T>, capMs: number): Promise<T | 'gave up'> {
  let timer: ReturnType<typeof setTimeout> | undefined
  const cap = new Promise<'gave up'>((resolve) => (timer = setTimeout(() => resolve('gave up'), capMs)))
  work.catch(() => {})
  try {
    return await Promise.race([work, cap])
  } finally {
    clearTimeout(timer)
  }
}

export async function main(argv: string[] = []): Promise<void> {
  const webkit = argv.includes('--engine=webkit')
  const capArg = argv.find((a) => a.startsWith('--cap='))
  const capMs = (capArg ? Number(capArg.slice('--cap='.length)) : 60) * 1000
  const scratch = mkdtempSync(join(tmpdir(), 'sedorin-reasons-'))
  const host = await startTestHost()
  const engine = webkit ? await webkitEngine() : await chromiumEngine()
  const results: Figures[] = []
  try {
    let tab: Tab = await engine.open()
    await tab.goto(host.url)
    await poll(tab, `return document.querySelector('[data-page="HomePage"] :is([data-empty-state], [data-class-card])') ? true : null`, 30_000)
    const [{ id }] = await tab.run<{ id: number }[]>(
      `const sql = async (command, query) => {
         const r = await fetch('/ipc/' + encodeURIComponent('plugin:sql|' + command), { method: 'POST',
           headers: { 'Content-Type': 'application/json' },
           body: JSON.stringify({ db: 'sqlite:seating.db', query, values: [] }) })
         if (!r.ok) throw new Error(await r.text())
         return r.json()
       }
       await sql('execute', "INSERT INTO classes (name, row_count, col_count) VALUES ('基准班', 8, 9)")
       return sql('select', 'SELECT MAX(id) AS id FROM classes')`,
    )

    for (const [what, lines, cell] of FILES) {
      const bytes = rosterOfLongCells([cell], lines)
      const file = `${lines} × ${what}`
      const path = join(scratch, 'roster.xlsx')
      writeFileSync(path, bytes)
      await openImportDialog(tab, host.url, id)
      await tab.run(HEARTBEAT)
      await tab.run(WATCH_LIST)
      await new Promise((resolve) => setTimeout(resolve, 300))
      await queueDialogAnswers(host.url, [path])
      const chosenAt = await tab.run<number>(
        `const choose = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.includes('选择 Excel 文件'))
         choose.click()
         return performance.now()`,
      )
      const shown = await withCap(
        poll<{ listAt: number; drawnAt: number; reasons: number; stall: number; alert?: string }>(
          tab,
          `const alert = document.querySelector('[role="dialog"] [role="alert"]')
           if (alert) return { alert: alert.textContent.trim() }
           if (window.drawnAt === null) return null
           const beats = window.beats.filter((t) => t >= ${chosenAt}).sort((a, b) => a - b)
           let stall = 0
           for (let i = 1; i < beats.length; i++) stall = Math.max(stall, beats[i] - beats[i - 1])
           return { listAt: window.listAt, drawnAt: window.drawnAt, stall,
                    reasons: document.querySelectorAll('[data-row-errors] li').length }`,
          capMs,
        ),
        capMs,
      )
      if (shown !== 'gave up' && shown?.alert !== undefined) throw new Error(`${file} was refused: ${shown.alert}`)
      if (shown === 'gave up' || shown === null) {
        results.push({ file, size: bytes.length, reasons: 0, listMs: NaN, drawMs: NaN, longestStallMs: NaN, gaveUp: true })
        // The frozen page is left behind with its session; the next file gets a fresh one.
        await withCap(tab.close(), 10_000)
        tab = await engine.open()
        await tab.goto(host.url)
        continue
      }
      results.push({
        file,
        size: bytes.length,
        reasons: shown.reasons,
        listMs: shown.listAt - chosenAt,
        drawMs: shown.drawnAt - shown.listAt,
        longestStallMs: shown.stall,
        gaveUp: false,
      })
    }
    await withCap(tab.close(), 10_000)
  } finally {
    await engine.close()
    await host.stop()
    rmSync(scratch, { recursive: true, force: true })
  }

  console.log(`${engine.name} on the test host, window 1120 × 760; the cap is ${capMs / 1000} s`)
  console.log()
  for (const r of results) {
    console.log(`${r.file}  (${(r.size / 1024).toFixed(1)} KiB on disk)`)
    if (r.gaveUp) {
      console.log(`  no list drawn within ${capMs / 1000} s`)
      continue
    }
    console.log(`  list in the page    ${r.listMs.toFixed(0)} ms after the choice (${r.reasons} reasons)`)
    console.log(`  drawn               ${r.drawMs.toFixed(0)} ms later`)
    console.log(`  longest stall       ${r.longestStallMs.toFixed(0)} ms (timer and frame gaps)`)
  }
}
