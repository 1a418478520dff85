import { mkdirSync, mkdtempSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, inject, vi } from 'vitest'
import { closeDb } from '../../page/foundation/db'
import { startServerProcess } from '../serverProcess'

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
  const server = await startServerProcess(inject('testhost'), ['--dist', dist, '--data-dir', dataDir, '--port', '0'])
  return { url: server.url, dataDir, stop: server.stop }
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
