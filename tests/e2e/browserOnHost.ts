import type { Browser, Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll } from 'vitest'
import { launchBrowser, startTestHost } from './browser'

type TestHost = Awaited<ReturnType<typeof startTestHost>>
type PageOptions = Parameters<Browser['newPage']>[0]

export interface BrowserOnHost {
  /** The test host with a fresh data folder; there from the file's first hook on. */
  readonly host: TestHost
  readonly browser: Browser
  /** A fresh page (1120 × 760 unless other options are given), closed after the test that opened it. */
  newPage(options?: PageOptions): Promise<Page>
}

/**
 * One test host and one headless browser for the test file that calls this at its top: started before
 * its tests, stopped after them. Hooks the file adds itself run after these start and before they stop.
 */
export function useBrowserOnHost(): BrowserOnHost {
  let host: TestHost | undefined
  let session: Awaited<ReturnType<typeof launchBrowser>> | undefined
  const pages: Page[] = []

  beforeAll(async () => {
    host = await startTestHost()
    session = await launchBrowser()
  })
  afterEach(async () => {
    await Promise.all(pages.splice(0).map((page) => page.close()))
  })
  afterAll(async () => {
    await session?.close()
    await host?.stop()
  })

  const started = <T>(value: T | undefined): T => {
    if (value === undefined) throw new Error('the test host and browser start in beforeAll')
    return value
  }
  return {
    get host() {
      return started(host)
    },
    get browser() {
      return started(session).browser
    },
    async newPage(options = { viewport: { width: 1120, height: 760 } }) {
      const page = await started(session).browser.newPage(options)
      pages.push(page)
      return page
    },
  }
}
