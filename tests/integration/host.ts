import { spawn, type ChildProcess } from 'node:child_process'
import { mkdirSync, mkdtempSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, inject, vi } from 'vitest'
import { closeDb } from '../../page/foundation/db'

export interface TestHost {
  url: string
  dataDir: string
  stop: () => Promise<void>
}

/** A fresh data folder for one host, inside this run's temporary folder. */
export function freshDataDir(): string {
  return mkdtempSync(join(inject('tempRoot'), 'data-'))
}

/** Starts the test host on a free port and waits for the address it prints when ready. */
export async function startTestHost(dataDir: string = freshDataDir()): Promise<TestHost> {
  mkdirSync(dataDir, { recursive: true })
  const dist = join(inject('tempRoot'), 'dist')
  const child: ChildProcess = spawn(inject('testhost'), ['--dist', dist, '--data-dir', dataDir, '--port', '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let output = ''
  child.stderr?.on('data', (chunk: Buffer) => (output += chunk.toString()))
  const exited = new Promise<void>((done) => child.once('exit', () => done()))
  const url = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`test host did not start: ${output}`)), 20_000)
    child.stdout?.on('data', (chunk: Buffer) => {
      output += chunk.toString()
      const match = /http:\/\/127\.0\.0\.1:\d+\//.exec(output)
      if (match) {
        clearTimeout(timer)
        resolve(match[0])
      }
    })
    child.once('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`test host exited with ${code}: ${output}`))
    })
    child.once('error', reject)
  })
  return {
    url,
    dataDir,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM')
      const killer = setTimeout(() => child.kill('SIGKILL'), 5_000)
      await exited
      clearTimeout(killer)
    },
  }
}

/**
 * Gives the calling test file its own host and database: the page's calls reach it because the
 * page picks its IPC address from its location, which the test points at the host.
 */
export function useTestHost(dataDir?: () => string): { readonly host: TestHost } {
  const holder = {} as { host: TestHost }
  beforeAll(async () => {
    holder.host = await startTestHost(dataDir?.())
    vi.stubGlobal('location', new URL(holder.host.url))
  })
  afterAll(async () => {
    await closeDb()
    await holder.host?.stop()
    vi.unstubAllGlobals()
  })
  return holder
}
