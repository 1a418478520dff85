import { readFileSync } from 'node:fs'
import { afterEach, describe, expect, test } from 'vitest'
import type { Page } from 'playwright-core'
import { sqlOnPage } from './browser'
import { useBrowserOnHost } from './browserOnHost'

// The theme in Chromium on the test host: which fonts draw the home page and which files that
// costs, the design tokens as the page reads them, and the reduced-motion and -transparency rules.

const env = useBrowserOnHost()
const requests: string[] = []

const fontUseScript = readFileSync('tests/smoke/font_use.js', 'utf8')

interface FontUse {
  shown: string
  byCharacters: string[]
  firstAvailable: string[]
  requested: string[]
  inlineUsed: number
}

afterEach(async () => {
  requests.length = 0
})

/** The home page of an empty database, once its fonts have loaded. */
async function openHome(): Promise<Page> {
  const page = await env.newPage()
  page.on('request', (request) => requests.push(request.url()))
  await page.addInitScript({ content: fontUseScript })
  await page.goto(env.host.url)
  await page.waitForSelector('[data-page="HomePage"] [data-empty-state]')
  await page.evaluate(() => document.fonts.ready.then(() => undefined))
  return page
}

/** The fonts Chromium drew the text of the first element matching `selector` with. */
async function drawnWith(p: Page, selector: string): Promise<{ family: string; custom: boolean }[]> {
  const cdp = await p.context().newCDPSession(p)
  await cdp.send('DOM.enable')
  await cdp.send('CSS.enable')
  const { root } = await cdp.send('DOM.getDocument', { depth: 0 })
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector })
  const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId })
  await cdp.detach()
  return fonts.map((font) => ({ family: font.familyName, custom: font.isCustomFont }))
}

/** Adds elements to the page to read computed styles from; the page's own stylesheet applies. */
async function addProbe(p: Page, html: string): Promise<void> {
  await p.evaluate((markup) => {
    const holder = document.createElement('div')
    holder.id = 'probe'
    holder.innerHTML = markup
    document.body.append(holder)
  }, html)
}

describe('web fonts', () => {
  test('the home page draws Chinese in Noto Sans SC and Latin in Nunito, fetching only the subsets it shows', async () => {
    const p = await openHome()
    const description = (await p.locator('[data-empty-state]').textContent()) ?? ''
    expect(description).toMatch(/[\u4e00-\u9fff]/)
    expect(
      await p.evaluate(
        (text) => ({
          check: document.fonts.check('500 16px "Noto Sans SC"', text),
          loaded: [...document.fonts].some((f) => f.family === 'Noto Sans SC' && f.weight === '500' && f.status === 'loaded'),
        }),
        description,
      ),
    ).toEqual({ check: true, loaded: true })

    for (const selector of ['h1', '[data-empty-state]', 'nav button']) {
      const fonts = await drawnWith(p, selector)
      expect(fonts.length, selector).toBeGreaterThan(0)
      for (const font of fonts) expect(font, selector).toMatchObject({ family: expect.stringMatching(/^Noto Sans SC/), custom: true })
    }
    // "Sedorin" beside the logo. (The files name their families with a style: "Nunito ExtraLight".)
    expect(await drawnWith(p, 'aside > div')).toEqual([{ family: expect.stringMatching(/^Nunito/), custom: true }])

    const use = await p.evaluate(() => (globalThis as unknown as { sedorinFontUse: () => FontUse }).sedorinFontUse())
    const origin = new URL(env.host.url).origin
    expect(requests.filter((url) => new URL(url).origin !== origin)).toEqual([])
    const fontRequests = [...new Set(requests.filter((url) => /\.woff2?$/.test(new URL(url).pathname)))].sort()
    expect(fontRequests).toEqual(use.requested)
    // Exactly the faces of the characters shown, plus the first family's face for each weight's
    // line metrics; woff2 everywhere.
    const needed = [...new Set([...use.byCharacters, ...use.firstAvailable])].filter((f) => f !== 'inline').sort()
    expect(fontRequests).toEqual(needed)
    expect(fontRequests.every((url) => url.endsWith('.woff2'))).toBe(true)
    expect(fontRequests.some((url) => /\/noto-sans-sc-\d+-500-normal-/.test(url))).toBe(true)
  })

  test('a character of an inline subset is drawn in Noto Sans SC without a request', async () => {
    const p = await openHome()
    const before = requests.length
    // U+1F1E9, a regional indicator letter, lies in a subset carried in the stylesheet itself.
    await addProbe(p, '<span id="inline-char">\u{1F1E9}</span>')
    await p.evaluate(() => document.fonts.ready.then(() => undefined))
    expect(await drawnWith(p, '#inline-char')).toEqual([{ family: expect.stringMatching(/^Noto Sans SC/), custom: true }])
    expect(requests.slice(before)).toEqual([])
  })

  test('a toast draws its Chinese in Noto Sans SC, not in the toast library\'s system fonts', async () => {
    const p = await openHome()
    await p.getByRole('button', { name: '新建班级' }).click()
    await p.getByLabel('班级名称').fill('字体班')
    await p.locator('[role="dialog"]').getByRole('button', { name: '创建' }).click()
    await p.getByText('班级创建成功').waitFor()
    await p.evaluate(() => document.fonts.ready.then(() => undefined))
    const fonts = await drawnWith(p, '[data-sonner-toast] [data-title]')
    expect(fonts.length).toBeGreaterThan(0)
    for (const font of fonts) expect(font).toMatchObject({ family: expect.stringMatching(/^Noto Sans SC/), custom: true })
    // The other tests here start from the empty home page.
    await sqlOnPage(p, 'execute', 'DELETE FROM classes')
  })

  test('a digit inside Chinese text is drawn in Nunito, the Chinese around it in Noto Sans SC', async () => {
    const p = await openHome()
    await addProbe(p, '<span id="mixed">三年级2班</span>')
    await p.evaluate(() => document.fonts.ready.then(() => undefined))
    const families = (await drawnWith(p, '#mixed')).map((font) => font.family.split(' ')[0])
    expect(families.sort()).toEqual(['Noto', 'Nunito'])
  })
})

// Each token against the value it stands for, both through the same property, so the browser's
// own serialisation compares them; the probe's parent carries values no token has, so an empty
// token (which falls back to inheriting) cannot pass.
const tokens: [token: string, property: string, value: string][] = [
  ['--color-app-bg', 'color', '#f8f8f0'],
  ['--color-sidebar', 'color', '#f7f3df'],
  ['--color-scrim', 'color', '#3d342859'],
  ['--color-accent', 'color', '#19c8b9'],
  ['--color-accent-hover', 'color', '#3dd4c6'],
  ['--color-accent-active', 'color', '#11a89b'],
  ['--color-destructive', 'color', '#e05a5a'],
  ['--color-destructive-hover', 'color', '#c94444'],
  ['--color-gender-male', 'color', '#19c8b9'],
  ['--color-gender-female', 'color', '#e05a5a'],
  ['--color-focus-yellow', 'color', '#fc0'],
  ['--color-focus-yellow-dark', 'color', '#e0b800'],
  ['--color-chalk-blue', 'color', '#19c8b9'],
  ['--color-chalk-orange', 'color', '#e59266'],
  ['--color-chalk-violet', 'color', '#b77dee'],
  ['--color-chalk-green', 'color', '#8ac68a'],
  ['--color-chalk-pink', 'color', '#f8a6b2'],
  ['--color-chalk-amber', 'color', '#f7cd67'],
  ['--color-neutral-50', 'color', '#faf8f2'],
  ['--color-neutral-100', 'color', '#f0e8d8'],
  ['--color-neutral-200', 'color', '#e8dcc8'],
  ['--color-neutral-300', 'color', '#d4c9b4'],
  ['--color-neutral-400', 'color', '#c4b89e'],
  ['--color-neutral-500', 'color', '#9f927d'],
  ['--color-neutral-600', 'color', '#8a7b66'],
  ['--color-neutral-700', 'color', '#725d42'],
  ['--color-neutral-800', 'color', '#725d42'],
  ['--color-neutral-900', 'color', '#794f27'],
  ['--color-red-50', 'color', 'oklch(97.1% .013 17.38)'],
  ['--color-red-200', 'color', 'oklch(88.5% .062 18.334)'],
  ['--color-red-500', 'color', 'oklch(63.7% .237 25.331)'],
  ['--color-red-600', 'color', 'oklch(57.7% .245 27.325)'],
  ['--color-red-700', 'color', 'oklch(50.5% .213 27.518)'],
  ['--color-amber-50', 'color', 'oklch(98.7% .022 95.277)'],
  ['--color-amber-600', 'color', 'oklch(66.6% .179 58.318)'],
  ['--color-amber-700', 'color', 'oklch(55.5% .163 48.998)'],
  ['--color-amber-800', 'color', 'oklch(47.3% .137 46.201)'],
  ['--color-emerald-600', 'color', 'oklch(59.6% .145 163.225)'],
  ['--color-teal-700', 'color', 'oklch(51.1% .096 186.391)'],
  ['--color-sky-700', 'color', 'oklch(50% .134 242.749)'],
  ['--color-violet-50', 'color', 'oklch(96.9% .016 293.756)'],
  ['--color-violet-400', 'color', 'oklch(70.2% .183 293.541)'],
  ['--color-violet-700', 'color', 'oklch(49.1% .27 292.581)'],
  ['--color-rose-700', 'color', 'oklch(51.4% .222 16.935)'],
  ['--color-black', 'color', '#000'],
  ['--color-white', 'color', '#fff'],
  ['--dur-press', 'transition-duration', '.12s'],
  ['--dur-hover', 'transition-duration', '.15s'],
  ['--dur-fade', 'transition-duration', '.15s'],
  ['--dur-panel', 'transition-duration', '.22s'],
  ['--default-transition-duration', 'transition-duration', '.15s'],
  ['--ease-out', 'transition-timing-function', 'cubic-bezier(.23, 1, .32, 1)'],
  ['--ease-drawer', 'transition-timing-function', 'cubic-bezier(.32, .72, 0, 1)'],
  ['--default-transition-timing-function', 'transition-timing-function', 'cubic-bezier(.4, 0, .2, 1)'],
  ['--spacing', 'width', '.25rem'],
  ['--text-xs', 'width', '.75rem'],
  ['--text-sm', 'width', '.875rem'],
  ['--text-base', 'width', '1rem'],
  ['--text-lg', 'width', '1.125rem'],
  ['--text-xl', 'width', '1.25rem'],
  ['--radius-md', 'width', '.375rem'],
  ['--radius-lg', 'width', '.5rem'],
  ['--radius-xl', 'width', '.75rem'],
  ['--radius-2xl', 'width', '1rem'],
  ['--container-2xl', 'width', '42rem'],
  ['--font-weight-medium', 'font-weight', '500'],
  ['--font-weight-semibold', 'font-weight', '600'],
  ['--font-weight-bold', 'font-weight', '700'],
  ['--animate-spin', 'animation', 'spin 1s linear infinite'],
]

// A size's line height, read with that size as the font size.
const lineHeights: [size: string, lineHeight: string][] = [
  ['xs', '1rem'],
  ['sm', '1.25rem'],
  ['base', '1.5rem'],
  ['lg', '1.75rem'],
  ['xl', '1.75rem'],
]

describe('theme', () => {
  test('every token reaches the page with its value', async () => {
    const p = await openHome()
    await addProbe(
      p,
      '<div id="parent" style="color: rgb(1, 2, 3); font-weight: 100; line-height: 3px; width: 3px"><div id="token"></div><div id="literal"></div></div>',
    )
    const mismatches = await p.evaluate(
      ({ tokens, lineHeights }) => {
        const token = document.getElementById('token')!
        const literal = document.getElementById('literal')!
        const read = (element: HTMLElement, property: string, value: string, extra: Record<string, string> = {}) => {
          element.removeAttribute('style')
          for (const [name, v] of Object.entries(extra)) element.style.setProperty(name, v)
          element.style.setProperty(property, value)
          return getComputedStyle(element).getPropertyValue(property)
        }
        const root = getComputedStyle(document.documentElement)
        const out: string[] = []
        for (const [name, property, value] of tokens) {
          const got = read(token, property, `var(${name})`)
          const want = read(literal, property, value)
          if (!root.getPropertyValue(name).trim() || got !== want) out.push(`${name}: ${got} (want ${want})`)
        }
        for (const [size, lineHeight] of lineHeights) {
          const got = read(token, 'line-height', `var(--text-${size}--line-height)`, { 'font-size': `var(--text-${size})` })
          const want = read(literal, 'line-height', lineHeight)
          if (got !== want) out.push(`--text-${size}--line-height: ${got} (want ${want})`)
        }
        return out
      },
      { tokens, lineHeights },
    )
    expect(mismatches).toEqual([])
  })

  test('a small select keeps room for its arrow; a small field does not need it', async () => {
    const p = await openHome()
    await addProbe(
      p,
      '<select id="small-select" class="input input-sm"><option>一个很长很长的选项文字</option></select>' +
        '<select id="select" class="input"><option>男</option></select>' +
        '<input id="small-input" class="input input-sm">',
    )
    const boxes = await p.evaluate(() =>
      ['small-select', 'select', 'small-input'].map((id) => {
        const style = getComputedStyle(document.getElementById(id)!)
        return [id, style.paddingLeft, style.paddingRight, style.height, style.fontSize].join(' ')
      }),
    )
    expect(boxes).toEqual(['small-select 12px 36px 32px 12px', 'select 18px 36px 40px 14px', 'small-input 12px 12px 32px 12px'])
  })

  test('under reduced motion nothing moves, colours fade over .2s and the spinner stands still', async () => {
    const p = await openHome()
    await addProbe(
      p,
      '<div class="card" id="card"></div><button class="pressable" id="pressable"></button>' +
        '<input class="input" id="field"><span class="animate-spin" id="spinner"></span>',
    )
    const motion = () =>
      p.evaluate(() =>
        ['.btn-primary', '#card', '#pressable', '#field', '#spinner'].map((selector) => {
          const style = getComputedStyle(document.querySelector(selector)!)
          return { selector, property: style.transitionProperty, duration: style.transitionDuration, animation: style.animationName }
        }),
      )
    const normal = await motion()
    expect(normal.find((m) => m.selector === '#spinner')!.animation).toBe('spin')
    for (const selector of ['.btn-primary', '#card', '#pressable', '#field']) {
      expect(normal.find((m) => m.selector === selector)!.property).toContain('transform')
    }

    await p.emulateMedia({ reducedMotion: 'reduce' })
    for (const m of await motion()) {
      expect(m, m.selector).toEqual({
        selector: m.selector,
        property: 'opacity, color, background-color, border-color, box-shadow',
        duration: '0.2s',
        animation: 'none',
      })
    }
  })

  test('under reduced transparency the side bar is solid and unblurred', async () => {
    const p = await openHome()
    const frosted = () =>
      p.evaluate(() => {
        const style = getComputedStyle(document.querySelector('.surface-frosted')!)
        return { filter: style.backdropFilter, background: style.backgroundColor }
      })
    expect(await frosted()).toEqual({ filter: 'blur(20px) saturate(1.5)', background: 'rgb(247, 243, 223)' })
    const cdp = await p.context().newCDPSession(p)
    await cdp.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-reduced-transparency', value: 'reduce' }] })
    expect(await frosted()).toEqual({ filter: 'none', background: 'rgb(247, 243, 223)' })
    await cdp.detach()
  })
})
