// Installed by the font probe (with font_use.js) into the program's window. Once the home page has
// drawn with its fonts, reports one line per finding through "probe|report":
//   fonts-check <bool>        document.fonts.check of the home page's Chinese text at weight 500
//   glyphs <noto> <fallback> <noto-vs-fallback>
//                             "differ" or "same": two characters drawn in Noto Sans SC, the same two
//                             in a family nobody has (the system's fallback), and the first character
//                             in both; boxes make the first two "same"
//   ink <n> <n>               pixels the two Noto Sans SC characters cover
//   inline-face <status>      the face of an inline (data:) subset, asked for one of its characters
//   types <woff2 type> <woff type>   the content types a font file is served with, in both formats
//   fetched <n> <bytes> <name>...    the font files the home page fetched, with their bytes
//   inline <n>                inline (data:) faces loaded, which costs no request
//   extra <name>...           fetched files that no shown character and no line's metrics need
//   missing <name>...         files the shown characters need that were not fetched
//   violations <n> <what>...  security policy violations since the page began
//   fonts-ready-ms <ms>       since navigation start, when the home page's fonts were ready
;(() => {
  if (window.top !== window) return
  const violations = []
  document.addEventListener('securitypolicyviolation', (e) => violations.push(`${e.effectiveDirective}:${e.blockedURI}`))
  const call = (command, body) => fetch(`ipc://localhost/${encodeURIComponent(command)}`, { method: 'POST', body })
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
  const name = (url) => new URL(url).pathname.split('/').pop()

  function draw(font, character) {
    const canvas = document.createElement('canvas')
    canvas.width = canvas.height = 56
    const context = canvas.getContext('2d')
    context.font = font
    context.textBaseline = 'top'
    context.fillText(character, 4, 4)
    const alpha = context.getImageData(0, 0, 56, 56).data.filter((_, i) => i % 4 === 3)
    return { ink: alpha.filter((a) => a > 0).length, shape: alpha.map((a) => (a > 127 ? 1 : 0)).join('') }
  }
  const compare = (a, b) => (a.shape === b.shape ? 'same' : 'differ')

  async function findings() {
    let home = null
    for (let i = 0; i < 600 && !home; i++) {
      home = document.querySelector('[data-page="HomePage"] :is([data-empty-state], [data-class-card])')
      if (!home) await sleep(50)
    }
    if (!home) return ['error the home page did not appear']
    await document.fonts.ready
    const readyMs = performance.now()
    const lines = []
    const chinese = [...document.body.innerText].filter((c) => /\p{Script=Han}/u.test(c)).join('')
    lines.push(`fonts-check ${chinese.length > 0 && document.fonts.check('500 16px "Noto Sans SC"', chinese)}`)

    const use = sedorinFontUse()

    await document.fonts.load('500 40px "Noto Sans SC"', '班级')
    const noto = ['班', '级'].map((c) => draw('500 40px "Noto Sans SC"', c))
    const fallback = ['班', '级'].map((c) => draw('500 40px "Sedorin No Such Family"', c))
    lines.push(`glyphs ${compare(noto[0], noto[1])} ${compare(fallback[0], fallback[1])} ${compare(noto[0], fallback[0])}`)
    lines.push(`ink ${noto[0].ink} ${noto[1].ink}`)

    const [face] = await document.fonts.load('500 16px "Noto Sans SC"', '\u{1F1E9}').catch(() => [])
    lines.push(`inline-face ${face ? face.status : 'none'}`)

    const fileFace = [...document.styleSheets]
      .flatMap((sheet) => [...sheet.cssRules])
      .find((rule) => rule instanceof CSSFontFaceRule && rule.style.getPropertyValue('src').includes('.woff2'))
    const urls = [...fileFace.style.getPropertyValue('src').matchAll(/url\(\s*["']?([^"')]+)/g)].map((m) => m[1])
    const types = await Promise.all(urls.map((url) => fetch(url).then((r) => r.headers.get('content-type'))))
    lines.push(`types ${types.join(' ')}`)

    const fetched = use.requested
    let bytes = 0
    for (const url of fetched) bytes += (await (await fetch(url)).arrayBuffer()).byteLength
    lines.push(`fetched ${fetched.length} ${bytes} ${fetched.map(name).join(' ')}`.trim())
    lines.push(`inline ${use.inlineUsed}`)
    const needed = new Set([...use.byCharacters, ...use.firstAvailable])
    lines.push(`extra ${fetched.filter((url) => !needed.has(url)).map(name).join(' ')}`.trim())
    lines.push(`missing ${use.byCharacters.filter((f) => f !== 'inline' && !fetched.includes(f)).map(name).join(' ')}`.trim())
    lines.push(`violations ${violations.length} ${violations.join(' ')}`.trim())
    lines.push(`fonts-ready-ms ${Math.round(readyMs)}`)
    return lines
  }

  addEventListener('load', () => {
    findings()
      .catch((error) => [`error ${error}`])
      .then((lines) => call('probe|report', lines.join('\n')))
  })
})()
