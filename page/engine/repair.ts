import { LowestSet, type Board, type PairTable } from './board'

/**
 * Moves students apart until no exclusion pair sits side by side, the budget is spent, or the
 * first violation has no candidate to exchange with.
 *
 * Each step exchanges the second student of the first violated pair with the first student in
 * seating order who does not sit beside the pair's first student. Two things keep the worst case
 * (every step of the budget used) within a click without changing the outcome:
 * - Only pairs that touch the two exchanged students can change, so the violated pairs are kept
 *   as a set and updated around those two seats instead of rescanning every pair.
 * - A step depends on the seats alone, so once the seats repeat the repair runs in a loop until
 *   the budget ends. A loop is spotted with Brent's method on a hash of the seats (confirmed
 *   seat by seat), and whole turns of it are skipped: only the budget left over after the last
 *   full turn is stepped through.
 */
export function repairExclusions(board: Board, pairs: PairTable, studentCount: number, budget: number): void {
  const { seatOf, occupant, neighbours } = board
  const violated = new LowestSet(pairs.first.length)
  for (const index of pairs.leading) {
    if (board.adjacent(seatOf[pairs.first[index]], seatOf[pairs.second[index]])) violated.add(index)
  }

  // Marks (or clears) every pair between the student and the occupants of the seats around it.
  const touch = (student: number, mark: boolean) => {
    const at = seatOf[student] * 4
    for (let k = at; k < at + 4; k++) {
      const cell = neighbours[k]
      if (cell < 0) continue
      const other = occupant[cell]
      if (other < 0) continue
      const index = pairs.between(student, other)
      if (index < 0) continue
      if (mark) violated.add(index)
      else violated.delete(index)
    }
  }

  let hash = 0
  for (let student = 0; student < studentCount; student++) hash ^= seatHash(student, seatOf[student])
  let looking = true
  let power = 1
  let sinceSaved = 0
  let savedHash = hash
  const saved = seatOf.slice()

  let left = budget
  while (left > 0) {
    const index = violated.lowest()
    if (index < 0) return
    left--
    const a = pairs.first[index]
    const b = pairs.second[index]
    const seatA = seatOf[a]
    let candidate = -1
    for (let k = 0; k < studentCount; k++) {
      if (k !== a && k !== b && !board.adjacent(seatOf[k], seatA)) {
        candidate = k
        break
      }
    }
    if (candidate < 0) return

    const seatB = seatOf[b]
    const seatC = seatOf[candidate]
    touch(b, false)
    touch(candidate, false)
    board.swap(b, candidate)
    touch(b, true)
    touch(candidate, true)
    hash ^= seatHash(b, seatB) ^ seatHash(b, seatC) ^ seatHash(candidate, seatC) ^ seatHash(candidate, seatB)

    if (!looking) continue
    sinceSaved++
    if (hash === savedHash && sameSeats(saved, seatOf)) {
      // The seats now are those of sinceSaved steps ago: every further turn ends where it began.
      left %= sinceSaved
      looking = false
    } else if (sinceSaved === power) {
      saved.set(seatOf)
      savedHash = hash
      power *= 2
      sinceSaved = 0
    }
  }
}

/** One student in one cell, mixed to 32 bits; the seats hash to the XOR over all students. */
function seatHash(student: number, cell: number): number {
  let h = Math.imul(student + 1, 0x9e3779b1) ^ Math.imul(cell + 1, 0x85ebca77)
  h = Math.imul(h ^ (h >>> 16), 0x7feb352d)
  h = Math.imul(h ^ (h >>> 15), 0x846ca68b)
  return h ^ (h >>> 16)
}

function sameSeats(a: Int32Array, b: Int32Array): boolean {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false
  return true
}
