import { expect, test } from 'vitest'
import { EXPORT_FILE_SUFFIX, exportFileName } from './exportFileName'

const utf8Length = (text: string) => new TextEncoder().encode(text).length

test.each([
  ['一班', EXPORT_FILE_SUFFIX.gridSeating, '一班-座位表.xlsx'],
  ['初一/2班', EXPORT_FILE_SUFFIX.groupSeating, '初一_2班-小组座位表.xlsx'],
  ['../../etc/x', EXPORT_FILE_SUFFIX.groupList, '___.._etc_x-分组名单.xlsx'],
  ['A\\B 班', EXPORT_FILE_SUFFIX.gridSeating, 'A_B 班-座位表.xlsx'],
  ['一\u0000班', EXPORT_FILE_SUFFIX.gridSeating, '一_班-座位表.xlsx'],
  ['一班\r\n二班\t', EXPORT_FILE_SUFFIX.gridSeating, '一班__二班_-座位表.xlsx'],
  ['a\u007fb\u0085c\u009fd', EXPORT_FILE_SUFFIX.groupList, 'a_b_c_d-分组名单.xlsx'],
  // A right-to-left override would show "班xlsx.exe" as "班exe.xslx" in the dialog.
  ['班\u202eslx.exe', EXPORT_FILE_SUFFIX.gridSeating, '班_slx.exe-座位表.xlsx'],
  ['\u200e\u200f\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069\u061c', '', '___________'],
  ['行\u2028段\u2029', EXPORT_FILE_SUFFIX.gridSeating, '行_段_-座位表.xlsx'],
  // Characters that merely look unusual stay: a blank, a full-width slash, an emoji joined to another.
  ['三班 ／ 👩\u200d🎓', EXPORT_FILE_SUFFIX.gridSeating, '三班 ／ 👩\u200d🎓-座位表.xlsx'],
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

test.each([
  // Half of a surrogate pair has no UTF-8 form: the name would not be well-formed.
  ['a lone high surrogate', '一\ud83c班', '一_班-座位表.xlsx'],
  ['a lone low surrogate', '\udf93一班', '_一班-座位表.xlsx'],
  [
    'invisible characters',
    '一\u200b\u200d\ufeff\u2060\u206a\u206b\u206c\u206d\u206e\u206f\ufff9\ufffa\ufffb\u{e0001}\u{e0041}\u{e007f}\u3164\u180e\u00ad\u034f班',
    '一班-座位表.xlsx',
  ],
  ['a joiner between letters', '三\u200d班', '三班-座位表.xlsx'],
  [
    'emoji sequences',
    '👨\u200d👩\u200d👧 ❤\ufe0f\u200d🔥 👩🏽\u200d🎓 🏳\ufe0f\u200d🌈 🎓\ufe0f',
    '👨\u200d👩\u200d👧 ❤\ufe0f\u200d🔥 👩🏽\u200d🎓 🏳\ufe0f\u200d🌈 🎓\ufe0f-座位表.xlsx',
  ],
  ['a variation selector with nothing to vary', '\ufe0f班 \ufe0e', '班 -座位表.xlsx'],
  // A name starting with a dot is hidden in the file chooser and the file manager.
  ['a leading dot', '.bashrc', '_bashrc-座位表.xlsx'],
  ['leading dots', '..', '__-座位表.xlsx'],
  ['a dot behind invisible characters', '\u200b\ufeff.班', '_班-座位表.xlsx'],
  ['a dot inside', '初一.2班', '初一.2班-座位表.xlsx'],
])('%s: %j is suggested as %j', (_what, className, expected) => {
  expect(exportFileName(className, EXPORT_FILE_SUFFIX.gridSeating)).toBe(expected)
})

test.each([
  // 1 + 79 × 3 bytes fit the 240 left beside the suffix; a cut between code points would keep one more "e".
  ['a letter from its accent', 'x' + 'e\u0301'.repeat(100), 'x' + 'e\u0301'.repeat(79)],
  // 1 + 9 × 25 bytes fit; a cut between code points would keep "👨\u200d👩\u200d" of the tenth family.
  ['an emoji sequence', 'a' + '👨\u200d👩\u200d👧\u200d👦'.repeat(20), 'a' + '👨\u200d👩\u200d👧\u200d👦'.repeat(9)],
  ['a flag', 'ab' + '🇨🇳'.repeat(100), 'ab' + '🇨🇳'.repeat(29)],
])('the 255-byte cut never splits %s', (_what, className, kept) => {
  expect(exportFileName(className, EXPORT_FILE_SUFFIX.gridSeating)).toBe(kept + EXPORT_FILE_SUFFIX.gridSeating)
})
