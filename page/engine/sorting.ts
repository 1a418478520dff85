import type { SeatingRules, SeatingStudent } from '../foundation/types'
import { shuffle, type Rng } from './random'

/** A sort comparison that puts missing values last in both directions. */
export function compareNullable(a: number | null, b: number | null, ascending: boolean): number {
  if (a == null && b == null) return 0
  if (a == null) return 1
  if (b == null) return -1
  return ascending ? a - b : b - a
}

/**
 * The seating order under a sort rule, on a copy; equal students keep their roster order.
 * A rule outside the seven (only a hand-edited database can hold one) seats as "height_asc",
 * the rule a class has before anything is stored.
 */
export function sortByRule<T extends SeatingStudent>(
  students: readonly T[],
  rules: Pick<SeatingRules, 'sortRule'>,
  rng: Rng,
): T[] {
  const sorted = (compare: (a: T, b: T) => number) => students.slice().sort(compare)
  switch (rules.sortRule) {
    case 'height_desc':
      return sorted((a, b) => compareNullable(a.heightCm, b.heightCm, false))
    case 'score_asc':
      return sorted((a, b) => compareNullable(a.score, b.score, true))
    case 'score_desc':
    case 'score_balance':
      return sorted((a, b) => compareNullable(a.score, b.score, false))
    case 'gender_balance':
      return sorted((a, b) => genderRank(a) - genderRank(b) || a.id - b.id)
    case 'random':
      return shuffle(students, rng)
    default:
      return sorted((a, b) => compareNullable(a.heightCm, b.heightCm, true))
  }
}

function genderRank(student: SeatingStudent): number {
  return student.gender === 'male' ? 1 : 0
}
