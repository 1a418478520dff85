// Times reading and checking a roster workbook, from the file's bytes to the checked lines, and
// prints the size of the page's start-up script beside the workbook library's own chunk.
// Run with `npm run bench:import` (it builds the page first). Figures are milliseconds per file,
// taken after a warm-up.

import { readFileSync, readdirSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { parseRosterWorkbook } from '../rosterWorkbook'
import type { SheetReader } from '../sheetLibrary'

interface Row {
  name: string
  median: number
  p95: number
  max: number
  runs: number
  goal: string
}

const collectGarbage = (globalThis as { gc?: () => void }).gc ?? (() => {})

function measure(name: string, goal: string, runs: number, warmup: number, call: () => void): Row {
  for (let i = 0; i < warmup; i++) call()
  collectGarbage()
  const times: number[] = []
  for (let i = 0; i < runs; i++) {
    const start = performance.now()
    call()
    times.push(performance.now() - start)
  }
  times.sort((a, b) => a - b)
  const mid = Math.floor(times.length / 2)
  const median = times.length % 2 ? times[mid]! : (times[mid - 1]! + times[mid]!) / 2
  const p95 = times[Math.min(times.length - 1, Math.ceil(times.length * 0.95) - 1)]!
  return { name, median, p95, max: times[times.length - 1]!, runs, goal }
}

const fixtures = fileURLToPath(new URL('../fixtures/', import.meta.url))
const dist = fileURLToPath(new URL('../../../dist/', import.meta.url))

/** The start-up script named by the built index.html, and the other scripts of the build. */
function scriptSizes(): { startup: [string, number]; others: [string, number][] } | null {
  let html: string
  try {
    html = readFileSync(join(dist, 'index.html'), 'utf8')
  } catch {
    return null
  }
  const src = /<script[^>]*type="module"[^>]*src="\/?([^"]+)"/.exec(html)?.[1]
  if (!src) return null
  const size = (file: string) => statSync(join(dist, file)).size
  const others = readdirSync(join(dist, 'assets'))
    .filter((f) => f.endsWith('.js') && `assets/${f}` !== src)
    .map((f): [string, number] => [`assets/${f}`, size(`assets/${f}`)])
  return { startup: [src, size(src)], others }
}

export function main(library: SheetReader): void {
  const cases: [string, string, string][] = [
    ['70 lines, .xlsx (LibreOffice)', 'seventy-lines.xlsx', '≤ 10 ms median'],
    ['70 lines, .xls BIFF8 (LibreOffice)', 'seventy-lines.xls', '≤ 10 ms median'],
    ['70 lines, .xlsx declaring A1:XFD1048576', 'seventy-lines-full-range.xlsx', '≤ 50 ms'],
  ]
  const rows: Row[] = []
  for (const [name, file, goal] of cases) {
    const bytes = new Uint8Array(readFileSync(join(fixtures, file)))
    const check = parseRosterWorkbook(bytes, library)
    if (!check.ok || check.value.rows.length !== 70) throw new Error(`${file} did not read as 70 lines`)
    rows.push(measure(name, goal, 300, 50, () => parseRosterWorkbook(bytes, library)))
  }

  const width = Math.max(...rows.map((r) => r.name.length))
  const figure = (ms: number) => ms.toFixed(3).padStart(10)
  const headings = ['median ms', 'p95 ms', 'max ms'].map((h) => h.padStart(10)).join('  ')
  console.log(`${'read and check'.padEnd(width)}  ${headings}  runs  goal`)
  for (const r of rows) {
    const figures = [r.median, r.p95, r.max].map(figure).join('  ')
    console.log(`${r.name.padEnd(width)}  ${figures}  ${String(r.runs).padStart(4)}  ${r.goal}`)
  }

  console.log()
  const sizes = scriptSizes()
  if (!sizes) {
    console.log('start-up script: no build in dist/ (run npm run build)')
    return
  }
  const kb = (bytes: number) => `${(bytes / 1024).toFixed(1)} KB`
  console.log(`start-up script  ${sizes.startup[0]}  ${kb(sizes.startup[1])}  (goal ≤ 250 KB)`)
  for (const [file, bytes] of sizes.others) console.log(`loaded on use    ${file}  ${kb(bytes)}`)
}
