/** A source of numbers in [0, 1). */
export type Rng = () => number

/** Mulberry32: small, fast and the same on every engine, so a seed always gives the same chart. */
export function createRng(seed: number): Rng {
  // ToUint32 truncates toward zero and wraps modulo 2^32; NaN and the infinities become 0.
  let state = seed >>> 0
  return () => {
    state = (state + 0x6d2b79f5) >>> 0
    let z = state
    z = Math.imul(z ^ (z >>> 15), z | 1)
    z ^= z + Math.imul(z ^ (z >>> 7), z | 61)
    return ((z ^ (z >>> 14)) >>> 0) / 4294967296
  }
}

/** Fisher-Yates from the last position down, on a copy; n elements draw n − 1 numbers. */
export function shuffle<T>(items: readonly T[], rng: Rng): T[] {
  const out = items.slice()
  for (let i = out.length - 1; i >= 1; i--) {
    const j = Math.floor(rng() * (i + 1))
    const held = out[i]
    out[i] = out[j]
    out[j] = held
  }
  return out
}
