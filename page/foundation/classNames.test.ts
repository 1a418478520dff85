import { expect, test } from 'vitest'
import { busyLabel, joinClassNames, type ClassPart } from './classNames'

test.each<[ClassPart[], string]>([
  [['a', false, null, undefined, 0, { b: true, c: false }, 7], 'a b 7'],
  [[], ''],
  [['', { x: 1, y: '', z: 'yes' }], 'x z'],
  [['p q', 'p q'], 'p q p q'], // neither split nor de-duplicated
])('joinClassNames %j', (parts, expected) => {
  expect(joinClassNames(...parts)).toBe(expected)
})

test.each([
  [true, '备份中…'],
  [false, '备份数据'],
])('busyLabel(%s)', (busy, expected) => {
  expect(busyLabel(busy, '备份数据', '备份中…')).toBe(expected)
})
