import { expect, test } from 'vitest'
import { SHOWN_GRAPHEMES, shownText } from './shownText'

const N = SHOWN_GRAPHEMES
const flag = '🇨🇳'

test.each([
  ['a short name', '张三', '张三'],
  ['as many letters as are shown', 'a'.repeat(N), 'a'.repeat(N)],
  ['as many 4-byte characters as are shown, twice as many code units', '𠀀'.repeat(N), '𠀀'.repeat(N)],
  ['one letter more', 'a'.repeat(N + 1), `${'a'.repeat(N)}…`],
  ['a megabyte of control characters', '\u0001'.repeat(1 << 20), `${'\u0001'.repeat(N)}…`],
  ['flags are not split', flag.repeat(N + 1), `${flag.repeat(N)}…`],
  ['4-byte characters past the code units looked at', '𠀀'.repeat(3 * N), `${'𠀀'.repeat(N)}…`],
  ['one letter under more marks than are looked at', `a${'\u0301'.repeat(5 * N)}`, '…'],
])('%s', (_case, text, shown) => {
  expect(shownText(text)).toBe(shown)
})
