// The workbook library reads a zip by rules of its own: the central directory gives it only where
// each part starts and the sizes to compare; the part's method, name and sizes come from the part's
// own (local) header; it inflates every part, whether the workbook names it or not, as a deflate
// stream for as long as the stream runs, into a buffer of the size the local header declares; and
// it reads the package as OpenDocument, Numbers or a zip within the zip when certain names are
// there. A zip whose headers tell two stories is so read one way here and another way there. The
// checks below read every part as the library will, and refuse a package whose headers disagree,
// whose parts share bytes, whose parts inflate to more than they say, whose hyperlinks span more
// cells than a roster has, or which is no Office Open XML workbook.

import { u16, u32 } from './byteFields'

/**
 * Why the checks refuse a file: too much content, a broken structure, or a zip package that the
 * library would read as something other than an .xlsx workbook.
 */
export type WorkbookRefusal = 'tooLarge' | 'unreadable' | 'notWorkbook'

export interface ZipLimits {
  partBytes: number
  packageBytes: number
  parts: number
  /** The bytes the library copies, in all, to inflate the package's deflated parts. */
  copiedBytes: number
  /** The cells that the package's hyperlinks name, in all. */
  linkedCells: number
}

const STORED = 0
const DEFLATED = 8
const HAS_DATA_DESCRIPTOR = 0x0008

const END_RECORD = 0x06054b50
const CENTRAL_ENTRY = 0x02014b50
const LOCAL_HEADER = 0x04034b50

/** One part as the library will take it, both headers having agreed. */
interface Part {
  /** The name the library finds the part by. */
  key: string
  method: number
  /** Where the part's own header starts in the file. */
  header: number
  /** Where the part's data starts in the file. */
  data: number
  compressedSize: number
  size: number
}

/**
 * Checks a zip package before the library reads it: 'tooLarge' when its parts would unpack past the
 * limits, 'unreadable' when its structure is broken or its headers disagree, 'notWorkbook' when the
 * library would read it as something other than an .xlsx workbook.
 */
export async function checkZipPackage(b: Uint8Array, limits: ZipLimits): Promise<WorkbookRefusal | null> {
  const parts = listParts(b, limits)
  if (!Array.isArray(parts)) return parts
  const contentTypesPart = findPart(parts, '[Content_Types].xml')
  let contentTypes: Uint8Array | undefined
  // Parts are inflated in turn, each at most to what the package has left: however the sizes lie,
  // the checks never unpack much more than the package limit.
  let left = limits.packageBytes
  let linked = 0
  for (const part of parts) {
    const stream = b.subarray(part.data, part.data + part.compressedSize)
    let bytes = stream
    if (part.method === STORED) {
      left -= part.compressedSize
    } else {
      const inflated = await inflate(stream, Math.min(limits.partBytes, Math.max(0, left)))
      if (typeof inflated === 'string') return inflated
      // The library inflates into a buffer of the declared size: a part that inflates to more or less
      // than it says is broken.
      if (inflated.size !== part.size) return 'unreadable'
      left -= inflated.size
      bytes = inflated.bytes
    }
    if (part === contentTypesPart) contentTypes = bytes
    // Any part may be the sheet the library reads: each is searched for links.
    linked += linkedCells(bytes)
    if (linked > limits.linkedCells) return 'tooLarge'
  }
  return isSpreadsheetPackage(parts, contentTypes) ? null : 'notWorkbook'
}

// The library's pattern for a hyperlink element.
const HYPERLINK = /<(?:\w+:)?hyperlink [^<>]*>/gm

/**
 * The cells that a sheet part's hyperlinks name, as the library counts them: it makes a cell for every
 * cell of a link's range (ref="A1:XFD1048576" is 17 billion of them), holding a value or not.
 */
function linkedCells(part: Uint8Array): number {
  let cells = 0
  for (const tag of partText(part).match(HYPERLINK) ?? []) {
    const ref = xmlTag(tag, { lowerCase: true }).attributes.get('ref')
    if (!ref) continue
    const range = decodeRange(ref)
    cells += Math.max(0, range.e.r - range.s.r + 1) * Math.max(0, range.e.c - range.s.c + 1)
  }
  return cells
}

/** A part's text as the library decodes it: UTF-16 after its byte order mark, else byte by byte. */
function partText(part: Uint8Array): string {
  if (part[0] === 0xff && part[1] === 0xfe) return new TextDecoder('utf-16le').decode(part.subarray(2))
  if (part[0] === 0xfe && part[1] === 0xff) return new TextDecoder('utf-16be').decode(part.subarray(2))
  let text = ''
  for (let at = 0; at < part.length; at += 0x8000) {
    text += String.fromCharCode(...part.subarray(at, at + 0x8000))
  }
  return text
}

/**
 * A range such as A1:XFD1048576 read as the library reads it, counted from 0: letters, then digits,
 * each as far as they go, then after a colon the same again; without the colon, the one cell.
 */
function decodeRange(ref: string): { s: { r: number; c: number }; e: { r: number; c: number } } {
  let i = 0
  // Letters are a number in base 26 whose digits A to Z are 1 to 26; digits one in base 10.
  const read = (zero: number, base: number, lowest: number) => {
    let value = 0
    for (; i < ref.length; i++) {
      const digit = ref.charCodeAt(i) - zero
      if (digit < lowest || digit > base - 1 + lowest) break
      value = base * value + digit
    }
    return value - 1
  }
  const cell = () => ({ c: read(64, 26, 1), r: read(48, 10, 0) })
  const s = cell()
  if (ref[i] !== ':') return { s, e: { ...s } }
  i++
  return { s, e: cell() }
}

/**
 * Walks the central directory as the library does and pairs each entry with its local header;
 * refuses on the first disagreement, unknown method or declared size past the limits, and a package
 * whose parts share bytes with each other or with the central directory.
 */
function listParts(b: Uint8Array, limits: ZipLimits): Part[] | WorkbookRefusal {
  // The end record: the last signature in the file, searched from where the library searches.
  let end = b.length - 4
  while (end >= 0 && u32(b, end) !== END_RECORD) end--
  if (end < 0 || end + 22 > b.length) return 'unreadable'
  const count = u16(b, end + 8)
  if (count > limits.parts) return 'tooLarge'
  const parts: Part[] = []
  const directory = u32(b, end + 16)
  let entry = directory
  let total = 0
  let copied = 0
  for (let n = 0; n < count; n++) {
    if (entry + 46 > b.length || u32(b, entry) !== CENTRAL_ENTRY) return 'unreadable'
    const nameLength = u16(b, entry + 28)
    const extraStart = entry + 46 + nameLength
    const extraEnd = extraStart + u16(b, entry + 30)
    const next = extraEnd + u16(b, entry + 32)
    if (next > b.length) return 'unreadable'
    const centralZip64 = zip64Sizes(b, extraStart, extraEnd)
    const central = {
      method: u16(b, entry + 10),
      name: b.subarray(entry + 46, extraStart),
      compressedSize: centralZip64.compressedSize || u32(b, entry + 20),
      size: centralZip64.size || u32(b, entry + 24),
    }
    const local = u32(b, entry + 42)
    entry = next

    if (local + 30 > b.length || u32(b, local) !== LOCAL_HEADER) return 'unreadable'
    const localNameEnd = local + 30 + u16(b, local + 26)
    const localExtraLength = u16(b, local + 28)
    const data = localNameEnd + localExtraLength
    if (data > b.length) return 'unreadable'
    let compressedSize = u32(b, local + 18)
    let size = u32(b, local + 22)
    // The library lets the zip64 fields of either header stand in for the local sizes, but only
    // when the local header has extra fields at all.
    if (localExtraLength > 0) {
      const localZip64 = zip64Sizes(b, localNameEnd, data)
      size = centralZip64.size || localZip64.size || size
      compressedSize = centralZip64.compressedSize || localZip64.compressedSize || compressedSize
    }
    const method = u16(b, local + 8)
    // A part whose sizes follow its data may leave them 0 in its local header. A deflated one's data
    // ends where its stream ends, and the library then checks the sizes that follow it: the compressed
    // size in its own header serves for nothing but a first copy (bsdtar's ZIP64 layout leaves it
    // 0xffffffff, its ZIP64 field 0), so any value goes.
    const described = (u16(b, local + 6) & HAS_DATA_DESCRIPTOR) !== 0
    const agree = (own: number, listed: number) => own === listed || (described && own === 0)
    if (
      method !== central.method ||
      !sameBytes(b.subarray(local + 30, localNameEnd), central.name) ||
      !(agree(compressedSize, central.compressedSize) || (described && method === DEFLATED)) ||
      !agree(size, central.size)
    ) {
      return 'unreadable'
    }
    if (method !== STORED && method !== DEFLATED) return 'unreadable'
    // A stored part is held as its bytes, a deflated one as its declared size.
    const held = method === STORED ? central.compressedSize : central.size
    if (held > limits.partBytes || central.size > limits.partBytes) return 'tooLarge'
    total += held
    if (total > limits.packageBytes) return 'tooLarge'
    if (data + central.compressedSize > b.length) return 'unreadable'
    // Without zlib (in a browser) the library copies a deflated part's data as far as its own header's
    // compressed size reaches (at most to the file's end), then inflates it from a second copy, of
    // the whole file from the part's data to its end: many small deflated parts in front of large
    // stored ones make it copy the file over and over.
    if (method === DEFLATED) copied += Math.min(compressedSize, b.length - data) + (b.length - data)
    if (copied > limits.copiedBytes) return 'tooLarge'
    parts.push({
      key: libraryKey(central.name),
      method,
      header: local,
      data,
      compressedSize: central.compressedSize,
      size: central.size,
    })
  }
  // The library reads a part wherever its entry points and as far as its sizes reach: entries naming
  // one header, or a part running on over another or over the directory, would give it the same bytes
  // many times over. Writers lay each part out once, before the directory.
  const spans = parts.map((part) => [part.header, part.data + part.compressedSize] as const)
  if (entry > directory) spans.push([directory, entry])
  spans.push([end, end + 22])
  spans.sort((x, y) => x[0] - y[0])
  for (let i = 1; i < spans.length; i++) {
    if (spans[i]![0] < spans[i - 1]![1]) return 'unreadable'
  }
  return parts
}

/**
 * The sizes of the last ZIP64 field among the extra fields, read as the library reads them: the 16
 * bytes after the field's own header, whatever length the field gives, each byte past the extra
 * fields counting as 0. A size of 0 stands for none.
 */
function zip64Sizes(b: Uint8Array, start: number, end: number): { size: number; compressedSize: number } {
  // The library reads the extra fields from a copy of their own bytes: what lies past them reads as 0.
  const fields = b.subarray(start, end)
  const u64 = (at: number) => u32(fields, at) + u32(fields, at + 4) * 2 ** 32
  let found = { size: 0, compressedSize: 0 }
  for (let at = 0; at <= fields.length - 4; at += 4 + u16(fields, at + 2)) {
    if (u16(fields, at) === 0x0001) found = { size: u64(at + 4), compressedSize: u64(at + 12) }
  }
  return found
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  return a.length === b.length && a.every((byte, i) => byte === b[i])
}

/**
 * The library keeps a part under its name read byte by byte, beneath its root "Root Entry/" (the
 * first "//" of the joined path made one), and finds it by that path, lower case, without the root.
 */
function libraryKey(name: Uint8Array): string {
  let text = ''
  for (const byte of name) text += String.fromCharCode(byte)
  const root = 'Root Entry/'
  const path = text.startsWith(root) ? text : (root + text).replace('//', '/')
  return path.replace(/^Root Entry\//, '').toLowerCase()
}

/** The first part the library's look-up of `name` finds (either slash, any case). */
function findPart(parts: Part[], name: string): Part | undefined {
  const backslashed = name.toLowerCase().replace(/\//g, '\\')
  const slashed = backslashed.replace(/\\/g, '/')
  return parts.find((part) => part.key === backslashed || part.key === slashed)
}

// The library reads a package holding one of these as OpenDocument, a Uniform Office Format file or
// a Numbers document, whatever else it holds: a 1 KB OpenDocument sheet can repeat a row of 16,384
// cells thousands of times.
const OTHER_FORMATS = ['META-INF/manifest.xml', 'objectdata.xml', 'Index/Document.iwa']

// The content types the library takes for a workbook part (the binary one among them).
const WORKBOOK_TYPES = new Set([
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml',
  'application/vnd.ms-excel.sheet.macroEnabled.main+xml',
  'application/vnd.ms-excel.sheet.binary.macroEnabled.main',
  'application/vnd.ms-excel.addin.macroEnabled.main+xml',
  'application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml',
])

/**
 * Whether the library will read the package as a SpreadsheetML workbook in XML, the format of
 * .xlsx (and .xlsm, .xltx): it has its content types, none of the names that send the library to
 * another format, and the workbook part the library opens does not end in "bin" (a binary .xlsb
 * workbook, which the program does not read).
 */
function isSpreadsheetPackage(parts: Part[], contentTypes: Uint8Array | undefined): boolean {
  if (contentTypes === undefined) return false
  if (OTHER_FORMATS.some((name) => findPart(parts, name))) return false
  const declared = new TextDecoder().decode(contentTypes)
  let workbook: string | undefined
  for (const tag of declared.match(XML_TAG) ?? []) {
    const { name, attributes } = xmlTag(tag)
    if (name.replace(/^<\w*:/, '<') !== '<Override') continue
    const type = attributes.get('ContentType')
    if (type !== undefined && WORKBOOK_TYPES.has(type)) {
      workbook = attributes.get('PartName') ?? ''
      break
    }
  }
  // Without a declared workbook the library opens xl/workbook.xml, or the binary xl/workbook.bin
  // when the other is missing or empty: a package holding the binary one is refused either way.
  workbook ??= findPart(parts, 'xl/workbook.bin') ? 'xl/workbook.bin' : 'xl/workbook.xml'
  return workbook.slice(-3) !== 'bin'
}

// The library's own patterns for a tag and for an attribute in it.
const XML_TAG = /<[/?]?[a-zA-Z0-9:_-]+(?:\s+[^"\s?<>/]+\s*=\s*(?:"[^"]*"|'[^']*'|[^'"<>\s=]+))*\s*[/?]?>/gm
const XML_ATTRIBUTE = /\s([^"\s?>/]+)\s*=\s*((?:")([^"]*)(?:")|(?:')([^']*)(?:')|([^'">\s]+))/g

/** A tag's name and attributes as the library reads them: a prefix dropped, the last of a name kept. */
function xmlTag(tag: string, options: { lowerCase?: boolean } = {}): { name: string; attributes: Map<string, string> } {
  const nameEnd = tag.search(/[ \n\r]/)
  const attributes = new Map<string, string>()
  if (nameEnd < 0) return { name: tag, attributes }
  for (const match of tag.match(XML_ATTRIBUTE) ?? []) {
    const text = match.slice(1)
    let at = text.indexOf('=')
    let key = text.slice(0, at).trim()
    while (text.charCodeAt(at + 1) === 32) at++
    const quoted = text[at + 1] === '"' || text[at + 1] === "'" ? 1 : 0
    const value = text.slice(at + 1 + quoted, text.length - quoted)
    const colon = key.indexOf(':')
    if (colon < 0) {
      if (key.indexOf('_') > 0) key = key.slice(0, key.indexOf('_'))
    } else {
      const prefix = key.slice(0, colon)
      key = (colon === 5 && prefix === 'xmlns' ? 'xmlns' : '') + key.slice(colon + 1)
      if (attributes.get(key) && prefix.endsWith('ext')) continue
    }
    attributes.set(key, value)
    // Where the library is asked to, it also keeps each attribute under its name in lower case.
    if (options.lowerCase) attributes.set(key.toLowerCase(), value)
  }
  return { name: tag.slice(0, nameEnd), attributes }
}

// One deflate step of this many input bytes gives at most about a thousand times as much output.
const INFLATE_STEP = 4096

/**
 * Inflates a raw deflate stream in small steps, keeping the bytes;
 * 'tooLarge' once past `limit`, 'unreadable' when the stream is broken or runs on past the part's end
 * (WebKitGTK and Chromium also refuse bytes after its end; Node lets them pass, which changes no count).
 */
async function inflate(
  stream: Uint8Array,
  limit: number,
): Promise<{ size: number; bytes: Uint8Array } | WorkbookRefusal> {
  const inflater = new DecompressionStream('deflate-raw')
  const writer = inflater.writable.getWriter()
  const reader = inflater.readable.getReader()
  const feeding = (async () => {
    for (let at = 0; at < stream.length; at += INFLATE_STEP) {
      await writer.write(stream.slice(at, at + INFLATE_STEP))
    }
    await writer.close()
  })()
  // Reported through reading; a rejection left unhandled here would only be noise.
  feeding.catch(() => {})
  const kept: Uint8Array[] = []
  let size = 0
  try {
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      size += value.length
      if (size > limit) {
        await reader.cancel().catch(() => {})
        await writer.abort().catch(() => {})
        return 'tooLarge'
      }
      kept.push(value)
    }
    await feeding
  } catch {
    return 'unreadable'
  }
  const bytes = new Uint8Array(size)
  kept.reduce((at, chunk) => (bytes.set(chunk, at), at + chunk.length), 0)
  return { size, bytes }
}
