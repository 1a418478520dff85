// A slow, step-by-step grid seating computation that follows the rules word for word: maps keyed
// by seat text, every violation found afresh after every exchange, every candidate seat checked
// against every pair. The differential test holds the fast engine to it.

import type {
  ExclusionPair,
  GridSize,
  Seat,
  SeatingOptions,
  SeatingResult,
  SeatingRules,
  SeatingStudent,
} from '../../foundation/types'
import { createRng } from '../random'
import { FRONT_ROWS, findViolations, gridSeats, isAdjacent, seatKey, swapStudentSeats } from '../seats'
import { sortByRule } from '../sorting'

export interface LiteralTrace {
  repairSteps: number
  repairEnd: 'none left' | 'budget spent' | 'no candidate'
  isolationMoves: number
}

export function literalSeating(
  students: readonly SeatingStudent[],
  grid: GridSize,
  rules: SeatingRules,
  pairs: readonly ExclusionPair[],
  seed: number,
  options: SeatingOptions,
): { result: SeatingResult; trace: LiteralTrace } {
  // 1. and 2.
  const rng = createRng(seed)
  const seats = gridSeats(grid)
  const capacity = grid.rows * grid.cols
  const sorted = sortByRule(students, rules, rng)
  const seated = sorted.slice(0, capacity)
  const overflow = sorted.slice(capacity)

  // 3. and 4.
  const focus = rules.focusFrontEnabled ? seated.filter((s) => s.focusFront) : []
  const checkerboard =
    rules.genderAlternate && seated.some((s) => s.gender === 'male') && seated.some((s) => s.gender === 'female')

  // 5.
  const occupancy = new Map<string, number>()
  const seatOf = new Map<number, Seat>()
  const isFree = (seat: Seat) => !occupancy.has(seatKey(seat))
  const take = (id: number, seat: Seat) => {
    occupancy.set(seatKey(seat), id)
    seatOf.set(id, seat)
  }
  const isEven = (seat: Seat) => (seat.row + seat.col) % 2 === 0
  const placeAll = (group: SeatingStudent[], targets: Seat[]) => {
    if (!checkerboard) {
      group.forEach((s, i) => {
        if (i < targets.length) take(s.id, targets[i])
      })
      return
    }
    const males = group.filter((s) => s.gender === 'male')
    const females = group.filter((s) => s.gender === 'female')
    const majority = males.length >= females.length ? males : females
    const minority = majority === males ? females : males
    for (const s of majority) {
      const seat = targets.find((t) => isFree(t) && isEven(t)) ?? targets.find((t) => isFree(t) && !isEven(t))
      if (seat) take(s.id, seat)
    }
    for (const s of minority) {
      const seat = targets.find((t) => isFree(t) && !isEven(t)) ?? targets.find((t) => isFree(t) && isEven(t))
      if (seat) take(s.id, seat)
    }
  }
  const frontSeats = seats.filter((seat) => seat.row <= FRONT_ROWS)
  const backSeats = seats.filter((seat) => seat.row > FRONT_ROWS)
  placeAll(focus, frontSeats)
  placeAll(
    seated.filter((s) => !seatOf.has(s.id)),
    frontSeats.filter(isFree).concat(backSeats),
  )

  // 6.
  const trace: LiteralTrace = { repairSteps: 0, repairEnd: 'none left', isolationMoves: 0 }
  let budget = Math.min(80000, Math.max(16000, 6000 * seated.length))
  let violations = findViolations(pairs, seatOf)
  while (violations.length > 0) {
    if (budget <= 0) {
      trace.repairEnd = 'budget spent'
      break
    }
    budget--
    trace.repairSteps++
    const { aId, bId } = violations[0]
    const seatA = seatOf.get(aId)!
    const candidate = seated.find((s) => s.id !== aId && s.id !== bId && !isAdjacent(seatOf.get(s.id)!, seatA))
    if (!candidate) {
      trace.repairEnd = 'no candidate'
      break
    }
    swapStudentSeats(bId, candidate.id, occupancy, seatOf)
    violations = findViolations(pairs, seatOf)
  }

  // 7.
  const seatedIds = new Set(seated.map((s) => s.id))
  const isolated: number[] = []
  for (const id of options.isolatedIds) if (seatedIds.has(id) && !isolated.includes(id)) isolated.push(id)
  const focusIds = new Set(focus.map((s) => s.id))
  const countedPairs = pairs.filter((p) => seatedIds.has(p.aId) && seatedIds.has(p.bId))
  const partnersOf = (id: number) =>
    countedPairs.flatMap((p) => (p.aId === id ? [p.bId] : p.bId === id ? [p.aId] : [])).filter((p) => p !== id)
  const neighbours = (seat: Seat): Seat[] =>
    [
      { row: seat.row - 1, col: seat.col },
      { row: seat.row + 1, col: seat.col },
      { row: seat.row, col: seat.col - 1 },
      { row: seat.row, col: seat.col + 1 },
    ].filter((n) => n.row >= 1 && n.row <= grid.rows && n.col >= 1 && n.col <= grid.cols)
  const isClear = (seat: Seat) => neighbours(seat).every(isFree)
  const mayTake = (id: number, seat: Seat) =>
    (!focusIds.has(id) || seat.row <= FRONT_ROWS) && partnersOf(id).every((p) => !isAdjacent(seatOf.get(p)!, seat))
  const move = (id: number, seat: Seat) => {
    occupancy.delete(seatKey(seatOf.get(id)!))
    take(id, seat)
    trace.isolationMoves++
  }
  const isolationViolatedIds: number[] = []
  for (const s of isolated) {
    const home = seatOf.get(s)!
    if (isClear(home)) continue
    const target = seats.find((seat) => isFree(seat) && isClear(seat) && mayTake(s, seat))
    if (target) {
      move(s, target)
      continue
    }
    let moved = false
    for (const neighbour of neighbours(home)) {
      const t = occupancy.get(seatKey(neighbour))
      if (t === undefined) continue
      const others = isolated.filter((i) => i !== t)
      const dest = seats.find(
        (seat) =>
          isFree(seat) &&
          mayTake(t, seat) &&
          (!isolated.includes(t) || isClear(seat)) &&
          others.every((i) => !isAdjacent(seatOf.get(i)!, seat)),
      )
      if (dest) {
        move(t, dest)
        moved = true
      }
    }
    if (!moved || !isClear(home)) isolationViolatedIds.push(s)
  }

  // 8.
  const result: SeatingResult = {
    assignments: [...occupancy].map(([, id]) => ({ seat: seatOf.get(id)!, studentId: id })),
    report: {
      unsatisfiedExclusions: findViolations(pairs, seatOf),
      focusFrontViolatedIds: focus.filter((s) => seatOf.get(s.id)!.row > FRONT_ROWS).map((s) => s.id),
      overflowStudentIds: overflow.map((s) => s.id),
      isolationViolatedIds,
    },
  }
  return { result, trace }
}
