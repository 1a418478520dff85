import { FRONT_ROWS } from './seats'
import type { Board, PairTable } from './board'

/**
 * Clears the four neighbour seats of each isolated student where front rows and exclusion pairs
 * allow: first by moving the student to a clear free seat, else by moving its neighbours away.
 * Returns the isolated students left with a neighbour, in the order they were treated.
 */
export function isolateStudents(
  board: Board,
  pairs: PairTable,
  isolated: readonly number[],
  frontOnly: readonly boolean[],
): number[] {
  const { occupant, seatOf, neighbours } = board
  const isIsolated = new Uint8Array(seatOf.length)
  for (const student of isolated) isIsolated[student] = 1

  const mayTake = (student: number, cell: number): boolean => {
    if (frontOnly[student] && board.rowOf[cell] > FRONT_ROWS) return false
    for (let k = cell * 4; k < cell * 4 + 4; k++) {
      const other = neighbours[k] < 0 ? -1 : occupant[neighbours[k]]
      if (other >= 0 && other !== student && pairs.between(student, other) >= 0) return false
    }
    return true
  }
  const besideOtherIsolated = (student: number, cell: number): boolean => {
    for (let k = cell * 4; k < cell * 4 + 4; k++) {
      const other = neighbours[k] < 0 ? -1 : occupant[neighbours[k]]
      if (other >= 0 && other !== student && isIsolated[other] === 1) return true
    }
    return false
  }
  const firstFree = (accept: (cell: number) => boolean): number => {
    for (let cell = 0; cell < board.cellCount; cell++) {
      if (board.isFree(cell) && accept(cell)) return cell
    }
    return -1
  }

  const unmet: number[] = []
  for (const student of isolated) {
    const home = seatOf[student]
    if (board.isClear(home)) continue
    // Clearness is judged with the student still seated, so a free seat beside it never qualifies.
    const target = firstFree((cell) => board.isClear(cell) && mayTake(student, cell))
    if (target >= 0) {
      board.move(student, target)
      continue
    }
    let moved = false
    for (let k = home * 4; k < home * 4 + 4; k++) {
      const neighbour = neighbours[k] < 0 ? -1 : occupant[neighbours[k]]
      if (neighbour < 0) continue
      const seat = firstFree(
        (cell) =>
          mayTake(neighbour, cell) &&
          (isIsolated[neighbour] === 0 || board.isClear(cell)) &&
          !besideOtherIsolated(neighbour, cell),
      )
      if (seat < 0) continue
      board.move(neighbour, seat)
      moved = true
    }
    if (!moved || !board.isClear(home)) unmet.push(student)
  }
  return unmet
}
