import { readFileSync, readdirSync } from 'node:fs'
import { join, relative } from 'node:path'
import { describe, expect, test } from 'vitest'

// The built page (run `npm run build` first): its font faces against the installed @fontsource
// per-weight stylesheets they come from, and the files they point to.

const root = process.cwd()
const dist = join(root, 'dist')

interface Source {
  url: string
  format: string
}

interface Face {
  properties: string[]
  family: string
  style: string
  display: string
  weight: number
  sources: Source[]
  ranges: [number, number][]
}

/** The declarations of a block, split at semicolons outside parentheses (data URLs hold some). */
function declarations(block: string): [string, string][] {
  const out: [string, string][] = []
  let depth = 0
  let start = 0
  for (let i = 0; i <= block.length; i++) {
    const c = block[i]
    if (c === '(') depth++
    else if (c === ')') depth--
    else if ((c === ';' && depth === 0) || i === block.length) {
      const text = block.slice(start, i).trim()
      if (text) {
        const colon = text.indexOf(':')
        out.push([text.slice(0, colon).trim(), text.slice(colon + 1).trim()])
      }
      start = i + 1
    }
  }
  return out
}

/** "U+0-FF", "U+4E00" or the wildcard form the minifier may choose, "U+??". */
function parseRanges(text: string): [number, number][] {
  return text.split(',').map((part) => {
    const range = part.trim().replace(/^U\+/i, '')
    const [low, high = low] = range.includes('?') ? [range.replace(/\?/g, '0'), range.replace(/\?/g, 'F')] : range.split('-')
    return [parseInt(low!, 16), parseInt(high!, 16)]
  })
}

function parseFaces(css: string): Face[] {
  return [...css.matchAll(/@font-face\s*\{([^}]*)\}/g)].map(([, block]) => {
    const props = declarations(block!)
    const get = (name: string) => props.find(([key]) => key === name)?.[1] ?? ''
    return {
      properties: props.map(([key]) => key),
      family: get('font-family').replace(/^["']|["']$/g, ''),
      style: get('font-style'),
      display: get('font-display'),
      weight: Number(get('font-weight')),
      sources: [...get('src').matchAll(/url\(\s*["']?([^"')]+)["']?\s*\)\s*format\(\s*["']?([\w-]+)["']?\s*\)/g)].map(
        ([, url, format]) => ({ url: url!, format: format! }),
      ),
      ranges: parseRanges(get('unicode-range')),
    }
  })
}

const html = readFileSync(join(dist, 'index.html'), 'utf8')
const cssPath = /<link[^>]+href="\/(assets\/[^"]+\.css)"/.exec(html)?.[1]
const css = cssPath ? readFileSync(join(dist, cssPath), 'utf8') : ''
const faces = parseFaces(css)

const packages = [
  ...[400, 600, 700, 800].map((weight) => ({ family: 'Nunito', dir: 'nunito', weight })),
  ...[400, 500, 700].map((weight) => ({ family: 'Noto Sans SC', dir: 'noto-sans-sc', weight })),
]

/** The faces of the installed per-weight stylesheets, in the order the page declares them. */
const expected = packages.flatMap(({ dir, weight }) => {
  const folder = join(root, 'node_modules/@fontsource', dir)
  return parseFaces(readFileSync(join(folder, `${weight}.css`), 'utf8')).map((face) => {
    // "noto-sans-sc-4-400-normal": the subset's file name without its extension.
    const base = /files\/([\w-]+)\.woff2$/.exec(face.sources[0]!.url)![1]!
    return { ...face, base, bytes: (ext: string) => readFileSync(join(folder, 'files', base + ext)) }
  })
})

const inline = (face: Face) => face.sources.some((s) => s.url.startsWith('data:'))
const fileName = /^\/assets\/(nunito|noto-sans-sc)-([a-z0-9-]+)-(\d00)-normal-[A-Za-z0-9_-]{8}\.(woff2|woff)$/

describe('font faces of the built stylesheet', () => {
  test('323 faces: Nunito 400/600/700/800, then Noto Sans SC 400/500/700, as the per-weight stylesheets slice them', () => {
    expect(cssPath).toBeDefined()
    expect(faces).toHaveLength(323)
    expect(faces.map((f) => `${f.family} ${f.weight}`)).toEqual(expected.map((f) => `${f.family} ${f.weight}`))
    faces.forEach((face, i) => expect(face.ranges, `face ${i}`).toEqual(expected[i]!.ranges))
    const perWeight = (family: string) => [...new Set(faces.filter((f) => f.family === family).map((f) => f.weight))]
    expect(perWeight('Nunito')).toEqual([400, 600, 700, 800])
    expect(perWeight('Noto Sans SC')).toEqual([400, 500, 700])
    expect(faces.filter((f) => f.family === 'Noto Sans SC' && f.weight === 500)).toHaveLength(101)
    // Nothing of the one-file Chinese stylesheet.
    expect(css).not.toContain('chinese-simplified')
    // Together at the head, before the first cascade layer: nothing else between the faces.
    const first = css.indexOf('@font-face')
    const last = css.lastIndexOf('@font-face')
    expect(css.slice(first, css.indexOf('}', last) + 1).replace(/@font-face\{[^}]*\}/g, '')).toBe('')
    expect(css.indexOf('@layer')).toBeGreaterThan(last)
  })

  test('each face has its six properties in order, normal style, swap, and woff2 before woff', () => {
    for (const face of faces) {
      expect(face.properties).toEqual(['font-family', 'font-style', 'font-display', 'font-weight', 'src', 'unicode-range'])
      expect(face.style).toBe('normal')
      expect(face.display).toBe('swap')
      expect(face.sources.map((s) => s.format)).toEqual(['woff2', 'woff'])
      const [woff2, woff] = face.sources as [Source, Source]
      if (inline(face)) {
        expect(woff2.url).toMatch(/^data:font\/woff2;base64,[A-Za-z0-9+/]+=*$/)
        expect(woff.url).toMatch(/^data:font\/woff;base64,[A-Za-z0-9+/]+=*$/)
      } else {
        expect(woff2.url).toMatch(/\.woff2$/)
        expect(woff.url).toMatch(/\.woff$/)
      }
    }
  })

  test('the three smallest Noto Sans SC subsets travel inline at each weight, with the bytes of their files', () => {
    const inlined = faces.map((face, i) => ({ face, source: expected[i]! })).filter(({ face }) => inline(face))
    expect(inlined.map(({ face }) => `${face.family} ${face.weight}`)).toEqual(
      ['Noto Sans SC 400', 'Noto Sans SC 500', 'Noto Sans SC 700'].flatMap((name) => [name, name, name]),
    )
    // Regional indicators and pictographs; modifier letters and combining marks; Latin Extended-B.
    for (const { face } of inlined) expect([0x1f1e9, 0x2ae, 0x176]).toContain(face.ranges[0]![0])
    for (const { face, source } of inlined) {
      expect(Buffer.from(face.sources[0]!.url.split(',')[1]!, 'base64')).toEqual(source.bytes('.woff2'))
      expect(Buffer.from(face.sources[1]!.url.split(',')[1]!, 'base64')).toEqual(source.bytes('.woff'))
    }
    for (const weight of [400, 500, 700]) {
      const sizes = expected
        .filter((f) => f.family === 'Noto Sans SC' && f.weight === weight)
        .map((f) => ({ base: f.base, size: f.bytes('.woff').length + f.bytes('.woff2').length }))
        .sort((a, b) => a.size - b.size)
      const smallest = sizes.slice(0, 3).map((s) => s.base)
      expect(inlined.filter(({ face }) => face.weight === weight).map(({ source }) => source.base).sort()).toEqual(smallest.sort())
    }
  })

  test('628 font files under /assets/ with hashed names, each the bytes of its subset', () => {
    const files = faces.flatMap((face, i) =>
      inline(face) ? [] : face.sources.map((s) => ({ url: s.url, face, source: expected[i]! })),
    )
    expect(files).toHaveLength(628)
    expect(new Set(files.map((f) => f.url)).size).toBe(628)
    for (const { url, face, source } of files) {
      const [, family, subset, weight, ext] = fileName.exec(url) ?? []
      expect(family, url).toBe(face.family === 'Nunito' ? 'nunito' : 'noto-sans-sc')
      expect(`${family}-${subset}-${weight}-normal`).toBe(source.base)
      expect(Number(weight)).toBe(face.weight)
      const bytes = readFileSync(join(dist, url))
      expect(bytes.equals(source.bytes(`.${ext}`)), url).toBe(true)
      expect(bytes.length).toBeGreaterThan(4096)
    }
    const notoSubsets = new Set(files.filter((f) => f.face.family === 'Noto Sans SC').map((f) => fileName.exec(f.url)![2]))
    const numbered = [5, 6, ...Array.from({ length: 71 }, (_, i) => 21 + i), ...Array.from({ length: 21 }, (_, i) => 99 + i)]
    expect([...notoSubsets].sort()).toEqual([...numbered.map(String), 'cyrillic', 'vietnamese', 'latin-ext', 'latin'].sort())
  })

  test('nothing outside /assets/: every address of the stylesheet, every built file', () => {
    for (const [, url] of css.matchAll(/url\(\s*["']?([^"')]+)/g)) {
      expect(url!.startsWith('/assets/') || url!.startsWith('data:'), url).toBe(true)
    }
    const built = (dir: string): string[] =>
      readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? built(join(dir, e.name)) : [join(dir, e.name)]))
    const outside = built(dist)
      .map((file) => relative(dist, file))
      .filter((file) => file !== 'index.html' && !file.startsWith('assets/'))
    expect(outside).toEqual([])
    const fontFiles = built(join(dist, 'assets')).filter((file) => /\.woff2?$/.test(file))
    expect(fontFiles).toHaveLength(628)
  })
})
