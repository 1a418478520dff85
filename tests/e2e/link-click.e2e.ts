import { readFileSync } from 'node:fs'
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser } from './browser'

// The opener's link-click script as the program installs it into every page of its window.
const script = readFileSync(new URL('../../platform/plugins/opener/link_click.js', import.meta.url), 'utf8')

const ORIGIN = 'http://sedorin.test'
const PAGE = `<!doctype html><html><body>
<a id="https-blank" href="https://example.com/guide" target="_blank">guide</a>
<a id="file-blank" href="file:///etc/hosts" target="_blank">file</a>
<a id="mailto" href="mailto:teacher@example.com">mail</a>
<a id="http-plain" href="http://example.com/">plain</a>
<a id="tel-blank" href="tel:+861012345678" target="_blank"><span id="inside">call</span></a>
<a id="prevented" href="https://example.com/prevented" target="_blank">prevented</a>
<a id="no-href" target="_blank">no address</a>
<shadow-link id="shadow"></shadow-link>
<script>
  customElements.define('shadow-link', class extends HTMLElement {
    connectedCallback() {
      this.attachShadow({ mode: 'open' }).innerHTML =
        '<a href="https://example.com/shadow" target="_blank"><b>shadow</b></a>'
    }
  })
  document.getElementById('prevented').addEventListener('click', (e) => e.preventDefault())
  // Runs after the link-click script's listener: records what it decided, then keeps the page here.
  window.addEventListener('click', (e) => {
    window.__prevented = e.defaultPrevented
    e.preventDefault()
  })
</script>
</body></html>`

interface Case {
  name: string
  selector: string
  modifiers?: ('Alt' | 'Control' | 'Meta' | 'Shift')[]
  button?: 'left' | 'middle'
  /** Dispatch a synthetic click with this button instead of clicking with the mouse. */
  syntheticButton?: number
  handedOver: string | null
  /** What the page's own later click listener saw: null when no click event reached it at all. */
  prevented?: boolean | null
}

const cases: Case[] = [
  {
    name: 'a _blank https link goes to open_url',
    selector: '#https-blank',
    handedOver: 'https://example.com/guide',
  },
  { name: 'Meta-click is left alone', selector: '#https-blank', modifiers: ['Meta'], handedOver: null },
  { name: 'Alt-click is left alone', selector: '#https-blank', modifiers: ['Alt'], handedOver: null },
  {
    name: 'a middle click is left alone',
    selector: '#https-blank',
    button: 'middle',
    handedOver: null,
    prevented: null,
  },
  { name: 'a _blank file: link is left alone', selector: '#file-blank', handedOver: null },
  {
    name: 'Ctrl-click on a mailto: link without target goes to open_url',
    selector: '#mailto',
    modifiers: ['Control'],
    handedOver: 'mailto:teacher@example.com',
  },
  {
    name: 'Shift-click on an http link goes to open_url',
    selector: '#http-plain',
    modifiers: ['Shift'],
    handedOver: 'http://example.com/',
  },
  { name: 'a click inside the link counts for the link', selector: '#inside', handedOver: 'tel:+861012345678' },
  { name: 'a link inside a shadow root is found', selector: '#shadow b', handedOver: 'https://example.com/shadow' },
  {
    // Chromium sends no click event for a real middle click; a synthetic one still reaches the script.
    name: 'a click event of another button than the primary one is left alone',
    selector: '#https-blank',
    syntheticButton: 1,
    handedOver: null,
  },
  // Without an address the link would otherwise resolve to the page's own http: address.
  { name: 'a _blank link without an address is left alone', selector: '#no-href', handedOver: null },
  {
    name: 'a click the page already prevented is left alone',
    selector: '#prevented',
    handedOver: null,
    prevented: true,
  },
]

let session: Awaited<ReturnType<typeof launchBrowser>>
let browser: Browser
let page: Page
const calls: { command: string; body: unknown }[] = []
const popups: string[] = []

beforeAll(async () => {
  session = await launchBrowser()
  browser = session.browser
  page = await browser.newPage()
  await page.addInitScript(script)
  await page.route('**/*', async (route) => {
    const url = new URL(route.request().url())
    if (url.origin !== ORIGIN) return route.abort()
    if (url.pathname.startsWith('/ipc/')) {
      calls.push({
        command: decodeURIComponent(url.pathname.slice('/ipc/'.length)),
        body: route.request().postDataJSON(),
      })
      return route.fulfill({ status: 200, contentType: 'application/json', body: 'null' })
    }
    return route.fulfill({ status: 200, contentType: 'text/html', body: PAGE })
  })
  page.on('popup', (popup) => popups.push(popup.url()))
  await page.goto(`${ORIGIN}/`)
})

afterAll(async () => {
  await session?.close()
})

describe('link-click script', () => {
  test.each(cases)('$name', async (c) => {
    const { selector, modifiers, button, syntheticButton, handedOver, prevented: expected } = c
    calls.length = 0
    popups.length = 0
    await page.evaluate(() => {
      ;(window as unknown as { __prevented: boolean | null }).__prevented = null
    })
    if (syntheticButton === undefined) {
      await page.click(selector, { modifiers, button })
    } else {
      await page.dispatchEvent(selector, 'click', { button: syntheticButton, bubbles: true, cancelable: true })
    }
    // The call is sent without waiting for it; give it the time a fetch needs to reach the route.
    await page.waitForTimeout(200)
    const prevented = await page.evaluate(() => (window as unknown as { __prevented: boolean | null }).__prevented)
    if (handedOver === null) {
      expect(calls).toEqual([])
      expect(prevented).toBe(expected === undefined ? false : expected)
    } else {
      expect(calls).toEqual([{ command: 'plugin:opener|open_url', body: { url: handedOver } }])
      expect(prevented).toBe(true)
    }
    expect(popups).toEqual([])
    expect(page.url()).toBe(`${ORIGIN}/`)
  })
})
