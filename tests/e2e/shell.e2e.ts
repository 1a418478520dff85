import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, screenshotPath, startPageServer } from './browser'

let server: Awaited<ReturnType<typeof startPageServer>>
let session: Awaited<ReturnType<typeof launchBrowser>>
let browser: Browser

beforeAll(async () => {
  server = await startPageServer()
  session = await launchBrowser()
  browser = session.browser
})

afterAll(async () => {
  await session?.close()
  await server?.stop()
})

async function open(hash: string, width = 1120, height = 760): Promise<Page> {
  const page = await browser.newPage({ viewport: { width, height } })
  await page.goto(`${server.url}index.html${hash}`)
  await page.waitForSelector('aside nav button')
  return page
}

async function activeLabels(page: Page): Promise<string[]> {
  return page.$$eval('aside nav button[aria-current="page"]', (els) => els.map((e) => e.textContent?.trim() ?? ''))
}

describe('application shell', () => {
  test('without a hash the home page shows with 首页 active', async () => {
    const page = await open('')
    expect(await activeLabels(page)).toEqual(['首页'])
    expect(await page.$$eval('aside nav button', (els) => els.map((e) => e.textContent?.trim()))).toEqual([
      '首页',
      '记录',
      '设置',
    ])
    await expect(page.locator('main [data-page="HomePage"]').count()).resolves.toBe(1)
    expect(await page.title()).toBe('Sedorin')
    expect(await page.getAttribute('html', 'lang')).toBe('zh-CN')
    await page.screenshot({ path: screenshotPath('shell-home') })
    await page.close()
  })

  test('#/records shows 记录 active; side bar clicks navigate by name', async () => {
    const page = await open('#/records')
    expect(await activeLabels(page)).toEqual(['记录'])
    await expect(page.locator('main [data-page="RecordsPage"]').count()).resolves.toBe(1)
    await page.click('aside nav button:has-text("设置")')
    await page.waitForSelector('main [data-page="SettingsPage"]')
    expect(page.url()).toMatch(/#\/settings$/)
    expect(await activeLabels(page)).toEqual(['设置'])
    await page.close()
  })

  test('an unknown route shows the side bar, no active item and an empty main area', async () => {
    const errors: string[] = []
    const page = await browser.newPage()
    page.on('console', (m) => errors.push(m.text()))
    await page.goto(`${server.url}#/missing`)
    await page.waitForSelector('aside nav button')
    expect(await activeLabels(page)).toEqual([])
    expect(await page.$eval('main', (m) => m.children.length)).toBe(0)
    expect(errors).toEqual([])
    await page.close()
  })

  test('the class page highlights no item', async () => {
    const page = await open('#/class/3?recordId=5')
    expect(await activeLabels(page)).toEqual([])
    await page.close()
  })

  test('a narrow window keeps the side bar at 13rem', async () => {
    const page = await open('', 400, 600)
    const width = await page.$eval('aside', (a) => a.getBoundingClientRect().width)
    expect(width).toBe(13 * 16)
    await page.close()
  })
})
