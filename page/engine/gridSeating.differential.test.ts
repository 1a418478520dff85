import { describe, expect, test } from 'vitest'
import { generateSeating } from './gridSeating'
import { literalSeating, type LiteralTrace } from './testing/literalSeating'
import { between, createRng, pick, randomPairs, randomRoster, randomRules } from './testing/randomInputs'

// Each case is drawn from its own seed, so a failure names the one input to replay.
function drawCase(caseSeed: number) {
  const rng = createRng(caseSeed)
  const shape = pick(rng, ['sparse', 'sparse', 'dense', 'crowded'] as const)
  const count = shape === 'dense' ? between(rng, 0, 14) : between(rng, 0, 70)
  const rows = shape === 'crowded' ? between(rng, 1, 6) : between(rng, 1, 15)
  const cols = shape === 'crowded' ? between(rng, 1, 8) : between(rng, 1, 15)
  const students = randomRoster(rng, count)
  const ids = students.map((s) => s.id)
  const pairCount = shape === 'dense' ? between(rng, 0, count * 3) : between(rng, 0, 40)
  const pairs = randomPairs(rng, ids, pairCount)
  const isolatedIds = Array.from({ length: between(rng, 0, 8) }, () =>
    rng() < 0.1 ? 9_999 : pick(rng, ids.length ? ids : [1]),
  )
  return {
    students,
    grid: { rows, cols },
    rules: randomRules(rng),
    pairs,
    seed: Math.floor(rng() * 2 ** 31),
    options: { isolatedIds },
  }
}

describe('generateSeating against the step-by-step computation', () => {
  const traces: LiteralTrace[] = []

  test.each(Array.from({ length: 400 }, (_, i) => 1000 + i))('case %i', (caseSeed) => {
    const input = drawCase(caseSeed)
    const frozen = JSON.stringify(input)
    const { result, trace } = literalSeating(
      input.students,
      input.grid,
      input.rules,
      input.pairs,
      input.seed,
      input.options,
    )
    traces.push(trace)
    expect(
      generateSeating(input.students, input.grid, input.rules, input.pairs, input.seed, input.options),
    ).toEqual(result)
    expect(JSON.stringify(input)).toBe(frozen)
  })

  // Guards the sample itself: without these endings the comparison above would prove little.

  test('the cases reach every ending of the repair and move students in the isolation step', () => {
    expect(traces.filter((t) => t.repairEnd === 'budget spent').length).toBeGreaterThan(5)
    expect(traces.filter((t) => t.repairEnd === 'no candidate').length).toBeGreaterThan(5)
    expect(traces.filter((t) => t.repairEnd === 'none left' && t.repairSteps > 0).length).toBeGreaterThan(20)
    expect(traces.filter((t) => t.isolationMoves > 0).length).toBeGreaterThan(20)
  })
})
