// What the two seat grids compute apart from drawing: seat colours, the occupant lookups and the
// two-click swap gesture.

import { ref } from 'vue'
import type { GroupArea, SeatAssignment, Student } from '../../foundation/types'

/** A seat position; counted from 1 in SeatGrid and from 0 in GroupSeatGrid. */
export interface SeatPosition {
  row: number
  col: number
}

/** Background at 7 % and border at 20 % of each chalk colour. */
export const SEAT_TINTS = [
  'bg-chalk-blue/7 border-chalk-blue/20',
  'bg-chalk-orange/7 border-chalk-orange/20',
  'bg-chalk-violet/7 border-chalk-violet/20',
  'bg-chalk-green/7 border-chalk-green/20',
  'bg-chalk-pink/7 border-chalk-pink/20',
  'bg-chalk-amber/7 border-chalk-amber/20',
] as const

/** Per group: the seats' background at 12 % and border at 35 %, and the badge in the full colour. */
export const GROUP_PALETTE = [
  { cell: 'bg-emerald-600/12 border-emerald-600/35', badge: 'bg-emerald-600' },
  { cell: 'bg-sky-700/12 border-sky-700/35', badge: 'bg-sky-700' },
  { cell: 'bg-amber-700/12 border-amber-700/35', badge: 'bg-amber-700' },
  { cell: 'bg-violet-700/12 border-violet-700/35', badge: 'bg-violet-700' },
  { cell: 'bg-rose-700/12 border-rose-700/35', badge: 'bg-rose-700' },
  { cell: 'bg-teal-700/12 border-teal-700/35', badge: 'bg-teal-700' },
] as const

function cycle(index: number, length: number): number {
  return ((index % length) + length) % length
}

/** Seats on one diagonal from lower left to upper right share a tint. */
export function seatTintClass(row: number, col: number): string {
  return SEAT_TINTS[cycle(row + col, SEAT_TINTS.length)]!
}

/** groupIndex is the group number − 1; group 7 takes group 1's colours again. */
export function groupCellClass(groupIndex: number): string {
  return GROUP_PALETTE[cycle(groupIndex, GROUP_PALETTE.length)]!.cell
}

export function groupBadgeClass(groupIndex: number): string {
  return GROUP_PALETTE[cycle(groupIndex, GROUP_PALETTE.length)]!.badge
}

export function positionKey(row: number, col: number): string {
  return `${row},${col}`
}

export function studentLookup(students: readonly Student[]): Map<number, Student> {
  return new Map(students.map((s) => [s.id, s]))
}

/** Seat → occupant of a grid chart; of two assignments to one seat the later counts. */
export function gridOccupants(
  assignments: readonly SeatAssignment[],
  students: ReadonlyMap<number, Student>,
): Map<string, Student | null> {
  const bySeat = new Map<string, Student | null>()
  for (const { seat, studentId } of assignments) {
    bySeat.set(positionKey(seat.row, seat.col), students.get(studentId) ?? null)
  }
  return bySeat
}

/** A seat of a group area as the group grid draws it. */
export interface GroupCell {
  group: number
  topRow: number
  leftCol: number
  occupant: Student | null
}

/** Seat (from 0) → cell of the area holding it; of two areas listing one seat the later counts. */
export function groupCells(areas: readonly GroupArea[], students: ReadonlyMap<number, Student>): Map<string, GroupCell> {
  const cells = new Map<string, GroupCell>()
  for (const area of areas) {
    const { topRow, leftCol } = area.bounds
    for (const seat of area.seats) {
      const occupant = seat.studentId === null ? null : (students.get(seat.studentId) ?? null)
      cells.set(positionKey(seat.row, seat.col), { group: area.group, topRow, leftCol, occupant })
    }
  }
  return cells
}

export interface ClickOutcome {
  selected: SeatPosition | null
  /** The seat selected first and the seat clicked second, as fresh objects. */
  swap: [SeatPosition, SeatPosition] | null
}

/** First click selects, a click on the selected seat clears, a click on another seat asks for a swap. */
export function clickSeat(selected: SeatPosition | null, clicked: SeatPosition): ClickOutcome {
  if (!selected) return { selected: { row: clicked.row, col: clicked.col }, swap: null }
  if (selected.row === clicked.row && selected.col === clicked.col) return { selected: null, swap: null }
  return {
    selected: null,
    swap: [
      { row: selected.row, col: selected.col },
      { row: clicked.row, col: clicked.col },
    ],
  }
}

/**
 * A grid's two-click swap: whether a seat is the selected one, and the one click listener the grid puts
 * on its container (cells without a data-seat, such as gaps, ignore clicks).
 */
export function useSeatSelection(swap: (first: SeatPosition, second: SeatPosition) => void): {
  isSelected: (seat: SeatPosition) => boolean
  onGridClick: (event: MouseEvent) => void
} {
  const selected = ref<SeatPosition | null>(null)
  return {
    isSelected(seat) {
      const sel = selected.value
      return sel !== null && sel.row === seat.row && sel.col === seat.col
    },
    onGridClick(event) {
      const seat = seatOfClick(event.target)
      if (!seat) return
      const outcome = clickSeat(selected.value, seat)
      selected.value = outcome.selected
      if (outcome.swap) swap(...outcome.swap)
    },
  }
}

/** The seat named by the data-seat attribute ("row,col") of the clicked cell or its ancestors. */
export function seatOfClick(target: EventTarget | null): SeatPosition | null {
  const cell = target instanceof Element ? target.closest<HTMLElement>('[data-seat]') : null
  const match = cell ? /^(-?\d+),(-?\d+)$/.exec(cell.dataset.seat ?? '') : null
  return match ? { row: Number(match[1]), col: Number(match[2]) } : null
}
