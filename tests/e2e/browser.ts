import { spawn, type ChildProcess } from 'node:child_process'
import { mkdirSync } from 'node:fs'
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
