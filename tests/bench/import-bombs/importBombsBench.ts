// Chooses hostile roster files in "Excel 导入" (Chromium on the test host, through the real plugins)
// and prints, for each, what the teacher saw and what it cost: the message shown, the time until it
// showed, the longest stretch in which the page did not run its timers or draw a frame, and the peak
// memory of the browser's renderer processes (where the page and its workers run) while it was read.
// Run with `npm run bench:import-bombs` (it builds the page first; SEDORIN_TESTHOST names the test host).

import { readdirSync, readFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import type { Page } from 'playwright-core'
import { launchBrowser, queueDialogAnswers, sqlOnPage, startTestHost } from '../../e2e/browser'
import {
  inflationBomb,
  longCell,
  manySharedStrings,
  repeatedLines,
  xlsWithDirectoryCycle,
  xlsWithLoopingChain,
} from '../../../page/exchange/fixtures/bombs'

const MiB = 1 << 20
const GIVE_UP_MS = 60_000

/** The processes started below this one, with their command lines. */
function descendants(): { pid: number; cmdline: string }[] {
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

function rssBytes(pid: number): number {
  try {
    const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))
    return match ? Number(match[1]) * 1024 : 0
  } catch {
    return 0
  }
}

/** Samples the renderer processes' resident memory every 20 ms until stopped; gives the peak sum. */
function sampleRenderers(): () => number {
  let peak = 0
  let renderers = descendants().filter((p) => p.cmdline.includes('--type=renderer'))
  let rounds = 0
  const timer = setInterval(() => {
    if (++rounds % 25 === 0) renderers = descendants().filter((p) => p.cmdline.includes('--type=renderer'))
    peak = Math.max(peak, renderers.reduce((sum, p) => sum + rssBytes(p.pid), 0))
  }, 20)
  return () => {
    clearInterval(timer)
    return peak
  }
}

/** Installed in the page: the time of every timer tick and animation frame. */
function heartbeat(): void {
  const w = window as unknown as { beats: number[] }
  w.beats = []
  setInterval(() => w.beats.push(performance.now()), 10)
  const frame = () => {
    w.beats.push(performance.now())
    requestAnimationFrame(frame)
  }
  requestAnimationFrame(frame)
}

async function openImportDialog(p: Page, url: string, classId: number): Promise<void> {
  await p.goto(`${url}#/class/${classId}`)
  await p.waitForSelector('[data-page="ClassDetailPage"] :is([data-student-row], [data-empty-roster])')
  await p.getByRole('button', { name: 'Excel 导入' }).click()
  await p.locator('[role="dialog"]').waitFor()
}

interface Figures {
  file: string
  size: number
  message: string
  shownMs: number
  longestStallMs: number
  peakRendererBytes: number
  baselineRendererBytes: number
}

export async function main(): Promise<void> {
  const scratch = mkdtempSync(join(tmpdir(), 'sedorin-bombs-'))
  const host = await startTestHost()
  const session = await launchBrowser()
  try {
    const files: [string, () => Uint8Array][] = [
      ['real roster, 70 lines.xlsx', () => readFileSync('page/exchange/fixtures/seventy-lines.xlsx')],
      ['inflates to 1.5 GiB.xlsx', () => inflationBomb(1536 * MiB)],
      ['5,000,000 identical lines.xlsx', () => repeatedLines(['2024001', '张三', '男'], 5_000_000)],
      ['1,000,000 rejected lines.xlsx', () => repeatedLines(['2024001', '张三', '未知'], 1_000_000)],
      ['one cell of 300 MiB.xlsx', () => longCell(300 * MiB)],
      ['5,000,000 shared strings.xlsx', () => manySharedStrings(5_000_000)],
      ['looping sector chain.xls', () => xlsWithLoopingChain()],
      ['directory entries naming each other.xls', () => xlsWithDirectoryCycle()],
      ['real roster again, 70 lines.xls', () => readFileSync('page/exchange/fixtures/seventy-lines.xls')],
    ]
    const results: Figures[] = []
    const setup = await session.browser.newPage()
    await setup.goto(host.url)
    await setup.waitForSelector('[data-page="HomePage"] :is([data-empty-state], [data-class-card])')
    await sqlOnPage(setup, 'execute', "INSERT INTO classes (name, row_count, col_count) VALUES ('基准班', 8, 9)", [])
    const [{ id }] = (await sqlOnPage(setup, 'select', 'SELECT MAX(id) AS id FROM classes', [])) as [{ id: number }]
    await setup.close()

    for (const [name, build] of files) {
      const bytes = build()
      const path = join(scratch, name)
      writeFileSync(path, bytes)
      const p = await session.browser.newPage({ viewport: { width: 1120, height: 760 } })
      await openImportDialog(p, host.url, id)
      await p.evaluate(heartbeat)
      await p.waitForTimeout(300)
      const baseline = descendants()
        .filter((d) => d.cmdline.includes('--type=renderer'))
        .reduce((sum, d) => sum + rssBytes(d.pid), 0)
      const stop = sampleRenderers()
      await queueDialogAnswers(host.url, [path])
      const chosenAt = await p.evaluate(() => {
        document.querySelector<HTMLButtonElement>('[role="dialog"] button.btn-secondary')!.click()
        return performance.now()
      })
      const outcome = p.waitForFunction(
        () => {
          const box = document.querySelector('[role="dialog"] [role="alert"]')
          const preview = document.querySelector('[role="dialog"] [data-preview] p')
          const text = box?.textContent?.trim() || preview?.textContent?.trim()
          return text ? { text, at: performance.now() } : null
        },
        undefined,
        { timeout: GIVE_UP_MS, polling: 50 },
      )
      let message = `(nothing after ${GIVE_UP_MS / 1000} s)`
      let shownMs = Number.NaN
      try {
        const value = (await (await outcome).jsonValue()) as { text: string; at: number }
        message = value.text
        shownMs = value.at - chosenAt
      } catch {}
      await p.waitForTimeout(200)
      const peak = stop()
      const longestStallMs = await p.evaluate((from) => {
        const beats = (window as unknown as { beats: number[] }).beats.filter((t) => t >= from).sort((a, b) => a - b)
        let longest = 0
        for (let i = 1; i < beats.length; i++) longest = Math.max(longest, beats[i]! - beats[i - 1]!)
        return longest
      }, chosenAt)
      results.push({
        file: name,
        size: bytes.length,
        message,
        shownMs,
        longestStallMs,
        peakRendererBytes: peak,
        baselineRendererBytes: baseline,
      })
      await p.close()
      rmSync(path)
    }

    const mib = (n: number) => `${(n / MiB).toFixed(1)} MiB`
    console.log('Chromium (headless) on the test host; memory: resident, summed over the renderer processes')
    console.log()
    for (const r of results) {
      console.log(`${r.file}  (${mib(r.size)} on disk)`)
      console.log(`  shown after        ${r.shownMs.toFixed(0)} ms: ${r.message}`)
      console.log(`  longest stall      ${r.longestStallMs.toFixed(0)} ms (timer and frame gaps while reading)`)
      console.log(`  renderer memory    peak ${mib(r.peakRendererBytes)} (before the choice ${mib(r.baselineRendererBytes)})`)
    }
  } finally {
    await session.close()
    await host.stop()
    rmSync(scratch, { recursive: true, force: true })
  }
}
