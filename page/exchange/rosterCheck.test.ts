import { describe, expect, test } from 'vitest'
import { checkRoster, readNumber } from './rosterCheck'

test.each([
  ['170', 170],
  ['170.0', 170],
  ['1.7e2', 170],
  ['+170', 170],
  ['.5', 0.5],
  ['5.', 5],
  ['-3', -3],
  ['0x1F', 31],
  ['0O17', 15],
  ['0b101', 5],
  ['Infinity', Infinity],
  ['-Infinity', -Infinity],
  ['1e999', Infinity],
  ['', undefined],
  ['1e', undefined],
  ['170cm', undefined],
  ['1,000', undefined],
  ['-0x10', undefined],
  ['95分', undefined],
  ['1 2', undefined],
  ['NaN', undefined],
])('readNumber(%j) is %s', (text, expected) => {
  expect(readNumber(text)).toBe(expected)
})

const HEADER = ['学号', '姓名', '性别', '身高', '成绩']

/** The reasons of a one-line sheet with the standard header. */
function reasonOf(line: string[]): string | undefined {
  const result = checkRoster([HEADER, line])
  if (!result.ok) throw new Error(result.error.message)
  return result.value.errors[0]?.reason
}

describe('line checks', () => {
  test.each([
    [['', '', '', 'x', 'y'], '学号不能为空'],
    [['1', '', 'M', '', ''], '姓名不能为空'],
    [['1', '甲', 'M', '0', 'x'], '性别「M」无效，只能填男或女'],
    [['1', '甲', 'male', '', ''], '性别「male」无效，只能填男或女'],
    [['1', '甲', 'constructor', '', ''], '性别「constructor」无效，只能填男或女'],
    [['1', '甲', '', '', ''], '性别「」无效，只能填男或女'],
    [['1', '甲', '男', '170.5', 'x'], '身高「170.5」无效，必须为正整数'],
    [['1', '甲', '男', '0', ''], '身高「0」无效，必须为正整数'],
    [['1', '甲', '男', '-5', ''], '身高「-5」无效，必须为正整数'],
    [['1', '甲', '男', 'Infinity', ''], '身高「Infinity」无效，必须为正整数'],
    [['1', '甲', '男', '1e', ''], '身高「1e」无效，必须为正整数'],
    [['1', '甲', '男', '', 'abc'], '成绩「abc」无效，必须为数字'],
    [['1', '甲', '男', '', '95分'], '成绩「95分」无效，必须为数字'],
    [['1', '甲', '男', '', 'Infinity'], '成绩「Infinity」无效，必须为数字'],
    [['1', '甲', '男', '', '-1e400'], '成绩「-1e400」无效，必须为数字'],
    [['1', '甲', '男', '0x10', '1e300'], undefined],
    [['1', '甲', '女', '', '-3'], undefined],
    [['1', '甲', '女'], undefined],
  ])('%j: %s', (line, reason) => {
    expect(reasonOf(line)).toBe(reason)
  })

  test('a number is taken only by a valid line, compared exactly', () => {
    const result = checkRoster([
      HEADER,
      ['1', '甲', '男', '', ''],
      ['1', '乙', '女', '', ''],
      ['2', '丙', 'x', '', ''],
      ['2', '丁', '女', '', '1'],
      ['2', '戊', '女', '', ''],
      ['02', '己', '男', '', ''],
    ])
    expect(result.ok && result.value).toEqual({
      rows: [
        { studentNo: '1', name: '甲', gender: 'male', heightCm: null, score: null },
        { studentNo: '2', name: '丁', gender: 'female', heightCm: null, score: 1 },
        { studentNo: '02', name: '己', gender: 'male', heightCm: null, score: null },
      ],
      errors: [
        { row: 3, reason: '学号 1 在文件中重复' },
        { row: 4, reason: '性别「x」无效，只能填男或女' },
        { row: 6, reason: '学号 2 在文件中重复' },
      ],
    })
  })
})

describe('header row', () => {
  test('columns in any order, extra and missing optional columns, the rightmost duplicate wins', () => {
    const result = checkRoster([
      ['备注', '姓名', '成绩', '性别', '学号', '成绩', ''],
      ['x', '甲', 'abc', '女', '7', '88', 'y'],
      [],
      ['', '', '', '', '', '', 'only here'],
    ])
    expect(result.ok && result.value).toEqual({
      rows: [{ studentNo: '7', name: '甲', gender: 'female', heightCm: null, score: 88 }],
      // The blank line is skipped and not counted; a line with text only in an ignored column is not.
      errors: [{ row: 3, reason: '学号不能为空' }],
    })
  })

  test.each([
    [[], 'Excel 缺少必需列「学号」'],
    [[['姓名', '性别']], 'Excel 缺少必需列「学号」'],
    [[['学 号', '姓名', '性别']], 'Excel 缺少必需列「学号」'],
    [[['性别', '学号']], 'Excel 缺少必需列「姓名」'],
    [[['学号', '姓名']], 'Excel 缺少必需列「性别」'],
    [[['学号', '姓名', '性别']], 'Excel 文件为空：表头下没有数据行'],
    [[['学号', '姓名', '性别'], ['', '', ''], []], 'Excel 文件为空：表头下没有数据行'],
  ])('%j is refused: %s', (rows, message) => {
    expect(checkRoster(rows)).toEqual({ ok: false, error: { kind: 'validation', message, fieldErrors: undefined } })
  })
})

describe('a quoted cell', () => {
  const FSI = '\u2068'
  const PDI = '\u2069'
  const family = '👨\u200d👩\u200d👧\u200d👦'
  const graphemes = (text: string) => [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)].length

  // Each case puts the cell in one column; the reason must quote a short start of it, cut between whole
  // graphemes (a lone grapheme longer than the quote may be is cut between code points), with "…" when
  // something was left out, and set apart from the Chinese around it when it holds right-to-left text.
  test.each([
    ['10,000 × x', 3, 'x'.repeat(10_000), '性别「' + 'x'.repeat(20) + '…」无效，只能填男或女'],
    ['10,000 × CJK', 3, '汉'.repeat(10_000), '性别「' + '汉'.repeat(20) + '…」无效，只能填男或女'],
    ['20 graphemes, whole', 3, 'x'.repeat(20), '性别「' + 'x'.repeat(20) + '」无效，只能填男或女'],
    ['21 graphemes', 4, '1'.repeat(20) + 'cm', '身高「' + '1'.repeat(20) + '…」无效，必须为正整数'],
    ['decomposed accents, never split from their letter', 4, 'e\u0301\u0302'.repeat(3000), '身高「' + 'e\u0301\u0302'.repeat(13) + '…」无效，必须为正整数'],
    ['one letter with 9,999 accents', 5, 'a' + '\u0301'.repeat(9999), '成绩「a' + '\u0301'.repeat(39) + '…」无效，必须为数字'],
    ['emoji families of 11 code units', 3, family.repeat(900), '性别「' + family.repeat(3) + '…」无效，只能填男或女'],
    ['flags, never half of one', 3, '🇨🇳'.repeat(2500), '性别「' + '🇨🇳'.repeat(10) + '…」无效，只能填男或女'],
    ['alternating Hebrew and Latin', 5, 'שלום abc '.repeat(1100), `成绩「${FSI}${'שלום abc '.repeat(2)}של…${PDI}」无效，必须为数字`],
    ['Arabic', 3, 'مرحبا', `性别「${FSI}مرحبا${PDI}」无效，只能填男或女`],
    // A direction control in the cell would turn the rest of the reason, or end the isolation early.
    ['direction controls', 3, '\u2069\u202e男\u2066', '性别「\ufffd\ufffd男\ufffd」无效，只能填男或女'],
    ['direction controls beside Hebrew', 3, 'א\u2069\u202e男', `性别「${FSI}א\ufffd\ufffd男${PDI}」无效，只能填男或女`],
  ])('%s', (_what, column, cell, reason) => {
    const line = ['1', '甲', '男', '', '']
    line[column - 1] = cell
    expect(reasonOf(line)).toBe(reason)
  })

  test('a repeated student number is quoted short too', () => {
    const number = '9'.repeat(10_000)
    const result = checkRoster([HEADER, [number, '甲', '男'], [number, '乙', '女']])
    expect(result.ok && result.value.errors).toEqual([{ row: 3, reason: `学号 ${'9'.repeat(20)}… 在文件中重复` }])
  })

  test('1000 lines of hostile cells give 1000 short reasons', () => {
    const cells = ['x'.repeat(10_000), 'a' + '\u0301'.repeat(9999), 'שלום abc '.repeat(1100)]
    const result = checkRoster([HEADER, ...Array.from({ length: 1000 }, (_, i) => [String(i), '甲', cells[i % 3]!])])
    expect(result.ok && result.value.errors).toHaveLength(1000)
    for (const { reason } of result.ok ? result.value.errors : []) {
      expect(reason.length).toBeLessThanOrEqual('性别「」无效，只能填男或女'.length + 40 + 3)
      expect(graphemes(reason)).toBeLessThan(60)
    }
  })
})
