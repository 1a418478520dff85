import type { CellObject, WorkSheet } from '@e965/xlsx'
import { logger } from '../foundation/logger'
import { errResult, validationError, type Result } from '../foundation/result'
import type { RosterParseResult } from '../foundation/types'
import { checkRoster } from './rosterCheck'
import type { SheetLibrary, SheetReader } from './sheetLibrary'

export const UNREADABLE_WORKBOOK = '无法解析该文件，请确认为有效的 Excel 文件'
export const NO_SHEET = 'Excel 文件为空：未找到工作表'

/**
 * Reads a roster workbook (.xlsx, or .xls of Excel 5.0/95 or 97–2003) from the whole file's bytes and
 * checks it line by line. The library comes from `loadSheetReader()`; this function itself touches
 * neither the database nor the screen, and never throws.
 */
export function parseRosterWorkbook(bytes: Uint8Array, library: SheetReader): Result<RosterParseResult> {
  let rows: string[][] | null
  try {
    rows = readFirstSheet(bytes, library)
  } catch (cause) {
    logger.error('解析 Excel 文件失败', cause)
    return errResult(validationError(UNREADABLE_WORKBOOK))
  }
  if (rows === null) return errResult(validationError(NO_SHEET))
  return checkRoster(rows)
}

const ZIP_SIGNATURE = [0x50, 0x4b, 0x03, 0x04]
const COMPOUND_FILE_SIGNATURE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]

function startsWith(bytes: Uint8Array, signature: readonly number[]): boolean {
  return signature.every((byte, i) => bytes[i] === byte)
}

/**
 * The trimmed cell texts of the first sheet's used range, header row first; null when the workbook
 * has no sheet. Throws when the bytes are not a workbook.
 */
export function readFirstSheet(bytes: Uint8Array, library: SheetReader): string[][] | null {
  // The library would also take plain text, HTML and other formats as a sheet; a roster is only an
  // .xlsx (a zip package) or an .xls (a compound file), so anything else is refused before parsing.
  if (!startsWith(bytes, ZIP_SIGNATURE) && !startsWith(bytes, COMPOUND_FILE_SIGNATURE)) {
    throw new Error('not an .xlsx or .xls file')
  }
  const workbook = library.read(bytes, {
    type: 'array',
    dense: true,
    sheets: 0,
    cellFormula: false,
    cellHTML: false,
    cellText: false,
    cellNF: false,
    cellStyles: false,
    cellDates: false,
  })
  const name = workbook.SheetNames[0]
  if (name === undefined) return null
  const sheet = workbook.Sheets[name]
  return sheet ? usedRangeRows(sheet, library) : []
}

// The largest sheet a spreadsheet program writes (A1:XFD1048576, counted from 0 here). A cell past
// it is no workbook's: refused, like any file the library reads wrongly.
const LAST_ROW = 1_048_575
const LAST_COLUMN = 16_383

/**
 * The rows of the sheet's declared range, visiting only the rows and cells that exist: a range such
 * as A1:XFD1048576 over a few lines costs what the lines cost. Rows holding no cell are left out (they
 * are empty lines, skipped anyway); the first row of the range is always kept, as the header row.
 * Throws on a cell past the last row or column a sheet can have.
 */
function usedRangeRows(sheet: WorkSheet, library: SheetLibrary): string[][] {
  const ref = sheet['!ref']
  if (!ref) return []
  const range = library.utils.decode_range(ref)
  const data = sheet['!data'] ?? denseCells(sheet, library)
  if (data.length - 1 > LAST_ROW) throw new Error(`a cell in row ${data.length} is past the sheet's last row`)
  const rows: string[][] = []
  if (!data[range.s.r]) rows.push([])
  // Object.keys gives an array's indices in order and skips its holes without visiting them.
  for (const r of Object.keys(data).map(Number)) {
    const cells = data[r]
    if (!cells || r < range.s.r || r > range.e.r) continue
    if (cells.length - 1 > LAST_COLUMN) throw new Error(`a cell in row ${r + 1} is past the sheet's last column`)
    const row: string[] = []
    for (const c of Object.keys(cells).map(Number)) {
      const cell = cells[c]
      if (cell && c >= range.s.c && c <= range.e.c) row[c - range.s.c] = cellText(cell).trim()
    }
    rows.push(row)
  }
  if (rows.length === 0) rows.push([])
  return rows
}

/** Cells by row and column from a sheet that the library returned keyed by address. */
function denseCells(sheet: WorkSheet, library: SheetLibrary): CellObject[][] {
  const data: CellObject[][] = []
  for (const address of Object.keys(sheet)) {
    if (address.startsWith('!')) continue
    const { r, c } = library.utils.decode_cell(address)
    ;(data[r] ??= [])[c] = sheet[address] as CellObject
  }
  return data
}

/**
 * A cell's stored value as text: text as written, a number as JavaScript writes it, a boolean as
 * true/false, a formula by its cached result; error and empty cells give the empty text. NUL
 * characters (padding in old exports, or .xlsx's _x0000_) are dropped: the program stores none.
 */
function cellText(cell: CellObject): string {
  const value = cell.v
  switch (cell.t) {
    case 's':
      return typeof value === 'string' ? value.replaceAll('\0', '') : ''
    case 'n':
      return typeof value === 'number' ? String(value) : ''
    case 'b':
      return value ? 'true' : 'false'
    case 'd':
      // Dates arrive as serial numbers; a date value of another form has no stored number to give.
      return typeof value === 'number' ? String(value) : ''
    default:
      return ''
  }
}
