import { spawn, type ChildProcess } from 'node:child_process'
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium, type Browser } from 'playwright-core'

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

/** Starts a server process that prints its address as http://127.0.0.1:PORT/ and waits for it. */
export async function startServer(command: string, args: string[]): Promise<{ url: string; stop: () => void }> {
  const child: ChildProcess = spawn(command, args, { stdio: ['ignore', 'pipe', 'inherit'] })
  const url = await new Promise<string>((resolve, reject) => {
    let seen = ''
    const timer = setTimeout(() => reject(new Error(`server did not start: ${seen}`)), 20_000)
    child.stdout?.on('data', (chunk: Buffer) => {
      seen += chunk.toString()
      const match = /http:\/\/127\.0\.0\.1:\d+\//.exec(seen)
      if (match) {
        clearTimeout(timer)
        resolve(match[0])
      }
    })
    child.on('exit', (code) => reject(new Error(`server exited with ${code}: ${seen}`)))
  })
  return { url, stop: () => child.kill('SIGTERM') }
}

/** The built page on a static server (dist/ must exist). */
export function startPageServer() {
  return startServer(process.execPath, ['scripts/serve.mjs', '0'])
}

/**
 * The test host (build/sedorin-testhost, or $SEDORIN_TESTHOST) serving dist/ with the real plugins, on a
 * free port. Without `dataDir` it gets a fresh temporary data folder, which `stop` removes again.
 */
export async function startTestHost(
  dataDir?: string,
): Promise<{ url: string; dataDir: string; stop: () => Promise<void> }> {
  const folder = dataDir ?? mkdtempSync(join(tmpdir(), 'sedorin-data-'))
  const program = process.env.SEDORIN_TESTHOST ?? 'build/sedorin-testhost'
  const child: ChildProcess = spawn(program, ['--dist', 'dist', '--data-dir', folder], {
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  const exited = new Promise<void>((done) => child.once('exit', () => done()))
  const url = await new Promise<string>((resolve, reject) => {
    let seen = ''
    const timer = setTimeout(() => reject(new Error(`test host did not start: ${seen}`)), 20_000)
    child.stdout?.on('data', (chunk: Buffer) => {
      seen += chunk.toString()
      const match = /http:\/\/127\.0\.0\.1:\d+\//.exec(seen)
      if (match) {
        clearTimeout(timer)
        resolve(match[0])
      }
    })
    child.once('error', (error) => {
      clearTimeout(timer)
      reject(error)
    })
    child.once('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`test host exited with ${code}: ${seen}`))
    })
  }).catch((error: unknown) => {
    if (dataDir === undefined) rmSync(folder, { recursive: true, force: true })
    throw error
  })
  return {
    url,
    dataDir: folder,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM')
      const killer = setTimeout(() => child.kill('SIGKILL'), 5_000)
      await exited
      clearTimeout(killer)
      if (dataDir === undefined) rmSync(folder, { recursive: true, force: true })
    },
  }
}
