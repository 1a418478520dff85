// Times the engine on the largest classes it serves: median and maximum milliseconds per call.
// Run with `npm run bench:engine` (add `-- --literal` to time the step-by-step computation too).
// The maxima are taken after a warm-up: the first call of a fresh page runs before the JIT has
// compiled anything and is slower by a few milliseconds whatever the input.

import type { ExclusionPair, GroupSeatingOptions, SeatingRules, SeatingStudent } from '../../foundation/types'
import { generateSeating } from '../gridSeating'
import { formGroups, layoutGroupSeating } from '../grouping'
import { literalSeating } from '../testing/literalSeating'
import { allPairs, createRng, randomPairs, randomRoster } from '../testing/randomInputs'

interface Row {
  name: string
  median: number
  p95: number
  max: number
  runs: number
}

// With --expose-gc the loader's own garbage is collected before each case, so a pause that
// belongs to it is not charged to the engine; collections the engine causes still count.
const collectGarbage = (globalThis as { gc?: () => void }).gc ?? (() => {})

function measure(name: string, runs: number, warmup: number, call: (run: number) => void): Row {
  for (let i = 0; i < warmup; i++) call(-1 - i)
  collectGarbage()
  const times: number[] = []
  for (let i = 0; i < runs; i++) {
    const start = performance.now()
    call(i)
    times.push(performance.now() - start)
  }
  times.sort((a, b) => a - b)
  const mid = Math.floor(times.length / 2)
  const median = times.length % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2
  const p95 = times[Math.min(times.length - 1, Math.ceil(times.length * 0.95) - 1)]
  return { name, median, p95, max: times[times.length - 1], runs }
}

function seatingCases() {
  const rng = createRng(7)
  const students: SeatingStudent[] = randomRoster(rng, 70, 0.15)
  const ids = students.map((s) => s.id)
  const isolatedIds = ids.filter((_, i) => i % 7 === 3)
  const pairSets: [string, ExclusionPair[]][] = [
    ['no pairs', []],
    ['300 pairs', randomPairs(rng, ids, 300)],
    ['all 2415 pairs', allPairs(ids)],
  ]
  const grids = [
    { rows: 15, cols: 15 },
    { rows: 7, cols: 10 },
  ]
  return grids.flatMap((grid) =>
    pairSets.map(([label, pairs]) => ({
      name: `70 on ${grid.rows}×${grid.cols}, ${label}`,
      students,
      grid,
      pairs,
      isolatedIds,
    })),
  )
}

export function main(args: string[]): void {
  const withLiteral = args.includes('--literal')
  // "random" with a new seed per run, so the maximum is taken over many different charts.
  const rules: SeatingRules = { sortRule: 'random', focusFrontEnabled: true, genderAlternate: true }
  const rows: Row[] = []
  for (const c of seatingCases()) {
    const options = { isolatedIds: c.isolatedIds }
    rows.push(
      measure(`generateSeating, ${c.name}`, 200, 30, (run) =>
        generateSeating(c.students, c.grid, rules, c.pairs, 1000 + run, options),
      ),
    )
    if (withLiteral) {
      const heavy = c.pairs.length > 1000
      rows.push(
        measure(`  step by step, ${c.name}`, heavy ? 3 : 20, 1, (run) =>
          literalSeating(c.students, c.grid, rules, c.pairs, 1000 + run, options),
        ),
      )
    }
  }

  const roster = randomRoster(createRng(11), 70)
  for (const strategy of ['random', 'gender_balanced', 'score_balanced'] as const) {
    const options: GroupSeatingOptions = {
      groupSize: 6,
      strategy,
      remainder: 'merge_front',
      rows: 15,
      cols: 15,
      layoutCols: 3,
    }
    rows.push(measure(`formGroups, 70 students, ${strategy}`, 2000, 200, () => formGroups(roster, options)))
    rows.push(
      measure(`layoutGroupSeating, 70 students, ${strategy}`, 2000, 200, () => layoutGroupSeating(roster, options)),
    )
  }

  const width = Math.max(...rows.map((r) => r.name.length))
  const figure = (ms: number) => ms.toFixed(3).padStart(10)
  const headings = ['median ms', 'p95 ms', 'max ms'].map((h) => h.padStart(10)).join('  ')
  console.log(`${'case'.padEnd(width)}  ${headings}  runs`)
  for (const r of rows) {
    console.log(`${r.name.padEnd(width)}  ${figure(r.median)}  ${figure(r.p95)}  ${figure(r.max)}  ${r.runs}`)
  }
}
