import type {
  ExclusionPair,
  GridSize,
  SeatingOptions,
  SeatingResult,
  SeatingRules,
  SeatingStudent,
} from '../foundation/types'
import { Board, PairTable } from './board'
import { isolateStudents } from './isolation'
import { createRng } from './random'
import { repairExclusions } from './repair'
import { FRONT_ROWS, gridSeats } from './seats'
import { sortByRule } from './sorting'

/** The largest budget of the exclusion repair; the floor is 16000 and it grows by 6000 per seated student. */
export const MAX_REPAIR_STEPS = 80000
const MIN_REPAIR_STEPS = 16000
const REPAIR_STEPS_PER_STUDENT = 6000

/** The exclusion repair's budget for this many seated students. */
export function repairBudget(seatedCount: number): number {
  return Math.min(MAX_REPAIR_STEPS, Math.max(MIN_REPAIR_STEPS, REPAIR_STEPS_PER_STUDENT * seatedCount))
}

/**
 * Computes a grid seating chart: sort, place focus students in front and alternate genders,
 * separate exclusion pairs, clear the neighbours of isolated students, and report what could not
 * be met. Without a seed one is drawn, so only the "random" rule varies between calls.
 */
export function generateSeating(
  students: readonly SeatingStudent[],
  grid: GridSize,
  rules: SeatingRules,
  pairs: readonly ExclusionPair[],
  seed?: number | null,
  options?: SeatingOptions | null,
): SeatingResult {
  const rng = createRng(seed ?? Math.floor(Math.random() * 2 ** 31))
  const cellCount = gridSeats(grid).length
  const sorted = sortByRule(students, rules, rng)
  const seated = sorted.slice(0, cellCount)
  const overflow = sorted.slice(cellCount)
  const count = seated.length

  const indexOf = new Map<number, number>()
  seated.forEach((student, index) => {
    if (!indexOf.has(student.id)) indexOf.set(student.id, index)
  })
  const isMale = seated.map((student) => student.gender === 'male')
  const focusOn = Boolean(rules.focusFrontEnabled)
  const focus = seated.map((student) => focusOn && Boolean(student.focusFront))
  const checkerboard = Boolean(rules.genderAlternate) && isMale.includes(true) && isMale.includes(false)

  const board = new Board(grid.rows, grid.cols, cellCount, count)
  const frontCells: number[] = []
  const backCells: number[] = []
  for (let cell = 0; cell < cellCount; cell++) {
    if (board.rowOf[cell] <= FRONT_ROWS) frontCells.push(cell)
    else backCells.push(cell)
  }

  const placeAll = (group: number[], cells: number[]) => {
    if (!checkerboard) {
      for (let k = 0; k < group.length && k < cells.length; k++) board.place(group[k], cells[k])
      return
    }
    const males = group.filter((student) => isMale[student])
    const females = group.filter((student) => !isMale[student])
    // Ties go to the males; the majority takes the even seats so the smaller group fills the gaps.
    const [majority, minority] = males.length >= females.length ? [males, females] : [females, males]
    const firstFree = (even: boolean) =>
      cells.find((cell) => board.isFree(cell) && (board.rowOf[cell] + board.colOf[cell]) % 2 === (even ? 0 : 1))
    for (const student of majority) {
      const cell = firstFree(true) ?? firstFree(false)
      if (cell !== undefined) board.place(student, cell)
    }
    for (const student of minority) {
      const cell = firstFree(false) ?? firstFree(true)
      if (cell !== undefined) board.place(student, cell)
    }
  }

  const everyone = seated.map((_, index) => index)
  placeAll(
    everyone.filter((student) => focus[student]),
    frontCells,
  )
  placeAll(
    everyone.filter((student) => board.seatOf[student] < 0),
    frontCells.filter((cell) => board.isFree(cell)).concat(backCells),
  )

  const table = new PairTable(pairs, indexOf, count)
  repairExclusions(board, table, count, repairBudget(count))

  const isolated: number[] = []
  for (const id of options?.isolatedIds ?? []) {
    const student = indexOf.get(id)
    // A student listed twice is still one student: treated once, reported at most once.
    if (student !== undefined && !isolated.includes(student)) isolated.push(student)
  }
  const unisolated = isolateStudents(board, table, isolated, focus)

  const rowOfStudent = (student: number) => board.rowOf[board.seatOf[student]]
  return {
    assignments: board.order.map((cell) => ({
      seat: { row: board.rowOf[cell], col: board.colOf[cell] },
      studentId: seated[board.occupant[cell]].id,
    })),
    report: {
      unsatisfiedExclusions: pairs.filter(
        (_, index) =>
          table.counts(index) && board.adjacent(board.seatOf[table.first[index]], board.seatOf[table.second[index]]),
      ),
      focusFrontViolatedIds: everyone
        .filter((student) => focus[student] && rowOfStudent(student) > FRONT_ROWS)
        .map((student) => seated[student].id),
      overflowStudentIds: overflow.map((student) => student.id),
      isolationViolatedIds: unisolated.map((student) => seated[student].id),
    },
  }
}
