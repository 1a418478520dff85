import * as XLSX from '@e965/xlsx'
import { readFileSync } from 'node:fs'
import { beforeAll, describe, expect, test, vi } from 'vitest'
import type { Result } from '../foundation/result'
import type { RosterParseResult, RosterRow, RowError } from '../foundation/types'
import { rosterWithCellAt } from './fixtures/bombs'
import { parseRosterWorkbook } from './rosterWorkbook'
import { loadSheetReader, type SheetReader } from './sheetLibrary'

let library: SheetReader
beforeAll(async () => {
  library = await loadSheetReader()
})

const fixture = (name: string) => new Uint8Array(readFileSync(new URL(`./fixtures/${name}`, import.meta.url)))

const row = (
  studentNo: string,
  name: string,
  gender: 'male' | 'female',
  heightCm: number | null = null,
  score: number | null = null,
): RosterRow => ({ studentNo, name, gender, heightCm, score })

const ok = (rows: RosterRow[], errors: RowError[] = []): Result<RosterParseResult> => ({
  ok: true,
  value: { rows, errors },
})
const refused = (message: string): Result<RosterParseResult> => ({
  ok: false,
  error: { kind: 'validation', message, fieldErrors: undefined },
})

// Saved by LibreOffice Calc from one sheet: a padded 学号 header, two 成绩 columns (the right one
// counts), a 学 号 column that matches nothing, numbers, a formula, a date, an error cell, blank lines.
const TYPED_ROSTER = ok(
  [
    row('1001', '张三', 'male', 170, 95.5),
    row('007', '李四', 'female', 170, 95),
    row('1004', '吴十', 'female', 160, -3),
    row('1005', '郑十一', 'female', null, 45536),
    row('1006', '冯十二', 'male', 180, null),
    row('1009', '卫十五', 'male', 170, 0.1),
  ],
  [
    { row: 4, reason: '性别「M」无效，只能填男或女' },
    { row: 5, reason: '身高「165.5」无效，必须为正整数' },
    { row: 6, reason: '学号 1001 在文件中重复' },
    { row: 7, reason: '学号不能为空' },
    { row: 8, reason: '身高「0」无效，必须为正整数' },
    { row: 9, reason: '成绩「abc」无效，必须为数字' },
    { row: 13, reason: '身高「170cm」无效，必须为正整数' },
    { row: 14, reason: '性别「」无效，只能填男或女' },
  ],
)

describe('roster workbooks', () => {
  test.each([
    ['typed-roster.xlsx', TYPED_ROSTER],
    ['typed-roster.xls', TYPED_ROSTER],
    // The used range starts at B3: row 3 is the header and row 4 is line 2.
    ['range-from-b3.xlsx', ok([row('A2', '乙', 'female')], [{ row: 2, reason: '性别「male」无效，只能填男或女' }])],
    ['range-from-b3.xls', ok([row('A2', '乙', 'female')], [{ row: 2, reason: '性别「male」无效，只能填男或女' }])],
    // Zipped by hand: A1:XFD1048576 declared over five rows, error cells, a boolean, a BOM and a line
    // separator around headers, and its first sheet in workbook order stored second in the file.
    [
      'hand-made-errors.xlsx',
      ok(
        [row('1', '甲', 'male'), row('4', '丁', 'female', null, 1e21)],
        [
          { row: 3, reason: '学号不能为空' },
          { row: 4, reason: '性别「true」无效，只能填男或女' },
        ],
      ),
    ],
    // Excel 5.0/95 in code page 936: headers, names and the sheet name are GBK bytes (喆 is outside
    // GB2312); one student number is stored as a number, one height as text.
    [
      'excel95-cp936.xls',
      ok([
        row('20230301', '张三', 'male', 170, 95.5),
        row('20230302', '李喆', 'female'),
        row('20230303', '王五', 'male', 165),
      ]),
    ],
    ['empty-first-sheet.xlsx', refused('Excel 缺少必需列「学号」')],
    ['empty-first-sheet.xls', refused('Excel 缺少必需列「学号」')],
    ['header-only.xlsx', refused('Excel 文件为空：表头下没有数据行')],
    ['header-only.xls', refused('Excel 文件为空：表头下没有数据行')],
    ['no-sheet.xlsx', refused('Excel 文件为空：未找到工作表')],
  ])('%s', (name, expected) => {
    expect(parseRosterWorkbook(fixture(name), library)).toEqual(expected)
  })

  // One line, and a student number alone in the sheet's last row or column: a line without a name.
  test.each(['A1048576', 'XFD3', 'XFD1048576'])('a cell at %s, the edge of the sheet, is read as a line', (address) => {
    expect(parseRosterWorkbook(rosterWithCellAt(address), library)).toEqual(
      ok([row('1', '甲', 'male')], [{ row: 3, reason: address.startsWith('A') ? '姓名不能为空' : '学号不能为空' }]),
    )
  })

  // The library turns .xlsx's _x0000_ escape into NUL, and old exports pad .xls fields with it; a
  // stored NUL would make every later backup one that the restore refuses.
  test.each(['xlsx', 'biff8'] as const)('NUL characters in a %s cell are dropped', (bookType) => {
    const book = XLSX.utils.book_new()
    const sheet = [['学号', '姓名', '性别'], ['1\u0000', '张\u0000三', '男\u0000\u0000']]
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(sheet))
    const bytes = new Uint8Array(XLSX.write(book, { type: 'array', bookType }) as ArrayBuffer)
    expect(parseRosterWorkbook(bytes, library)).toEqual(ok([row('1', '张三', 'male')]))
  })

  // Python's zipfile lays three out: a ZIP64 field in every part's own header, the sizes after each
  // part's data, stored parts and a comment of 65,535 bytes; bsdtar's ZIP64 field gives a
  // compressed size of 0, its own header 0xffffffff.
  test('70 lines read the same from .xlsx, .xls, a file declaring the whole sheet, zipfile\'s and bsdtar\'s layouts', () => {
    const results = [
      'seventy-lines.xlsx',
      'seventy-lines.xls',
      'seventy-lines-full-range.xlsx',
      'python-zip64.xlsx',
      'python-streamed.xlsx',
      'python-stored-comment.xlsx',
      'bsdtar-zip64.xlsx',
    ].map((name) => parseRosterWorkbook(fixture(name), library))
    const first = results[0]!
    expect(first.ok && first.value.rows).toHaveLength(70)
    expect(first.ok && first.value.errors).toEqual([])
    expect(first.ok && first.value.rows[1]).toEqual(row('2024002', '学生2', 'female', 151, 67.5))
    for (const result of results.slice(1)) expect(result).toEqual(first)
  })
})

describe('files that are no workbook', () => {
  const typed = fixture('typed-roster.xlsx')
  const old = fixture('typed-roster.xls')
  const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52])
  // A zip package holding one text file and nothing of a workbook.
  const zip = Uint8Array.from(
    Buffer.from(
      'UEsDBAoAAAAAAAx5kF0gMDo2BgAAAAYAAAAIABwAbm90ZS50eHRVVAkAA2epImtnqSJrdXgLAAEEAAAAAAQAAAAAaGVsbG8KUEsBAh4DCgAAAAAADHmQXSAwOjYGAAAABgAAAAgAGAAAAAAAAAAAAKSBAAAAAG5vdGUudHh0VVQFAANnqSJrdXgLAAEEAAAAAAQAAAAAUEsFBgAAAAABAAEATgAAAEgAAAAAAA==',
      'base64',
    ),
  )

  // Excel 2.x to 4.0 kept a sheet as a bare record stream, not in a compound file.
  const excel21 = (() => {
    const book = XLSX.utils.book_new()
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['学号', '姓名', '性别'], ['1', 'A', 'B']]))
    return new Uint8Array(XLSX.write(book, { type: 'array', bookType: 'biff2' }) as ArrayBuffer)
  })()

  test.each([
    ['0 bytes', new Uint8Array()],
    ['an Excel 2.1 workbook', excel21],
    ['text with the headers', new TextEncoder().encode('学号,姓名,性别\n1,甲,男\n')],
    ['an image', png],
    ['a zip of a text file', zip],
    ['an .xlsx cut in half', typed.slice(0, typed.length / 2)],
    ['an .xls cut in half', old.slice(0, old.length / 2)],
    ['an .xls with its sheet stream garbled', Uint8Array.from(old, (byte, i) => (i >= 1024 ? byte ^ 0x5a : byte))],
    // Past the sheet's last row or column: walking up to the cell would take seconds or hours.
    ['an .xlsx with a cell one row past the last', rosterWithCellAt('A1048577')],
    ['an .xlsx with a cell at row 1,000,000,000', rosterWithCellAt('A1000000000')],
    ['an .xlsx with a cell one column past the last', rosterWithCellAt('XFE3')],
  ])('%s is refused and logged', (_name, bytes) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(parseRosterWorkbook(bytes, library)).toEqual(refused('无法解析该文件，请确认为有效的 Excel 文件'))
    expect(error).toHaveBeenCalledTimes(1)
    expect(error.mock.calls[0]![0]).toMatch(/\[error\] 解析 Excel 文件失败$/)
    error.mockRestore()
  })
})
