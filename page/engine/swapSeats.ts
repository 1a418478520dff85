import type { Seat, SeatEntry, SeatSwapResult } from '../foundation/types'

/**
 * Exchanges the occupants of two seats of a chart, or moves a student to an empty seat. The
 * touched seats go to the end of the chart's order, the first seat passed before the second.
 * One seat passed twice leaves the chart as it is (refused like two empty seats when empty).
 */
export function swapSeats(entries: readonly SeatEntry[], first: Seat, second: Seat): SeatSwapResult {
  const isAt = (entry: SeatEntry, seat: Seat) => entry.row === seat.row && entry.col === seat.col
  const inFirst = entries.find((entry) => isAt(entry, first))
  const inSecond = entries.find((entry) => isAt(entry, second))
  if (inFirst === undefined && inSecond === undefined) return { ok: false, message: '无法交换两个空位' }
  if (first.row === second.row && first.col === second.col) return { ok: true, value: entries.map((e) => ({ ...e })) }

  const value = entries.filter((entry) => !isAt(entry, first) && !isAt(entry, second)).map((entry) => ({ ...entry }))
  if (inSecond !== undefined) value.push({ row: first.row, col: first.col, studentId: inSecond.studentId })
  if (inFirst !== undefined) value.push({ row: second.row, col: second.col, studentId: inFirst.studentId })
  return { ok: true, value }
}
