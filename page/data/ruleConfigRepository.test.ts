import { expect, test } from 'vitest'
import { parseIsolatedIds } from './ruleConfigRepository'

test.each<[string | null | undefined, number[]]>([
  [null, []],
  [undefined, []],
  ['', []],
  ['[]', []],
  ['[3,7]', [3, 7]],
  ['[1, "2", 2.5, null, true, [4]]', [1, 2.5]],
  ['[5,5]', [5, 5]],
  ['{"a":1}', []],
  ['"[1]"', []],
  ['42', []],
  ['not json', []],
  ['[1,', []],
])('parseIsolatedIds(%j) gives %j', (text, expected) => {
  expect(parseIsolatedIds(text)).toEqual(expected)
})
