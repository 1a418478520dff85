import { describe, expect, test } from 'vitest'
import { generateSeating } from './gridSeating'
import { literalSeating, type LiteralTrace } from './testing/literalSeating'
import { between, createRng, pick, randomPairs, randomRoster, randomRules } from './testing/randomInputs'

// Each case is drawn from its own seed, so a failure names the one input to replay.
type Shape = 'sparse' | 'dense' | 'crowded' | 'large'

// sparse: any roster and grid, a few pairs; dense: small rosters with many pairs, so the repair
// often runs in circles; crowded: small grids, so students overflow and no seat is free;
// large: a full class on a nearly full grid with hundreds of pairs (slow for the literal side,
// so only a few of these).
function drawCase(caseSeed: number, shape: Shape) {
  const rng = createRng(caseSeed)
  const count = shape === 'dense' ? between(rng, 0, 14) : shape === 'large' ? between(rng, 55, 70) : between(rng, 0, 70)
  const rows = shape === 'crowded' ? between(rng, 1, 6) : shape === 'large' ? between(rng, 7, 9) : between(rng, 1, 15)
  const cols = shape === 'crowded' ? between(rng, 1, 8) : shape === 'large' ? between(rng, 8, 10) : between(rng, 1, 15)
  const students = randomRoster(rng, count)
  const ids = students.map((s) => s.id)
  const pairCount =
    shape === 'dense' ? between(rng, 0, count * 3) : shape === 'large' ? between(rng, 100, 400) : between(rng, 0, 40)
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

  const shapes: Shape[] = ['sparse', 'sparse', 'dense', 'crowded']
  const cases: [number, Shape][] = [
    ...Array.from({ length: 400 }, (_, i) => [1000 + i, shapes[i % 4]] as [number, Shape]),
    ...Array.from({ length: 12 }, (_, i) => [5000 + i, 'large'] as [number, Shape]),
  ]

  test.each(cases)('case %i (%s)', (caseSeed, shape) => {
    const input = drawCase(caseSeed, shape)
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
