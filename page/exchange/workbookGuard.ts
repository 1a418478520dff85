// The workbook library trusts the structure of the file it reads: it inflates a zip part for as long
// as its deflate stream lasts, and follows the sector chains and directory links of an .xls wherever
// they lead, without noticing a loop. A corrupt or hostile file of a few hundred kilobytes can so make
// it build gigabytes or never end. The checks below walk the same structures first, cheaply and with a
// budget, and refuse what no roster can be before the library sees the bytes.

/** What the checks make of a file: nothing to object to, too much content, or a broken structure. */
export type WorkbookRefusal = 'tooLarge' | 'unreadable'

export const WORKBOOK_LIMITS = {
  // A sheet of a thousand lines is under 1 MiB of XML; the library's time grows faster than linearly
  // with the size of a part (27 MB of sheet took it about 10 s), so a part stays well below that.
  partBytes: 4 * 1024 * 1024,
  // Pictures and further sheets count too, but only their bytes, never parsed.
  packageBytes: 32 * 1024 * 1024,
  parts: 4096,
  // A spreadsheet's compound file holds a handful of directory entries; a few hundred with macros
  // or embedded objects.
  directoryEntries: 2048,
} as const

/**
 * Walks the container of an .xlsx (zip) or .xls (compound file) the way the workbook library will,
 * and says why it must not be handed over, or null. Files of other kinds pass: the reader refuses them.
 */
export async function checkWorkbookContainer(bytes: Uint8Array): Promise<WorkbookRefusal | null> {
  if (bytes[0] === 0x50 && bytes[1] === 0x4b) return checkZipPackage(bytes)
  if (bytes[0] === 0xd0 && bytes[1] === 0xcf) return checkCompoundFile(bytes)
  return null
}

const u16 = (b: Uint8Array, at: number) => (b[at] ?? 0) | ((b[at + 1] ?? 0) << 8)
// Bytes past the end read as 0, as they do in the library.
const i32 = (b: Uint8Array, at: number) =>
  (b[at] ?? 0) | ((b[at + 1] ?? 0) << 8) | ((b[at + 2] ?? 0) << 16) | ((b[at + 3] ?? 0) << 24)
const u32 = (b: Uint8Array, at: number) => i32(b, at) >>> 0

/** The compressed size a ZIP64 extra field gives, if the field list holds one. */
function zip64CompressedSize(b: Uint8Array, start: number, end: number): number | undefined {
  let found: number | undefined
  for (let at = start; at <= end - 4; ) {
    const type = u16(b, at)
    const size = u16(b, at + 2)
    if (type === 0x0001) found = u32(b, at + 12) + u32(b, at + 16) * 2 ** 32
    at += 4 + size
  }
  return found
}

/**
 * Checks every part that the central directory lists by inflating it, counting and dropping the
 * bytes: the sizes a zip declares can lie, the inflated stream cannot. Parts are inflated in small
 * steps, so a part that would grow to gigabytes is stopped a few megabytes past the limit.
 */
async function checkZipPackage(b: Uint8Array): Promise<WorkbookRefusal | null> {
  // The end record: the last one in the file, as the library finds it.
  let end = b.length - 22
  while (end >= 0 && !(b[end] === 0x50 && b[end + 1] === 0x4b && b[end + 2] === 0x05 && b[end + 3] === 0x06)) end--
  if (end < 0) return 'unreadable'
  const count = u16(b, end + 8)
  if (count > WORKBOOK_LIMITS.parts) return 'tooLarge'
  let entry = u32(b, end + 16)
  let total = 0
  for (let n = 0; n < count; n++) {
    if (entry + 46 > b.length) return 'unreadable'
    const method = u16(b, entry + 10)
    const centralSize = u32(b, entry + 20)
    const nameLength = u16(b, entry + 28)
    const extraLength = u16(b, entry + 30)
    const extraStart = entry + 46 + nameLength
    const centralZip64 = zip64CompressedSize(b, extraStart, extraStart + extraLength)
    const local = u32(b, entry + 42)
    entry = extraStart + extraLength + u16(b, entry + 32)

    if (local + 30 > b.length) return 'unreadable'
    const localSize = u32(b, local + 18)
    const localExtraStart = local + 30 + u16(b, local + 26)
    const localExtraEnd = localExtraStart + u16(b, local + 28)
    const localZip64 = zip64CompressedSize(b, localExtraStart, localExtraEnd)
    // A part written with a data descriptor declares its sizes only in the central directory.
    const compressed = centralZip64 ?? localZip64 ?? (localSize || centralSize)
    const data = localExtraEnd
    if (data + compressed > b.length) return 'unreadable'

    let size: number | 'tooLarge' | 'unreadable'
    if (method === 0) size = compressed
    else if (method === 8) size = await inflatedSize(b.subarray(data, data + compressed), WORKBOOK_LIMITS.partBytes)
    else continue // The library refuses other methods itself.
    if (typeof size === 'string') return size
    if (size > WORKBOOK_LIMITS.partBytes) return 'tooLarge'
    total += size
    if (total > WORKBOOK_LIMITS.packageBytes) return 'tooLarge'
  }
  return null
}

// One deflate step of this many input bytes gives at most about a thousand times as much output.
const INFLATE_STEP = 4096

/**
 * How many bytes a raw deflate stream inflates to, or 'tooLarge' once past `limit`; 'unreadable' when
 * the stream is broken or does not end exactly where its part does.
 */
async function inflatedSize(stream: Uint8Array, limit: number): Promise<number | WorkbookRefusal> {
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
    }
    await feeding
    return size
  } catch {
    return 'unreadable'
  }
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
  const entries: Entry[] = []
  for (let index = 0; index < entryCount; index++) {
    const at = index * 128
    const start = i32(directory, at + 116)
    const size = i32(directory, at + 120)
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
  }
  return walkDirectoryTree(entries)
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
