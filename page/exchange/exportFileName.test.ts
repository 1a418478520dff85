import { expect, test } from 'vitest'
import { EXPORT_FILE_SUFFIX, exportFileName } from './exportFileName'

const utf8Length = (text: string) => new TextEncoder().encode(text).length

test.each([
  ['一班', EXPORT_FILE_SUFFIX.gridSeating, '一班-座位表.xlsx'],
  ['初一/2班', EXPORT_FILE_SUFFIX.groupSeating, '初一_2班-小组座位表.xlsx'],
  ['../../etc/x', EXPORT_FILE_SUFFIX.groupList, '.._.._etc_x-分组名单.xlsx'],
  ['A\\B 班', EXPORT_FILE_SUFFIX.gridSeating, 'A_B 班-座位表.xlsx'],
  ['一\u0000班', EXPORT_FILE_SUFFIX.gridSeating, '一_班-座位表.xlsx'],
  ['一班\r\n二班\t', EXPORT_FILE_SUFFIX.gridSeating, '一班__二班_-座位表.xlsx'],
  ['a\u007fb\u0085c\u009fd', EXPORT_FILE_SUFFIX.groupList, 'a_b_c_d-分组名单.xlsx'],
  // A right-to-left override would show "班xlsx.exe" as "班exe.xslx" in the dialog.
  ['班\u202eslx.exe', EXPORT_FILE_SUFFIX.gridSeating, '班_slx.exe-座位表.xlsx'],
  ['\u200e\u200f\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069\u061c', '', '___________'],
  ['行\u2028段\u2029', EXPORT_FILE_SUFFIX.gridSeating, '行_段_-座位表.xlsx'],
  // Characters that merely look unusual stay: a blank, a full-width slash, an emoji, a joiner.
  ['三班 ／ 🎓\u200d', EXPORT_FILE_SUFFIX.gridSeating, '三班 ／ 🎓\u200d-座位表.xlsx'],
])('the suggested name for %j holds no separator or control character', (className, suffix, expected) => {
  expect(exportFileName(className, suffix)).toBe(expected)
})

test.each([
  ['a 100,000-character name', '班'.repeat(100_000), EXPORT_FILE_SUFFIX.groupSeating],
  // 4 bytes each, in surrogate pairs: a cut inside a pair would leave half a character.
  ['emoji', '🎓'.repeat(200), EXPORT_FILE_SUFFIX.gridSeating],
  ['mixed widths', 'a班🎓'.repeat(100), EXPORT_FILE_SUFFIX.groupList],
])('%s is cut to fit 255 bytes, keeping whole characters and the suffix', (_what, className, suffix) => {
  const name = exportFileName(className, suffix)
  expect(name.endsWith(suffix)).toBe(true)
  expect(utf8Length(name)).toBeLessThanOrEqual(255)
  expect(utf8Length(name)).toBeGreaterThan(255 - 4)
  const kept = name.slice(0, name.length - suffix.length)
  expect(className.startsWith(kept)).toBe(true)
  // A lone surrogate would come back from a round trip through UTF-8 as U+FFFD.
  expect(new TextDecoder().decode(new TextEncoder().encode(kept))).toBe(kept)
})

test('a name that fits keeps every character', () => {
  // 80 × 3 bytes and the 15 bytes of "-座位表.xlsx": 255 bytes, exactly the most a name may take.
  const name = '班'.repeat(80)
  expect(exportFileName(name, EXPORT_FILE_SUFFIX.gridSeating)).toBe(name + EXPORT_FILE_SUFFIX.gridSeating)
})
