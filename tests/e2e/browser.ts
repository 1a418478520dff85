import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium, type Browser, type Page } from 'playwright-core'
import { startServerProcess, type ServerProcess } from '../serverProcess'

export const OUTPUT_DIR = join(process.cwd(), 'test-output')

/** Debian's Chromium, headless, kept off the closed network; Playwright gives it a fresh profile. */
export async function launchBrowser(): Promise<{ browser: Browser; close: () => Promise<void> }> {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  })
  return {
    browser,
    close: () => browser.close(),
  }
}

export function screenshotPath(name: string): string {
  mkdirSync(OUTPUT_DIR, { recursive: true })
  return join(OUTPUT_DIR, `${name}.png`)
}

/** The built page on a static server (dist/ must exist). */
export function startPageServer(): Promise<ServerProcess> {
  return startServerProcess(process.execPath, ['scripts/serve.mjs', '0'])
}

/**
 * The test host (build/sedorin-testhost, or $SEDORIN_TESTHOST) serving dist/ with the real plugins, on a
 * free port. Without `dataDir` it gets a fresh temporary data folder, which `stop` removes again.
 */
export async function startTestHost(
  dataDir?: string,
): Promise<{ url: string; dataDir: string; stop: () => Promise<void> }> {
  const folder = dataDir ?? mkdtempSync(join(tmpdir(), 'sedorin-data-'))
  const removeFolder = () => {
    if (dataDir === undefined) rmSync(folder, { recursive: true, force: true })
  }
  const program = process.env.SEDORIN_TESTHOST ?? 'build/sedorin-testhost'
  const server = await startServerProcess(program, ['--dist', 'dist', '--data-dir', folder]).catch(
    (error: unknown) => {
      removeFolder()
      throw error
    },
  )
  return {
    url: server.url,
    dataDir: folder,
    async stop() {
      await server.stop()
      removeFolder()
    },
  }
}

/** Runs a statement through the page's own IPC bridge, on the same connection the page uses. */
export async function sqlOnPage(
  page: Page,
  command: 'select' | 'execute',
  query: string,
  values: unknown[] = [],
): Promise<unknown> {
  return page.evaluate(
    async ({ command, query, values }) => {
      const res = await fetch(`/ipc/${encodeURIComponent(`plugin:sql|${command}`)}`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ db: 'sqlite:seating.db', query, values }),
      })
      const body = (res.headers.get('content-type') ?? '').includes('json') ? await res.json() : await res.text()
      if (!res.ok) throw new Error(String(body))
      return body
    },
    { command, query, values },
  )
}

export type Row = Record<string, unknown>

export const select = (page: Page, query: string, values: unknown[] = []) =>
  sqlOnPage(page, 'select', query, values) as Promise<Row[]>

export const execute = (page: Page, query: string, values: unknown[] = []) => sqlOnPage(page, 'execute', query, values)

export { openedOnHost, queueDialogAnswers } from '../testEndpoints'
