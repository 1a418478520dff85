import type { ExclusionPair, GridSize, Seat } from '../foundation/types'

/** Rows 1 to 3 are the front rows, whichever side the podium is drawn on. */
export const FRONT_ROWS = 3

/** Every seat of the grid, row by row and left to right, counted from 1. */
export function gridSeats(grid: GridSize): Seat[] {
  const seats: Seat[] = []
  for (let row = 1; row <= grid.rows; row++) {
    for (let col = 1; col <= grid.cols; col++) seats.push({ row, col })
  }
  return seats
}

export function seatKey(seat: Seat): string {
  return `${seat.row},${seat.col}`
}

/** Side by side or one behind the other; diagonal seats are not adjacent. */
export function isAdjacent(a: Seat, b: Seat): boolean {
  return Math.abs(a.row - b.row) + Math.abs(a.col - b.col) === 1
}

/** The pairs whose two students both have seats and sit adjacent, in the order of the pairs. */
export function findViolations(pairs: readonly ExclusionPair[], seatOf: ReadonlyMap<number, Seat>): ExclusionPair[] {
  return pairs.filter((pair) => {
    const a = seatOf.get(pair.aId)
    const b = seatOf.get(pair.bId)
    return a !== undefined && b !== undefined && isAdjacent(a, b)
  })
}

/** Exchanges the seats of two students in both maps; nothing changes when either has no seat. */
export function swapStudentSeats(
  aId: number,
  bId: number,
  occupancy: Map<string, number>,
  seatOf: Map<number, Seat>,
): void {
  const seatA = seatOf.get(aId)
  const seatB = seatOf.get(bId)
  if (seatA === undefined || seatB === undefined) return
  occupancy.set(seatKey(seatA), bId)
  occupancy.set(seatKey(seatB), aId)
  seatOf.set(aId, seatB)
  seatOf.set(bId, seatA)
}
