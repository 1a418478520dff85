// The seat charts and the group list as .xlsx workbooks. The layout of each sheet is computed by pure
// functions below; the builders load the workbook library (its own chunk, loaded on first use) and
// turn that layout into bytes. Every cell is text, and nothing but column widths is formatted.

import type { GridSize, GroupArea, GroupList, PodiumSide, SeatAssignment, Student } from '../foundation/types'
import { loadSheetLibrary, type SheetLibrary } from './sheetLibrary'

export const PODIUM_LABEL = '讲台'
export const SEATING_SHEET_NAME = '座位表'
export const GROUP_LIST_SHEET_NAME = '分组名单'
export const GROUP_LIST_HEADER = ['组号', '学号', '姓名', '性别'] as const

/** One sheet before it is written: rows of texts from A1 on, and column widths in characters from A on. */
export interface SheetLayout {
  name: string
  rows: string[][]
  widths: number[]
}

const SEAT_COLUMN_WIDTH = 10
const GROUP_LIST_WIDTHS = [10, 12, 14, 8]

export function groupLabel(group: number): string {
  return `第 ${group} 组`
}

/**
 * The stored width of a column n characters wide: (n·6 + 5) / 6 to the nearest 1/256, the ECMA-376
 * width at a maximum digit width of 6 pixels. Computed here rather than by the library, whose digit
 * width is module state that reading a workbook may change.
 */
export function storedColumnWidth(chars: number): number {
  return Math.round(((chars * 6 + 5) / 6) * 256) / 256
}

/**
 * Puts the podium label beside the seat rows, which are never turned: seat row 1 stays the top seat
 * row whatever the side. A side this does not know adds no label.
 */
function withPodium(matrix: string[][], podiumSide: PodiumSide): string[][] {
  switch (podiumSide) {
    case 'top':
      return [[PODIUM_LABEL], ...matrix]
    case 'bottom':
      return [...matrix, [PODIUM_LABEL]]
    case 'left':
      return matrix.map((row) => [PODIUM_LABEL, ...row])
    case 'right':
      return matrix.map((row) => [...row, PODIUM_LABEL])
    default:
      return matrix
  }
}

function seatWidths(seatColumns: number, podiumSide: PodiumSide): number[] {
  const podiumColumn = podiumSide === 'left' || podiumSide === 'right' ? 1 : 0
  return new Array<number>(seatColumns + podiumColumn).fill(SEAT_COLUMN_WIDTH)
}

function namesById(students: readonly Student[]): Map<number, string> {
  return new Map(students.map((s) => [s.id, s.name]))
}

export function gridSeatingLayout(
  grid: GridSize,
  assignments: readonly SeatAssignment[],
  students: readonly Student[],
  podiumSide: PodiumSide,
): SheetLayout {
  const names = namesById(students)
  const bySeat = new Map<string, number>()
  // A later assignment to the same seat replaces the earlier one.
  for (const { seat, studentId } of assignments) bySeat.set(`${seat.row},${seat.col}`, studentId)
  const matrix: string[][] = []
  for (let row = 1; row <= grid.rows; row++) {
    const cells: string[] = []
    for (let col = 1; col <= grid.cols; col++) {
      const id = bySeat.get(`${row},${col}`)
      cells.push((id === undefined ? undefined : names.get(id)) ?? '')
    }
    matrix.push(cells)
  }
  return {
    name: SEATING_SHEET_NAME,
    rows: withPodium(matrix, podiumSide),
    widths: seatWidths(Math.max(grid.cols, 0), podiumSide),
  }
}

/** Covers the areas only: from A1 to the last area seat, gaps between groups written as empty cells. */
export function groupSeatingLayout(
  areas: readonly GroupArea[],
  students: readonly Student[],
  podiumSide: PodiumSide,
): SheetLayout {
  const names = namesById(students)
  let lastRow = 0
  let lastCol = 0
  for (const area of areas) {
    for (const seat of area.seats) {
      lastRow = Math.max(lastRow, seat.row)
      lastCol = Math.max(lastCol, seat.col)
    }
  }
  const matrix = Array.from({ length: lastRow + 1 }, () => new Array<string>(lastCol + 1).fill(''))
  for (const area of areas) {
    for (const seat of area.seats) {
      // The extent is taken over the seats, so no row can be missing; a negative index is no seat.
      const row = matrix[seat.row]
      if (!row || seat.col < 0) continue
      const name = seat.studentId === null ? undefined : names.get(seat.studentId)
      if (seat.row === area.bounds.topRow && seat.col === area.bounds.leftCol) {
        row[seat.col] = groupLabel(area.group) + (name ? `·${name}` : '')
      } else if (seat.studentId !== null) {
        row[seat.col] = name ?? ''
      }
    }
  }
  return { name: SEATING_SHEET_NAME, rows: withPodium(matrix, podiumSide), widths: seatWidths(lastCol + 1, podiumSide) }
}

export function groupListLayout(groups: GroupList, students: readonly Student[]): SheetLayout {
  const byId = new Map(students.map((s) => [s.id, s]))
  const rows: string[][] = [[...GROUP_LIST_HEADER]]
  groups.forEach((members, index) => {
    for (const id of members) {
      const student = byId.get(id)
      if (!student) continue
      rows.push([groupLabel(index + 1), student.studentNo, student.name, student.gender === 'male' ? '男' : '女'])
    }
  })
  return { name: GROUP_LIST_SHEET_NAME, rows, widths: [...GROUP_LIST_WIDTHS] }
}

/** The .xlsx bytes of a one-sheet workbook: text cells in shared strings, custom widths, compressed. */
export function writeSheetWorkbook(library: SheetLibrary, layout: SheetLayout): Uint8Array {
  const { utils, write } = library
  const sheet = utils.aoa_to_sheet(layout.rows)
  sheet['!cols'] = layout.widths.map((chars) => ({ width: storedColumnWidth(chars) }))
  // A workbook without a format table of its own is written with the library's shared one, which holds
  // the formats of the last workbook read (a roster import): cells then carry a style for their
  // "General". A table of General alone writes unstyled cells and no number format at all.
  const book = Object.assign(utils.book_new(), { SSF: { 0: 'General' } })
  utils.book_append_sheet(book, sheet, layout.name)
  // Shared strings make every cell a plain text cell (t="s"); without them the library marks texts as
  // formula results (t="str").
  const bytes: ArrayBuffer = write(book, { type: 'array', bookType: 'xlsx', bookSST: true, compression: true })
  return new Uint8Array(bytes)
}

export async function buildGridSeatingWorkbook(
  grid: GridSize,
  assignments: readonly SeatAssignment[],
  students: readonly Student[],
  podiumSide: PodiumSide,
): Promise<Uint8Array> {
  const layout = gridSeatingLayout(grid, assignments, students, podiumSide)
  return writeSheetWorkbook(await loadSheetLibrary(), layout)
}

export async function buildGroupSeatingWorkbook(
  areas: readonly GroupArea[],
  students: readonly Student[],
  podiumSide: PodiumSide,
): Promise<Uint8Array> {
  const layout = groupSeatingLayout(areas, students, podiumSide)
  return writeSheetWorkbook(await loadSheetLibrary(), layout)
}

export async function buildGroupListWorkbook(groups: GroupList, students: readonly Student[]): Promise<Uint8Array> {
  const layout = groupListLayout(groups, students)
  return writeSheetWorkbook(await loadSheetLibrary(), layout)
}
