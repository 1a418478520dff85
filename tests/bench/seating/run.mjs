// The seating tab's building blocks on the largest class (15 × 15 seats, 70 students):
//  1. building the workbook bytes of the two charts and the group list (Node, library loaded);
//  2. in Chromium, a SeatGrid swap through the seating store: from the second click to the redrawn
//     grid, and to the end of the rendering of the frame that shows it.
// Run with `npm run bench:seating` (the page build is not needed; the harness is built here).

import { createServer as createHttpServer } from 'node:http'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
import { extname, join, normalize } from 'node:path'
import { fileURLToPath } from 'node:url'
import tailwindcss from '@tailwindcss/vite'
import vue from '@vitejs/plugin-vue'
import { chromium } from 'playwright-core'
import { build, createServer } from 'vite'

const root = fileURLToPath(new URL('../../../', import.meta.url))
const SWAPS = 150
const WARMUP_SWAPS = 20

function printRows(title, rows, goal) {
  const width = Math.max(...rows.map((r) => r.name.length), 4)
  const figure = (ms) => ms.toFixed(3).padStart(10)
  console.log(`\n${title} (goal: ${goal})`)
  console.log(`${'case'.padEnd(width)}  ${['median ms', 'p95 ms', 'max ms'].map((h) => h.padStart(10)).join('  ')}  runs`)
  for (const r of rows) {
    const extra = r.bytes === undefined ? '' : `  (${r.bytes} bytes)`
    console.log(`${r.name.padEnd(width)}  ${figure(r.median)}  ${figure(r.p95)}  ${figure(r.max)}  ${r.runs}${extra}`)
  }
}

async function workbooks() {
  const server = await createServer({
    configFile: false,
    root,
    logLevel: 'error',
    appType: 'custom',
    server: { middlewareMode: true, hmr: false, ws: false },
  })
  try {
    const bench = await server.ssrLoadModule('/tests/bench/seating/workbookBench.ts')
    const stats = await server.ssrLoadModule('/tests/bench/seating/stats.ts')
    return { rows: await bench.run(), summarize: stats.summarize }
  } finally {
    await server.close()
  }
}

function serve(dir) {
  const server = createHttpServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname))
    if (path.includes('..')) return res.writeHead(404).end()
    let body
    try {
      body = readFileSync(join(dir, path))
    } catch {
      return res.writeHead(404).end()
    }
    const type = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' }[extname(path)]
    res.writeHead(200, { 'content-type': type ?? 'application/octet-stream' }).end(body)
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)))
}

async function swaps() {
  const outDir = mkdtempSync(join(tmpdir(), 'sedorin-bench-'))
  let server
  let browser
  try {
    await build({
      configFile: false,
      root,
      logLevel: 'warn',
      plugins: [vue(), tailwindcss()],
      build: { outDir, emptyOutDir: true, modulePreload: false, rollupOptions: { input: join(root, 'tests/bench/seating/index.html') } },
    })
    server = await serve(outDir)
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
    })
    const page = await browser.newPage({ viewport: { width: 1280, height: 1200 } })
    const errors = []
    page.on('pageerror', (error) => errors.push(String(error)))
    await page.goto(`http://127.0.0.1:${server.address().port}/tests/bench/seating/index.html`)
    await page.waitForFunction(() => 'swapBench' in window && document.querySelectorAll('[data-seat]').length === 225)
    await page.evaluate((n) => window.swapBench.run(n), WARMUP_SWAPS)
    const result = await page.evaluate((n) => window.swapBench.run(n), SWAPS)
    if (errors.length) throw new Error(`the harness page failed: ${errors.join('; ')}`)
    if (result.refused || !result.consistent) throw new Error(`swaps went wrong: ${JSON.stringify({ refused: result.refused, consistent: result.consistent })}`)
    if (result.times.some((t) => Number.isNaN(t.update))) throw new Error('a redraw came after its frame')
    return result.times
  } finally {
    await browser?.close()
    server?.close()
    rmSync(outDir, { recursive: true, force: true })
  }
}

// Both figures are wall-clock times: on a busy machine they include waiting for a core.
console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`)
const { rows, summarize } = await workbooks()
printRows('Workbook bytes', rows, '≤ 10 ms median for the 15×15 grid chart and the 70-student list')
const times = await swaps()
printRows('SeatGrid swap, 15×15 with 70 students, Chromium', [
  summarize('second click → grid redrawn', times.map((t) => t.update)),
  summarize('second click → frame painted', times.map((t) => t.frame)),
], '≤ 16 ms p95 to the painted frame')
