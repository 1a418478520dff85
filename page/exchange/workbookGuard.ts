// The workbook library trusts the structure of the file it reads: it inflates a zip part for as long
// as its deflate stream lasts, and follows the sector chains and directory links of an .xls wherever
// they lead, without noticing a loop. A corrupt or hostile file of a few hundred kilobytes can so make
// it build gigabytes or never end. The checks below walk the same structures first, cheaply and with a
// budget, and refuse what no roster can be before the library sees the bytes.

import { i32, u16 } from './byteFields'
import { MAX_ROSTER_LINES } from './rosterLimits'
import { checkZipPackage, type WorkbookRefusal } from './zipGuard'

export const WORKBOOK_LIMITS = {
  // A sheet of a thousand lines is under 1 MiB of XML; the library's time grows faster than linearly
  // with the size of a part (27 MB of sheet took it about 10 s), so a part stays well below that.
  partBytes: 4 * 1024 * 1024,
  // Pictures and further sheets count too, but only their bytes, never parsed.
  packageBytes: 32 * 1024 * 1024,
  parts: 4096,
  // A roster's few dozen deflated parts copy a few megabytes. One with a sheet of its own for each
  // student's photo, 9 MB in all, every part deflated as XlsxWriter, openpyxl and LibreOffice write
  // them, copies 1.9-2.8 GiB: up to 290 parts in front of the photos. Measured in WebKitGTK (the import-bombs
  // benchmark), each GiB copied adds 0.3-0.45 s to the reading, and at this budget the web process
  // grows by some 300 MiB until the copies are collected: such a file reads in 3-5 s of the 8 s
  // allowed. 4,000 empty parts in front of 9 MiB copy 37 GiB.
  copiedBytes: 6 * 1024 * 1024 * 1024,
  // The library makes a cell for each cell a hyperlink's range names in an .xlsx, about 270 bytes
  // each, and looks each one up in an .xls: every cell of a roster's thousand lines, a hundred
  // columns wide, could carry a link of its own, and costs under 30 MiB; a link over a whole column
  // of an .xlsx (a million cells) costs 280 MiB.
  linkedCells: (MAX_ROSTER_LINES + 1) * 100,
  // A spreadsheet's compound file holds a handful of directory entries; a few hundred with macros
  // or embedded objects.
  directoryEntries: 2048,
} as const

/**
 * Walks the container of an .xlsx (zip) or .xls (compound file) the way the workbook library will,
 * and says why it must not be handed over, or null. Files of other kinds pass: the reader refuses them.
 */
export async function checkWorkbookContainer(bytes: Uint8Array): Promise<WorkbookRefusal | null> {
  if (bytes[0] === 0x50 && bytes[1] === 0x4b) return checkZipPackage(bytes, WORKBOOK_LIMITS)
  if (bytes[0] === 0xd0 && bytes[1] === 0xcf) return checkCompoundFile(bytes)
  return null
}

const END_OF_CHAIN = -2
const NO_STREAM = -1

/**
 * Follows the compound file's structures as the library will (its DIFAT chain, every sector chain,
 * the chains of large streams, the directory tree) and refuses a file on which it would loop or do
 * far more work than the file's size calls for. A file the library will refuse anyway may pass.
 */
function checkCompoundFile(b: Uint8Array): WorkbookRefusal | null {
  if (b.length < 512) return null
  const major = u16(b, 26)
  const sectorSize = major === 3 ? 512 : major === 4 ? 4096 : 0
  if (sectorSize === 0) return null
  const sectorCount = Math.ceil(b.length / sectorSize) - 1
  // Sector n starts after the header, which takes the first sector's room.
  const sectorAt = (n: number) => (n + 1) * sectorSize
  const isSector = (n: number | undefined): n is number =>
    n !== undefined && Number.isInteger(n) && n >= 0 && n < sectorCount
  const directoryStart = i32(b, 48)
  const difatStart = i32(b, 68)
  const difatCount = i32(b, 72)

  const fat: number[] = []
  for (let j = 0; j < 109; j++) {
    const sector = i32(b, 76 + 4 * j)
    if (sector < 0) break
    fat.push(sector)
  }
  // The DIFAT chain: the library follows it for as many sectors as the header says.
  const visited = new Set<number>()
  for (let at = difatStart, left = difatCount; at !== END_OF_CHAIN && at !== NO_STREAM; left--) {
    if (!isSector(at)) break
    if (visited.has(at)) return 'unreadable'
    visited.add(at)
    for (let j = 0; j < sectorSize / 4 - 1; j++) {
      const sector = i32(b, sectorAt(at) + 4 * j)
      if (sector === END_OF_CHAIN) break
      fat.push(sector)
    }
    if (left < 1) break
    at = i32(b, sectorAt(at) + sectorSize - 4)
  }

  const next = (sector: number): number | undefined => {
    const fatSector = fat[Math.floor((sector * 4) / sectorSize)]
    if (!isSector(fatSector)) return undefined
    return i32(b, sectorAt(fatSector) + ((sector * 4) & (sectorSize - 1)))
  }

  // The library reads every chain from each sector no earlier chain went through, starting at the
  // directory's first sector; a chain running backwards makes that quadratic. Written files walk
  // each sector once or twice.
  let budget = 3 * sectorCount + 64
  const checked = new Set<number>()
  const starts = new Map<number, number[]>()
  for (let i = 0; i < sectorCount; i++) {
    let k = i + directoryStart
    if (k >= sectorCount) k -= sectorCount
    if (checked.has(k)) continue
    const chain: number[] = []
    const seen = new Set<number>()
    for (let j: number | undefined = k; j !== undefined && j >= 0; ) {
      if (--budget < 0) return 'unreadable'
      seen.add(j)
      checked.add(j)
      chain.push(j)
      j = next(j)
      if (j !== undefined && seen.has(j)) break
    }
    starts.set(k, chain)
  }

  const directoryChain = starts.get(directoryStart)
  if (!directoryChain) return null
  // The directory is its chain's sectors laid end to end; only the file's last sector may be short.
  const parts = directoryChain.filter(isSector).map((n) => b.subarray(sectorAt(n), sectorAt(n) + sectorSize))
  const directoryBytes = parts.reduce((sum, part) => sum + part.length, 0)
  const entryCount = Math.ceil(directoryBytes / 128)
  if (entryCount > WORKBOOK_LIMITS.directoryEntries) return 'tooLarge'
  const directory = new Uint8Array(directoryBytes)
  parts.reduce((at, part) => (directory.set(part, at), at + part.length), 0)

  interface Entry {
    type: number
    left: number
    right: number
    child: number
  }
  // The bytes of a chain's sectors laid end to end (only the file's last sector may be short).
  const chainBytes = (chain: number[] | undefined): Uint8Array => {
    const pieces = (chain ?? []).filter(isSector).map((n) => b.subarray(sectorAt(n), sectorAt(n) + sectorSize))
    const bytes = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0))
    pieces.reduce((at, piece) => (bytes.set(piece, at), at + piece.length), 0)
    return bytes
  }
  // The streams the library may take for the workbook, as it reads them; a small one from the mini
  // stream, whose sectors of 64 bytes the root entry holds, chained by the mini FAT.
  const workbookStreams: Uint8Array[] = []
  let miniStreamStart = 0
  let streamBytes = 0
  const entries: Entry[] = []
  for (let index = 0; index < entryCount; index++) {
    const at = index * 128
    const start = i32(directory, at + 116)
    const size = i32(directory, at + 120)
    let name = ''
    for (let i = 0; i < u16(directory, at + 64); i += 2) name += String.fromCharCode(u16(directory, at + i))
    name = name.replaceAll('\0', '').toUpperCase()
    const entry = {
      type: size < 0 && start < 0 ? 0 : (directory[at + 66] ?? 0),
      left: i32(directory, at + 68),
      right: i32(directory, at + 72),
      child: i32(directory, at + 76),
    }
    for (const link of [entry.left, entry.right, entry.child]) {
      if (link !== NO_STREAM && (link < 0 || link >= entryCount)) return 'unreadable'
    }
    entries.push(entry)
    // A large stream whose first sector no chain started from: the library follows its chain
    // without looking for a loop.
    if (entry.type !== 5 && size >= 4096 && !starts.has(start)) {
      const seen = new Set<number>()
      const chain: number[] = []
      for (let j: number | undefined = start; j !== undefined && j >= 0; ) {
        if (seen.has(j) || --budget < 0) return 'unreadable'
        seen.add(j)
        chain.push(j)
        j = next(j)
      }
      starts.set(start, chain)
    }
    if (entry.type === 5) miniStreamStart = start
    else if ((name === 'WORKBOOK' || name === 'BOOK') && size > 0) {
      let stream: Uint8Array
      if (size >= 4096) stream = chainBytes(starts.get(start)).subarray(0, size)
      else {
        const miniFatStart = i32(b, 60)
        const found = starts.has(miniStreamStart) && starts.has(miniFatStart)
        const miniStream = chainBytes(starts.get(miniStreamStart))
        const miniFat = chainBytes(starts.get(miniFatStart))
        const pieces: Uint8Array[] = []
        for (let j = start, left = size; found && left > 0 && j >= 0; left -= 64, j = i32(miniFat, j * 4)) {
          pieces.push(miniStream.subarray(j * 64, j * 64 + 64))
        }
        stream = new Uint8Array(Math.min(size, pieces.reduce((sum, piece) => sum + piece.length, 0)))
        pieces.reduce((at, piece) => (stream.set(piece.subarray(0, stream.length - at), at), at + piece.length), 0)
      }
      // Files name their workbook once; many entries naming it would have it read over and over.
      streamBytes += stream.length
      if (streamBytes > 2 * b.length) return 'unreadable'
      workbookStreams.push(stream)
    }
  }
  return walkDirectoryTree(entries) ?? checkBiffLinks(workbookStreams)
}

const HLINK = 0x01b8
const HLINK_TOOLTIP = 0x0800

/**
 * Walks the records of the workbook streams as the library does and refuses links whose ranges name
 * more cells than a roster's: for each cell of a link's range (and of its tooltip's) the library
 * looks the cell up, 4 billion times for rows 1-65536 and columns 1-65536.
 */
function checkBiffLinks(streams: Uint8Array[]): WorkbookRefusal | null {
  let linked = 0
  for (const stream of streams) {
    for (let at = 0; at < stream.length - 1; ) {
      const type = u16(stream, at)
      const length = at + 2 === stream.length ? 0 : u16(stream, at + 2)
      const body = at + 4
      if (type === HLINK || type === HLINK_TOOLTIP) {
        const ref = body + (type === HLINK_TOOLTIP ? 2 : 0)
        // A range the record does not hold would come from the records after it.
        if (ref + 8 > body + length) return 'unreadable'
        const rows = u16(stream, ref + 2) - u16(stream, ref) + 1
        const columns = u16(stream, ref + 6) - u16(stream, ref + 4) + 1
        linked += Math.max(0, rows) * Math.max(0, columns)
        if (linked > WORKBOOK_LIMITS.linkedCells) return 'tooLarge'
      }
      at = body + length
    }
  }
  return null
}

/**
 * The library names each directory entry by climbing from it through its parents; entries that name
 * each other as parent, sibling or child would keep it climbing forever. This is the same climb, on
 * numbers only and with a step budget.
 */
function walkDirectoryTree(
  entries: { type: number; left: number; right: number; child: number }[],
): WorkbookRefusal | null {
  const count = entries.length
  const parent: (number | undefined)[] = entries.map((_, i) => i)
  const queue: number[] = entries.map((_, i) => i)
  const lastQueued = entries.map((_, i) => i)
  const queueLimit = 4 * count + 64
  let left = NO_STREAM
  let right = NO_STREAM
  for (let j = 0; j < queue.length; j++) {
    const i = queue[j]!
    const entry = entries[i]!
    left = entry.left
    right = entry.right
    if (parent[i] === i) {
      if (left !== NO_STREAM && parent[left] !== left) parent[i] = parent[left]
      if (right !== NO_STREAM && parent[right] !== right) parent[i] = parent[right]
    }
    if (entry.child !== NO_STREAM) parent[entry.child] = i
    for (const sibling of [left, right]) {
      if (sibling === NO_STREAM || i === parent[i]) continue
      parent[sibling] = parent[i]
      if (lastQueued[sibling]! < j) {
        if (queue.length >= queueLimit) return 'unreadable'
        lastQueued[sibling] = queue.length
        queue.push(sibling)
      }
    }
  }
  for (let i = 1; i < count; i++) {
    if (parent[i] !== i) continue
    if (right !== NO_STREAM && parent[right] !== right) parent[i] = parent[right]
    else if (left !== NO_STREAM && parent[left] !== left) parent[i] = parent[left]
  }
  let steps = 16 * count + 1024
  for (let i = 1; i < count; i++) {
    if (entries[i]!.type === 0) continue
    let j: number | undefined = i
    if (j !== parent[j]) {
      do {
        if (--steps < 0) return 'unreadable'
        j = j === undefined ? undefined : parent[j]
      } while (j !== 0 && (j === undefined || NO_STREAM !== parent[j]) && j !== (j === undefined ? undefined : parent[j]))
    }
    parent[i] = NO_STREAM
  }
  return null
}
