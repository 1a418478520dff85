// Little-endian fields of a zip or compound file. Bytes past the end read as 0, as they do in the
// workbook library.

export const u16 = (b: Uint8Array, at: number) => (b[at] ?? 0) | ((b[at + 1] ?? 0) << 8)

export const i32 = (b: Uint8Array, at: number) =>
  (b[at] ?? 0) | ((b[at + 1] ?? 0) << 8) | ((b[at + 2] ?? 0) << 16) | ((b[at + 3] ?? 0) << 24)

export const u32 = (b: Uint8Array, at: number) => i32(b, at) >>> 0
