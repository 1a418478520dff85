// Chooses hostile roster files in "Excel 导入" (on the test host, through the real plugins) and prints,
// for each, what the teacher saw and what it cost: the message shown, the time until it showed, the
// longest stretch in which the page did not run its timers or draw a frame, and the peak memory of the
// browser's web processes (where the page and its workers run) while it was read. Then a few files are
// chosen one after another in one dialog, as a teacher would try again, and the memory the web
// processes still hold when the next file is chosen is printed.
// Run with `npm run bench:import-bombs` (Chromium; it builds the page first), or in the program's own
// engine, WebKitGTK's MiniBrowser driven by WebKitWebDriver (Debian's webkit2gtk-driver), under a
// display: `xvfb-run -a npm run bench:import-bombs -- --engine=webkit`.
// With --copies it chooses instead a series of zips that make the library copy more and more of the
// file (empty deflated parts in front of 9 MiB of pictures, and rosters with a photo sheet per
// student as real writers lay them out) and prints the bytes copied beside the time and memory.

import { spawn } from 'node:child_process'
import { readdirSync, readFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { launchBrowser, queueDialogAnswers, startTestHost } from '../../e2e/browser'
import {
  centralMethodBomb,
  deflatedPartsBeforePictures,
  hiddenEndRecord,
  inflationBomb,
  linkedRoster,
  longCell,
  manySharedStrings,
  openDocumentSheet,
  photoRoster,
  repeatedLines,
  rosterWithCellAt,
  sharedLocalHeader,
  shortZip64Field,
  unreferencedParts,
  xlsWithDirectoryCycle,
  xlsWithLink,
  xlsWithLoopingChain,
} from '../../../page/exchange/fixtures/bombs'

const MiB = 1 << 20
const GIVE_UP_MS = 60_000

/**
 * The bytes the workbook library copies, without zlib, to inflate a zip's deflated parts: each one's
 * data as far as its own header's compressed size reaches, then the file from its data to the end.
 */
function copiedByLibrary(b: Uint8Array): number {
  const view = new DataView(b.buffer, b.byteOffset, b.byteLength)
  let end = b.length - 22
  while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) end--
  let entry = view.getUint32(end + 16, true)
  let copied = 0
  for (let n = view.getUint16(end + 8, true); n > 0; n--) {
    const local = view.getUint32(entry + 42, true)
    const data = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true)
    const rest = b.length - data
    if (view.getUint16(local + 8, true) === 8) copied += Math.min(view.getUint32(local + 18, true), rest) + rest
    entry += 46 + view.getUint16(entry + 28, true) + view.getUint16(entry + 30, true) + view.getUint16(entry + 32, true)
  }
  return copied
}

/** The processes started below this one, with their command lines. */
export function descendants(): { pid: number; cmdline: string }[] {
  const parent = new Map<number, number>()
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8')
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]))
    } catch {
      // Ended meanwhile.
    }
  }
  const ours = (pid: number): boolean => {
    for (let p = parent.get(pid); p !== undefined && p > 1; p = parent.get(p)) if (p === process.pid) return true
    return false
  }
  return [...parent.keys()].filter(ours).map((pid) => {
    let cmdline = ''
    try {
      cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ')
    } catch {}
    return { pid, cmdline }
  })
}

export function rssBytes(pid: number): number {
  try {
    const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))
    return match ? Number(match[1]) * 1024 : 0
  } catch {
    return 0
  }
}

/** Samples the web processes' resident memory every 20 ms until stopped; gives the peak sum. */
function sampleWebProcesses(isWebProcess: (cmdline: string) => boolean): () => number {
  let peak = 0
  let processes = descendants().filter((p) => isWebProcess(p.cmdline))
  let rounds = 0
  const timer = setInterval(() => {
    if (++rounds % 25 === 0) processes = descendants().filter((p) => isWebProcess(p.cmdline))
    peak = Math.max(peak, processes.reduce((sum, p) => sum + rssBytes(p.pid), 0))
  }, 20)
  return () => {
    clearInterval(timer)
    return peak
  }
}

/** A page of one engine, driven only by scripts (a function body whose result, awaited, comes back). */
export interface Tab {
  goto(url: string): Promise<void>
  run<T>(body: string): Promise<T>
  close(): Promise<void>
}

export interface Engine {
  name: string
  /** Whether a process of ours is one that runs pages and their workers. */
  isWebProcess(cmdline: string): boolean
  open(): Promise<Tab>
  close(): Promise<void>
}

export async function chromiumEngine(): Promise<Engine> {
  const session = await launchBrowser()
  return {
    name: 'Chromium (headless), renderer processes',
    isWebProcess: (cmdline) => cmdline.includes('--type=renderer'),
    async open() {
      const page = await session.browser.newPage({ viewport: { width: 1120, height: 760 } })
      return {
        goto: async (url) => void (await page.goto(url)),
        run: (body) => page.evaluate(`(async () => { ${body} })()`),
        close: () => page.close(),
      }
    },
    close: () => session.close(),
  }
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.listen(0, '127.0.0.1', () => {
      const address = server.address()
      server.close(() => (typeof address === 'object' && address ? resolve(address.port) : reject(new Error('no port'))))
    })
  })
}

/** WebKitGTK's MiniBrowser through WebKitWebDriver's W3C WebDriver protocol. */
export async function webkitEngine(): Promise<Engine> {
  if (!process.env.DISPLAY) throw new Error('WebKitGTK needs a display: run the benchmark under xvfb-run -a')
  const port = await freePort()
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' })
  const base = `http://127.0.0.1:${port}`
  const call = async (method: string, path: string, body?: unknown) => {
    const response = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const answer = (await response.json()) as { value: unknown }
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value).slice(0, 300)}`)
    return answer.value
  }
  for (let i = 0; ; i++) {
    try {
      await call('GET', '/status')
      break
    } catch (error) {
      if (i > 100) throw error
      await new Promise((resolve) => setTimeout(resolve, 100))
    }
  }
  const sessions: string[] = []
  return {
    name: 'WebKitGTK 2.50 MiniBrowser (under Xvfb), WebKitWebProcess',
    isWebProcess: (cmdline) => cmdline.includes('WebKitWebProcess'),
    async open() {
      const capabilities = {
        alwaysMatch: {
          'webkitgtk:browserOptions': {
            binary: '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
            args: ['--automation'],
          },
        },
      }
      const { sessionId } = (await call('POST', '/session', { capabilities })) as { sessionId: string }
      sessions.push(sessionId)
      await call('POST', `/session/${sessionId}/window/rect`, { width: 1120, height: 760 }).catch(() => {})
      await call('POST', `/session/${sessionId}/timeouts`, { script: GIVE_UP_MS + 10_000 })
      return {
        goto: async (url) => void (await call('POST', `/session/${sessionId}/url`, { url })),
        run: async <T>(body: string) =>
          (await call('POST', `/session/${sessionId}/execute/sync`, {
            script: `return (async () => { ${body} })()`,
            args: [],
          })) as T,
        close: async () => {
          await call('DELETE', `/session/${sessionId}`).catch(() => {})
          sessions.splice(sessions.indexOf(sessionId), 1)
        },
      }
    },
    async close() {
      for (const id of sessions.splice(0)) await call('DELETE', `/session/${id}`).catch(() => {})
      driver.kill()
    },
  }
}

/** Waits until the script gives something other than null, polling; null after `timeoutMs`. */
export async function poll<T>(tab: Tab, body: string, timeoutMs: number): Promise<T | null> {
  const end = Date.now() + timeoutMs
  while (Date.now() < end) {
    const value = await tab.run<T | null>(body)
    if (value !== null) return value
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
  return null
}

// Installed in the page: the time of every timer tick and animation frame.
export const HEARTBEAT = `
  window.beats = []
  setInterval(() => window.beats.push(performance.now()), 10)
  const frame = () => { window.beats.push(performance.now()); requestAnimationFrame(frame) }
  requestAnimationFrame(frame)
  return null`

export async function openImportDialog(tab: Tab, url: string, classId: number): Promise<void> {
  // A fresh page for each file: nothing of the last one's reading stays in the figures.
  await tab.goto('about:blank')
  await tab.goto(`${url}#/class/${classId}`)
  const ready = await poll<boolean>(
    tab,
    `if (!document.querySelector('[data-page="ClassDetailPage"] :is([data-student-row], [data-empty-roster])')) return null
     const open = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Excel 导入'))
     open.click()
     return true`,
    30_000,
  )
  if (!ready) throw new Error('the class page did not open')
  if (!(await poll<boolean>(tab, `return document.querySelector('[role="dialog"]') ? true : null`, 10_000))) {
    throw new Error('the import dialog did not open')
  }
}

function webProcessBytes(engine: Engine): number {
  return descendants()
    .filter((d) => engine.isWebProcess(d.cmdline))
    .reduce((sum, d) => sum + rssBytes(d.pid), 0)
}

interface Figures {
  file: string
  size: number
  copied?: number
  message: string
  shownMs: number
  longestStallMs: number
  peakRendererBytes: number
  baselineRendererBytes: number
}

/** Chooses the file in the open import dialog and measures until its answer shows. */
async function chooseAndMeasure(engine: Engine, tab: Tab, hostUrl: string, path: string): Promise<Omit<Figures, 'file' | 'size'>> {
  await tab.run(HEARTBEAT)
  await new Promise((resolve) => setTimeout(resolve, 300))
  const baseline = webProcessBytes(engine)
  const stop = sampleWebProcesses(engine.isWebProcess)
  await queueDialogAnswers(hostUrl, [path])
  const chosenAt = await tab.run<number>(
    `const choose = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.includes('选择 Excel 文件'))
     choose.click()
     return performance.now()`,
  )
  // The answer for this choice: the file name shows first, and the last answer is cleared with it.
  const name = path.slice(path.lastIndexOf('/') + 1)
  const shown = await poll<{ text: string; at: number }>(
    tab,
    `if (document.querySelector('[role="dialog"] [data-file-name]')?.textContent !== ${JSON.stringify(`已选择：${name}`)}) return null
     if ([...document.querySelectorAll('[role="dialog"] button')].some((b) => b.textContent.includes('读取中'))) return null
     const box = document.querySelector('[role="dialog"] [role="alert"]')
     const preview = document.querySelector('[role="dialog"] [data-preview] p')
     const text = box?.textContent?.trim() || preview?.textContent?.trim()
     return text ? { text, at: performance.now() } : null`,
    GIVE_UP_MS,
  )
  await new Promise((resolve) => setTimeout(resolve, 200))
  const peak = stop()
  const longestStallMs = await tab.run<number>(
    `const beats = window.beats.filter((t) => t >= ${chosenAt}).sort((a, b) => a - b)
     let longest = 0
     for (let i = 1; i < beats.length; i++) longest = Math.max(longest, beats[i] - beats[i - 1])
     return longest`,
  )
  return {
    message: shown?.text ?? `(nothing after ${GIVE_UP_MS / 1000} s)`,
    shownMs: shown ? shown.at - chosenAt : Number.NaN,
    longestStallMs,
    peakRendererBytes: peak,
    baselineRendererBytes: baseline,
  }
}

/** Zips that make the library copy ever more of the file, real writers' layouts among them. */
function copySeries(): [string, () => Uint8Array][] {
  const parts = [0, 100, 300, 450, 650, 1000, 2000, 4000].map(
    (count): [string, () => Uint8Array] => [
      `${count} empty deflated parts before 9 MiB of stored pictures.xlsx`,
      () => deflatedPartsBeforePictures(count, 9 * MiB),
    ],
  )
  return [
    ['real roster, 70 lines.xlsx', () => readFileSync('page/exchange/fixtures/seventy-lines.xlsx')],
    ['70 lines and 70 photo sheets, XlsxWriter 3.0.2.xlsx', () => photoRoster('XlsxWriter')],
    ['70 lines and 70 photo sheets, openpyxl 3.0.9.xlsx', () => photoRoster('openpyxl')],
    ['70 lines and 70 photo sheets, LibreOffice 7.4.xlsx', () => photoRoster('LibreOffice')],
    ...parts,
  ]
}

export async function main(argv: string[] = []): Promise<void> {
  const webkit = argv.includes('--engine=webkit')
  const copies = argv.includes('--copies')
  const scratch = mkdtempSync(join(tmpdir(), 'sedorin-bombs-'))
  const host = await startTestHost()
  const engine = webkit ? await webkitEngine() : await chromiumEngine()
  try {
    const files: [string, () => Uint8Array][] = copies ? copySeries() : [
      ['real roster, 70 lines.xlsx', () => readFileSync('page/exchange/fixtures/seventy-lines.xlsx')],
      ['inflates to 1.5 GiB.xlsx', () => inflationBomb(1536 * MiB)],
      ['5,000,000 identical lines.xlsx', () => repeatedLines(['2024001', '张三', '男'], 5_000_000)],
      ['1,000,000 rejected lines.xlsx', () => repeatedLines(['2024001', '张三', '未知'], 1_000_000)],
      ['one cell of 300 MiB.xlsx', () => longCell(300 * MiB)],
      ['5,000,000 shared strings.xlsx', () => manySharedStrings(5_000_000)],
      ['looping sector chain.xls', () => xlsWithLoopingChain()],
      ['directory entries naming each other.xls', () => xlsWithDirectoryCycle()],
      ['64 MiB sheet listed as stored.xlsx', () => centralMethodBomb(64 * MiB, 0)],
      ['1 GiB sheet listed with method 99.xlsx', () => centralMethodBomb(1024 * MiB, 99)],
      ['eight unreferenced parts of 1 GiB.xlsx', () => unreferencedParts(8, 1024 * MiB)],
      ['second end record hiding a 1 GiB part.xlsx', () => hiddenEndRecord(1024 * MiB)],
      ['4-byte ZIP64 field of 1.5 GiB in the central header.xlsx', () => shortZip64Field('central', 1536 * MiB)],
      ['4-byte ZIP64 field of 1.5 GiB in the own header, sizes after the data.xlsx', () => shortZip64Field('local', 1536 * MiB)],
      ['300 central entries sharing one local header.xlsx', () => sharedLocalHeader(300, 9.25 * MiB)],
      ['4,000 empty deflated parts before 9 MiB of stored pictures.xlsx', () => deflatedPartsBeforePictures(4000, 9 * MiB)],
      ['70 lines and 70 photo sheets, XlsxWriter 3.0.2.xlsx', () => photoRoster('XlsxWriter')],
      ['70 lines and 70 photo sheets, openpyxl 3.0.9.xlsx', () => photoRoster('openpyxl')],
      ['70 lines and 70 photo sheets, LibreOffice 7.4.xlsx', () => photoRoster('LibreOffice')],
      ['70 lines zipped again by bsdtar with ZIP64.xlsx', () => readFileSync('page/exchange/fixtures/bsdtar-zip64.xlsx')],
      ['a link over every cell of the sheet.xlsx', () => linkedRoster(['A1:XFD1048576'])],
      ['a link over 65,536 rows and columns.xls', () => xlsWithLink(3, 65535, 65535)],
      ['OpenDocument, 2000 rows of 16384 cells.xlsx', () => openDocumentSheet(2000, 16384)],
      ['a cell at row 1,000,000,000.xlsx', () => rosterWithCellAt('A1000000000')],
      ['real roster again, 70 lines.xls', () => readFileSync('page/exchange/fixtures/seventy-lines.xls')],
    ]
    const sameDialog: [string, () => Uint8Array][] = [
      ['eight unreferenced parts of 1 GiB.xlsx', () => unreferencedParts(8, 1024 * MiB)],
      ['the same, tried again.xlsx', () => unreferencedParts(8, 1024 * MiB)],
      ['OpenDocument, 2000 rows of 16384 cells.xlsx', () => openDocumentSheet(2000, 16384)],
      ['real roster, 70 lines.xlsx', () => readFileSync('page/exchange/fixtures/seventy-lines.xlsx')],
    ]
    const results: Figures[] = []
    const tab = await engine.open()
    await tab.goto(host.url)
    await poll(tab, `return document.querySelector('[data-page="HomePage"] :is([data-empty-state], [data-class-card])') ? true : null`, 30_000)
    const sql = (command: string, query: string) =>
      tab.run<{ id: number }[]>(
        `const r = await fetch('/ipc/' + encodeURIComponent('plugin:sql|${command}'), { method: 'POST',
           headers: { 'Content-Type': 'application/json' },
           body: JSON.stringify({ db: 'sqlite:seating.db', query: ${JSON.stringify(query)}, values: [] }) })
         if (!r.ok) throw new Error(await r.text())
         return r.json()`,
      )
    await sql('execute', "INSERT INTO classes (name, row_count, col_count) VALUES ('基准班', 8, 9)")
    const [{ id }] = await sql('select', 'SELECT MAX(id) AS id FROM classes')

    for (const [name, build] of files) {
      const bytes = build()
      const path = join(scratch, name)
      writeFileSync(path, bytes)
      await openImportDialog(tab, host.url, id)
      const copied = bytes[0] === 0x50 ? copiedByLibrary(bytes) : undefined
      results.push({ file: name, size: bytes.length, copied, ...(await chooseAndMeasure(engine, tab, host.url, path)) })
      rmSync(path)
    }

    // Tried again in the same dialog, then a real roster: what a read that was ended leaves behind
    // shows in the memory held when the next file is chosen.
    const again: Figures[] = []
    await openImportDialog(tab, host.url, id)
    for (const [name, build] of copies ? [] : sameDialog) {
      const bytes = build()
      const path = join(scratch, name)
      writeFileSync(path, bytes)
      again.push({ file: name, size: bytes.length, ...(await chooseAndMeasure(engine, tab, host.url, path)) })
      rmSync(path)
    }
    await new Promise((resolve) => setTimeout(resolve, 2000))
    const heldAtEnd = webProcessBytes(engine)
    await tab.close()

    const mib = (n: number) => `${(n / MiB).toFixed(1)} MiB`
    console.log(`${engine.name} on the test host; memory: resident, summed over the web processes`)
    console.log()
    for (const r of results) {
      console.log(`${r.file}  (${mib(r.size)} on disk)`)
      if (r.copied !== undefined) console.log(`  library copies     ${(r.copied / 1024 / MiB).toFixed(2)} GiB to inflate its parts`)
      console.log(`  shown after        ${r.shownMs.toFixed(0)} ms: ${r.message}`)
      console.log(`  longest stall      ${r.longestStallMs.toFixed(0)} ms (timer and frame gaps while reading)`)
      console.log(`  web processes      peak ${mib(r.peakRendererBytes)} (before the choice ${mib(r.baselineRendererBytes)})`)
    }
    if (copies) return
    console.log()
    console.log('One after another in one dialog (held: the web processes when the file was chosen)')
    for (const r of again) {
      console.log(`${r.file}  (${mib(r.size)} on disk)`)
      console.log(`  shown after        ${r.shownMs.toFixed(0)} ms: ${r.message}`)
      console.log(`  longest stall      ${r.longestStallMs.toFixed(0)} ms`)
      console.log(`  web processes      held ${mib(r.baselineRendererBytes)}, peak ${mib(r.peakRendererBytes)}`)
    }
    console.log(`2 s after the last answer the web processes hold ${mib(heldAtEnd)}`)
  } finally {
    await engine.close()
    await host.stop()
    rmSync(scratch, { recursive: true, force: true })
  }
}
