import type {
  GroupArea,
  GroupingOptions,
  GroupingStudent,
  GroupLayoutResult,
  GroupList,
  GroupSeatingOptions,
} from '../foundation/types'
import { createRng, shuffle } from './random'

/** Groupings without a seed use this one, so one roster with the same settings always gives the same groups. */
const DEFAULT_GROUP_SEED = 42

/**
 * True for a whole number of at least 1. The class page hands its number fields over as typed,
 * so an emptied field or a fraction can arrive here and must be refused rather than computed.
 */
export function isWholeAtLeastOne(value: unknown): value is number {
  return Number.isInteger(value) && (value as number) >= 1
}

/**
 * Divides the students into groups of student ids, group 1 first. A group size that is not a
 * whole number of at least 1 is refused with no groups at all.
 */
export function formGroups(students: readonly GroupingStudent[], options: GroupingOptions): GroupList {
  const { groupSize } = options
  if (!isWholeAtLeastOne(groupSize)) return []
  const rng = createRng(options.seed ?? DEFAULT_GROUP_SEED)
  const full = Math.floor(students.length / groupSize)
  const rest = students.length % groupSize
  if (full === 0) return [students.map((student) => student.id)]

  const count = rest > 0 ? full + 1 : full
  const groups: number[][] = Array.from({ length: count }, () => [])
  switch (options.strategy) {
    case 'gender_balanced': {
      // Males first in every group, then females; each gender spread as evenly as the count allows.
      const males = shuffle(
        students.filter((student) => student.gender === 'male'),
        rng,
      )
      const females = shuffle(
        students.filter((student) => student.gender !== 'male'),
        rng,
      )
      for (const gender of [males, females]) {
        let next = 0
        for (let k = 0; k < count; k++) {
          const share = Math.floor(gender.length / count) + (k < gender.length % count ? 1 : 0)
          for (let m = 0; m < share; m++) groups[k].push(gender[next++].id)
        }
      }
      break
    }
    case 'score_balanced': {
      const ranked = students.slice().sort((a, b) => (b.score ?? 0) - (a.score ?? 0))
      // A serpentine deal: 1 to count, then count back to 1, so strong and weak scores even out.
      ranked.forEach((student, position) => {
        const pass = Math.floor(position / count)
        const place = position % count
        groups[pass % 2 === 0 ? place : count - 1 - place].push(student.id)
      })
      break
    }
    default:
      shuffle(students, rng).forEach((student, position) => {
        groups[Math.floor(position / groupSize)].push(student.id)
      })
  }

  const last = groups[groups.length - 1]
  if (options.remainder === 'merge_front' && rest > 0 && groups.length > 1 && last.length < groupSize) {
    groups[0].push(...last)
    groups.pop()
  }
  return groups.filter((group) => group.length > 0)
}

/**
 * Forms the groups and gives each an equal rectangle of seats: layoutCols areas side by side in a
 * band with one empty column between them, the bands one below the other. Rows and columns of
 * the areas count from 0.
 */
export function layoutGroupSeating(
  students: readonly GroupingStudent[],
  options: GroupSeatingOptions,
): GroupLayoutResult {
  if (!isWholeAtLeastOne(options.groupSize)) return { ok: false, reason: 'invalid', setting: 'groupSize' }
  if (!isWholeAtLeastOne(options.layoutCols)) return { ok: false, reason: 'invalid', setting: 'layoutCols' }
  const groups = formGroups(students, options)
  const { rows, cols, layoutCols } = options

  // The width test comes first: a grid both too narrow and too short reports its columns.
  const width = Math.floor((cols - (layoutCols - 1)) / layoutCols)
  if (width < 1) return { ok: false, reason: 'capacity', needed: 2 * layoutCols - 1, available: cols }
  const largest = groups.reduce((most, group) => Math.max(most, group.length), 0)
  const height = Math.ceil(largest / width)
  const needed = Math.ceil(groups.length / layoutCols) * height
  if (needed > rows) return { ok: false, reason: 'capacity', needed, available: rows }

  const areas: GroupArea[] = groups.map((members, position) => {
    const topRow = Math.floor(position / layoutCols) * height
    const leftCol = (position % layoutCols) * (width + 1)
    const seats = []
    for (let i = 0; i < height; i++) {
      for (let j = 0; j < width; j++) {
        seats.push({ row: topRow + i, col: leftCol + j, studentId: members[i * width + j] ?? null })
      }
    }
    return { group: position + 1, bounds: { topRow, leftCol, width, height }, seats }
  })
  return { ok: true, areas, groups }
}
