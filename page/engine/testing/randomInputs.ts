// Seeded random rosters, grids, pairs and isolation lists for the differential test and the benchmark.

import type { ExclusionPair, Gender, SeatingRules, SeatingStudent, SortRule } from '../../foundation/types'
import { createRng, shuffle, type Rng } from '../random'

export const SORT_RULES: SortRule[] = [
  'height_asc',
  'height_desc',
  'score_asc',
  'score_desc',
  'random',
  'gender_balance',
  'score_balance',
]

export function pick<T>(rng: Rng, items: readonly T[]): T {
  return items[Math.floor(rng() * items.length)]
}

export function between(rng: Rng, low: number, high: number): number {
  return low + Math.floor(rng() * (high - low + 1))
}

/** Students with shuffled ids; coarse heights and scores so ties are common. */
export function randomRoster(rng: Rng, count: number, focusShare = 0.2): SeatingStudent[] {
  const ids = shuffle(
    Array.from({ length: count * 3 }, (_, i) => i + 1),
    rng,
  ).slice(0, count)
  return ids.map((id) => ({
    id,
    gender: (rng() < 0.5 ? 'male' : 'female') as Gender,
    heightCm: rng() < 0.1 ? null : 140 + 5 * between(rng, 0, 10),
    score: rng() < 0.1 ? null : 10 * between(rng, 0, 10),
    focusFront: rng() < focusShare,
  }))
}

/** Pairs among the given ids (and, now and then, an id outside them), with repeats and either order. */
export function randomPairs(rng: Rng, ids: readonly number[], count: number): ExclusionPair[] {
  const pairs: ExclusionPair[] = []
  if (ids.length < 2) return pairs
  while (pairs.length < count) {
    const a = rng() < 0.03 ? 10_000 + between(rng, 0, 9) : pick(rng, ids)
    const b = pick(rng, ids)
    if (a !== b) pairs.push({ aId: a, bId: b })
  }
  return pairs
}

/** Every pair of the ids, smaller id first, in the order a class's table would list them. */
export function allPairs(ids: readonly number[]): ExclusionPair[] {
  const sorted = [...ids].sort((a, b) => a - b)
  const pairs: ExclusionPair[] = []
  for (let i = 0; i < sorted.length; i++) {
    for (let j = i + 1; j < sorted.length; j++) pairs.push({ aId: sorted[i], bId: sorted[j] })
  }
  return pairs
}

export function randomRules(rng: Rng): SeatingRules {
  return { sortRule: pick(rng, SORT_RULES), focusFrontEnabled: rng() < 0.6, genderAlternate: rng() < 0.6 }
}

export { createRng }
