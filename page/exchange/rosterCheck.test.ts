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
