export interface Row {
  name: string
  median: number
  p95: number
  max: number
  runs: number
}

export function summarize(name: string, samples: readonly number[]): Row {
  const times = [...samples].sort((a, b) => a - b)
  const mid = Math.floor(times.length / 2)
  const median = times.length % 2 ? times[mid]! : (times[mid - 1]! + times[mid]!) / 2
  const p95 = times[Math.min(times.length - 1, Math.ceil(times.length * 0.95) - 1)]!
  return { name, median, p95, max: times[times.length - 1]!, runs: times.length }
}
