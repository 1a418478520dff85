import { describe, expect, test } from 'vitest'
import { graphemeStart } from './graphemes'

// The longest start of whole graphemes within `maxUnits`, found by segmenting the whole text.
function wholeTextCut(text: string, maxUnits: number): string {
  let end = 0
  for (const { index, segment } of new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)) {
    if (index + segment.length > maxUnits) break
    end = index + segment.length
  }
  return text.slice(0, end)
}

describe('graphemeStart', () => {
  // Cuts that fall on either half of a surrogate pair, and inside sequences that join several.
  test.each([
    ['flags at an odd offset', 'x' + '🇨🇳'.repeat(10), [2, 3, 4, 5, 6, 7]],
    ['a skin tone after its emoji', 'xx' + '👩🏽'.repeat(10), [3, 4, 5, 6, 7]],
    ['emoji joined by a joiner', 'xx' + '👨‍👩'.repeat(8), [3, 4, 5, 6, 7, 8]],
    ['a letter and its modifier', 'a'.repeat(20) + '\u{1F3FB}', [19, 20, 21]],
    ['a letter and its accents', 'ab\u0301\u0302c', [1, 2, 3, 4]],
  ])('%s: the cut is one the whole text has', (_name, text, cuts) => {
    for (const maxUnits of cuts) {
      expect(graphemeStart(text, maxUnits), `at ${maxUnits}`).toBe(wholeTextCut(text, maxUnits))
    }
  })
})
