import { describe, expect, test } from 'vitest'
import { createRng, shuffle } from './random'

const draw = (seed: number, count: number) => {
  const rng = createRng(seed)
  return Array.from({ length: count }, () => rng())
}

describe('createRng', () => {
  test('seed 42 starts with the published Mulberry32 numbers', () => {
    expect(draw(42, 3)).toEqual([0.6011037519201636, 0.44829055899754167, 0.8524657934904099])
  })

  test.each([
    [42.9, 42], // truncated toward zero
    [-42.9, 2 ** 32 - 42], // negative seeds wrap modulo 2^32
    [2 ** 32 + 42, 42],
    [NaN, 0], // not a finite number counts as 0
    [Infinity, 0],
  ])('seed %d draws as seed %d', (seed, same) => {
    expect(draw(seed, 5)).toEqual(draw(same, 5))
  })

  test('stays in [0, 1)', () => {
    for (const seed of [0, 1, 42, 2 ** 31 - 1]) {
      const values = draw(seed, 5000)
      expect(Math.min(...values)).toBeGreaterThanOrEqual(0)
      expect(Math.max(...values)).toBeLessThan(1)
    }
  })
})

describe('shuffle', () => {
  test('shuffles 1 to 10 with seed 42 into the known order and leaves the input alone', () => {
    const input = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]
    expect(shuffle(input, createRng(42))).toEqual([1, 8, 4, 6, 3, 2, 9, 10, 5, 7])
    expect(input).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10])
  })

  test.each([
    [[], 0],
    [['a'], 0],
    [['a', 'b'], 1],
    [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 9],
  ] as [unknown[], number][])('a list of %j draws %i numbers', (items, used) => {
    const rng = createRng(7)
    shuffle(items, rng)
    expect(rng()).toBe(draw(7, used + 1)[used])
  })
})
