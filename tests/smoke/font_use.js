// Which font files the text on screen needs, and which the page asked for. Runs inside the page
// (the browser tests add it to Chromium, the font probe to the program's own web view), so both
// engines are judged by one rule: for each character shown, the first family of its element's font
// stack with a face at the weight the standard matching picks whose Unicode range covers the
// character. The first family's face covering the space is counted apart: engines may load it for
// the line's metrics even where every character shown comes from a later family. What the page
// asked for is read from the faces' load status, which every engine keeps (WebKit records no
// resource timing for the app:// scheme).
globalThis.sedorinFontUse = function sedorinFontUse() {
  const unquote = (name) => name.trim().replace(/^["']|["']$/g, '')

  function parseRanges(text) {
    return text.split(',').map((part) => {
      const range = part.trim().replace(/^U\+/i, '')
      const [low, high = low] = range.includes('-') ? range.split('-') : [range.replace(/\?/g, '0'), range.replace(/\?/g, 'F')]
      return [parseInt(low, 16), parseInt(high, 16)]
    })
  }

  const key = (family, weight, ranges) => `${family}|${weight}|${ranges.map((r) => r.join('-')).join(',')}`
  const weightOf = (text) => ({ normal: 400, bold: 700 })[text] ?? Number(text)

  // family -> faces: { weight, ranges, file }, file being the first source (woff2) or "inline".
  const families = new Map()
  const fileOf = new Map()
  for (const sheet of document.styleSheets) {
    for (const rule of sheet.cssRules) {
      if (!(rule instanceof CSSFontFaceRule)) continue
      const family = unquote(rule.style.getPropertyValue('font-family'))
      const source = /url\(\s*["']?([^"')]+)/.exec(rule.style.getPropertyValue('src'))?.[1] ?? ''
      const face = {
        weight: weightOf(rule.style.getPropertyValue('font-weight')),
        ranges: parseRanges(rule.style.getPropertyValue('unicode-range') || 'U+0-10FFFF'),
        file: source.startsWith('data:') ? 'inline' : new URL(source, document.baseURI).href,
      }
      if (!families.has(family)) families.set(family, [])
      families.get(family).push(face)
      fileOf.set(key(family, face.weight, face.ranges), face.file)
    }
  }

  // The standard rule for a weight a family lacks.
  function matchWeight(available, wanted) {
    if (available.includes(wanted)) return wanted
    const lighter = available.filter((w) => w < wanted).sort((a, b) => b - a)
    const heavier = available.filter((w) => w > wanted).sort((a, b) => a - b)
    if (wanted >= 400 && wanted <= 500) {
      const upTo500 = heavier.filter((w) => w <= 500)
      return upTo500[0] ?? lighter[0] ?? heavier[0]
    }
    return wanted < 400 ? (lighter[0] ?? heavier[0]) : (heavier[0] ?? lighter[0])
  }

  // The face that draws `codePoint`, or null when the system's families draw it.
  function faceFor(stack, weight, codePoint) {
    for (const family of stack) {
      const faces = families.get(family)
      if (!faces) return null
      const matched = matchWeight([...new Set(faces.map((f) => f.weight))], weight)
      const face = faces.find((f) => f.weight === matched && f.ranges.some(([lo, hi]) => codePoint >= lo && codePoint <= hi))
      if (face) return face
    }
    return null
  }

  const byCharacters = new Set()
  const firstAvailable = new Set()
  const shown = new Set()
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement
    const text = node.data.trim().replace(/\s+/g, ' ')
    if (!element || !text || element.closest('script, style, template') || element.getClientRects().length === 0) continue
    const style = getComputedStyle(element)
    if (style.visibility !== 'visible') continue
    const stack = style.fontFamily.split(',').map(unquote)
    const weight = Number(style.fontWeight)
    for (const character of text) {
      shown.add(character)
      const face = faceFor(stack, weight, character.codePointAt(0))
      if (face) byCharacters.add(face.file)
    }
    const primary = faceFor(stack.slice(0, 1), weight, 0x20)
    if (primary) firstAvailable.add(primary.file)
  }

  const requested = new Set()
  let inlineUsed = 0
  for (const face of document.fonts) {
    if (face.status === 'unloaded') continue
    const file = fileOf.get(key(unquote(face.family), weightOf(face.weight), parseRanges(face.unicodeRange)))
    if (file === 'inline') inlineUsed++
    else if (file) requested.add(file)
  }
  return {
    shown: [...shown].sort().join(''),
    byCharacters: [...byCharacters].sort(),
    firstAvailable: [...firstAvailable].sort(),
    requested: [...requested].sort(),
    inlineUsed,
  }
}
