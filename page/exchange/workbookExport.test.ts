import * as XLSX from '@e965/xlsx'
import { readdirSync, readFileSync } from 'node:fs'
import { describe, expect, test } from 'vitest'
import type { GroupArea, GroupList, SeatAssignment, Student } from '../foundation/types'
import { buildGridSeatingWorkbook, buildGroupListWorkbook, buildGroupSeatingWorkbook } from './workbookExport'
import { makeStudent } from '../foundation/testing/fixtures'
import { parseRosterWorkbook } from './rosterWorkbook'
import { loadSheetReader } from './sheetLibrary'

function student(id: number, name: string, over: Partial<Student> = {}): Student {
  return makeStudent(id, { studentNo: String(id).padStart(3, '0'), name, gender: 'female', ...over })
}

const roster = [student(1, '甲', { gender: 'male', studentNo: '007' }), student(2, '乙'), student(3, '丙'), student(4, '丁'), student(5, '戊')]

const seat = (row: number, col: number, studentId: number): SeatAssignment => ({ seat: { row, col }, studentId })

// A 2×3 chart with an empty seat, an id that is not in the roster, two assignments to one seat (the
// later counts) and one seat outside the grid.
const chart = [seat(1, 1, 1), seat(1, 2, 2), seat(1, 3, 99), seat(2, 1, 3), seat(2, 1, 4), seat(3, 1, 5)]

// Three groups side by side with one empty column between them: group 2's top-left seat is empty,
// group 3's holds an id that is not in the roster, and group 1 has a seat with an unknown id.
const areas: GroupArea[] = [
  {
    group: 1,
    bounds: { topRow: 0, leftCol: 0, width: 2, height: 2 },
    seats: [
      { row: 0, col: 0, studentId: 1 },
      { row: 0, col: 1, studentId: 2 },
      { row: 1, col: 0, studentId: null },
      { row: 1, col: 1, studentId: 99 },
    ],
  },
  {
    group: 2,
    bounds: { topRow: 0, leftCol: 3, width: 2, height: 2 },
    seats: [
      { row: 0, col: 3, studentId: null },
      { row: 0, col: 4, studentId: 3 },
      { row: 1, col: 3, studentId: 4 },
      { row: 1, col: 4, studentId: null },
    ],
  },
  {
    group: 3,
    bounds: { topRow: 0, leftCol: 6, width: 2, height: 1 },
    seats: [
      { row: 0, col: 6, studentId: 98 },
      { row: 0, col: 7, studentId: 5 },
    ],
  },
]
const groupRows = [
  ['第 1 组·甲', '乙', '', '第 2 组', '丙', '', '第 3 组', '戊'],
  ['', '', '', '丁', '', '', '', ''],
]

// What each width in characters is stored as.
const W: Record<number, number> = { 8: 8.83203125, 10: 10.83203125, 12: 12.83203125, 14: 14.83203125 }

interface Expected {
  sheet: string
  rows: string[][]
  widths: number[]
}

const cases: [string, () => Promise<Uint8Array>, Expected][] = [
  [
    'grid, podium top',
    () => buildGridSeatingWorkbook({ rows: 2, cols: 3 }, chart, roster, 'top'),
    { sheet: '座位表', rows: [['讲台'], ['甲', '乙', ''], ['丁', '', '']], widths: [10, 10, 10] },
  ],
  [
    'grid, podium bottom',
    () => buildGridSeatingWorkbook({ rows: 2, cols: 3 }, chart, roster, 'bottom'),
    { sheet: '座位表', rows: [['甲', '乙', ''], ['丁', '', ''], ['讲台']], widths: [10, 10, 10] },
  ],
  [
    'grid, podium left',
    () => buildGridSeatingWorkbook({ rows: 2, cols: 3 }, chart, roster, 'left'),
    { sheet: '座位表', rows: [['讲台', '甲', '乙', ''], ['讲台', '丁', '', '']], widths: [10, 10, 10, 10] },
  ],
  [
    'grid, podium right',
    () => buildGridSeatingWorkbook({ rows: 2, cols: 3 }, chart, roster, 'right'),
    { sheet: '座位表', rows: [['甲', '乙', '', '讲台'], ['丁', '', '', '讲台']], widths: [10, 10, 10, 10] },
  ],
  [
    'grid of one seat with no chart',
    () => buildGridSeatingWorkbook({ rows: 1, cols: 1 }, [], roster, 'top'),
    { sheet: '座位表', rows: [['讲台'], ['']], widths: [10] },
  ],
  [
    'group chart, podium bottom',
    () => buildGroupSeatingWorkbook(areas, roster, 'bottom'),
    { sheet: '座位表', rows: [...groupRows, ['讲台']], widths: new Array(8).fill(10) },
  ],
  [
    'group chart, podium left',
    () => buildGroupSeatingWorkbook(areas, roster, 'left'),
    { sheet: '座位表', rows: groupRows.map((row) => ['讲台', ...row]), widths: new Array(9).fill(10) },
  ],
  [
    'group chart without areas',
    () => buildGroupSeatingWorkbook([], roster, 'top'),
    { sheet: '座位表', rows: [['讲台'], ['']], widths: [10] },
  ],
  [
    // An empty group keeps the numbers of the groups after it; an unknown id adds no row; a student
    // number keeps its leading zeros.
    'group list',
    () => buildGroupListWorkbook([[1, 99, 2], [], [3]], roster),
    {
      sheet: '分组名单',
      rows: [
        ['组号', '学号', '姓名', '性别'],
        ['第 1 组', '007', '甲', '男'],
        ['第 1 组', '002', '乙', '女'],
        ['第 3 组', '003', '丙', '女'],
      ],
      widths: [10, 12, 14, 8],
    },
  ],
  [
    'group list of empty groups',
    () => buildGroupListWorkbook([[], []] satisfies GroupList, roster),
    { sheet: '分组名单', rows: [['组号', '学号', '姓名', '性别']], widths: [10, 12, 14, 8] },
  ],
]

/** The parts of the package as text, by name. */
function packageParts(bytes: Uint8Array): Map<string, string> {
  const container = XLSX.CFB.read(bytes, { type: 'array' }) as {
    FullPaths: string[]
    FileIndex: { type: number; content: Uint8Array }[]
  }
  const parts = new Map<string, string>()
  container.FileIndex.forEach((entry, i) => {
    if (entry.type === 2) parts.set(container.FullPaths[i]!.replace(/^[^/]*\//, ''), new TextDecoder().decode(entry.content))
  })
  return parts
}

/** Compression method of every local file header of the zip. */
function zipMethods(bytes: Uint8Array): number[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  const methods: number[] = []
  for (let at = 0; at + 30 <= bytes.length; ) {
    if (view.getUint32(at, true) !== 0x04034b50) break
    methods.push(view.getUint16(at + 8, true))
    at += 30 + view.getUint16(at + 26, true) + view.getUint16(at + 28, true) + view.getUint32(at + 18, true)
  }
  return methods
}

describe('workbook builders', () => {
  test.each(cases)('%s: read back cell by cell', async (_, build, expected) => {
    const bytes = await build()
    const book = XLSX.read(bytes, { type: 'array' })
    expect(book.SheetNames).toEqual([expected.sheet])
    const sheet = book.Sheets[expected.sheet]!
    const range = XLSX.utils.decode_range(sheet['!ref']!)
    expect(range.s).toEqual({ r: 0, c: 0 })
    const rows: (string | undefined)[][] = []
    for (let r = 0; r <= range.e.r; r++) {
      const row: (string | undefined)[] = []
      for (let c = 0; c <= range.e.c; c++) {
        const cell = sheet[XLSX.utils.encode_cell({ r, c })] as XLSX.CellObject | undefined
        if (cell) expect(cell.t, `type of ${XLSX.utils.encode_cell({ r, c })}`).toBe('s')
        row.push(cell?.v as string | undefined)
      }
      while (row.length && row[row.length - 1] === undefined) row.pop()
      rows.push(row)
    }
    // Every seat is a present cell, the empty ones included; only a podium row is shorter.
    expect(rows).toStrictEqual(expected.rows)

    const xml = packageParts(bytes).get('xl/worksheets/sheet1.xml')!
    const cols = [...xml.matchAll(/<col\b([^>]*)\/>/g)].map(([, attrs]) => attrs)
    expect(cols).toHaveLength(expected.widths.length)
    cols.forEach((attrs, i) => {
      expect(attrs).toContain(`min="${i + 1}" max="${i + 1}"`)
      expect(attrs).toContain(`width="${W[expected.widths[i]!]}"`)
      expect(attrs).toContain('customWidth="1"')
    })
    // Nothing but text and widths: no cell style, merge, formula, pane or row height.
    expect([...xml.matchAll(/<c\b[^>]*>/g)].every(([tag]) => /^<c r="[A-Z]+\d+" t="s">$/.test(tag))).toBe(true)
    for (const absent of ['<mergeCell', '<f>', '<f ', '<pane', ' ht=', 'customHeight']) expect(xml).not.toContain(absent)
    expect(packageParts(bytes).get('xl/styles.xml')).not.toContain('<numFmt')
    expect(zipMethods(bytes).length).toBeGreaterThan(3)
    expect(new Set(zipMethods(bytes))).toEqual(new Set([8]))
  })
})

describe('exports after reading a roster', () => {
  // The library keeps the number formats of the last workbook it read in module state; an export
  // written after an import must not pick them up.
  test('every export has the same bytes before and after roster workbooks were read', async () => {
    const before = await Promise.all(cases.map(([, build]) => build()))
    const library = await loadSheetReader()
    const fixtures = new URL('./fixtures/', import.meta.url)
    const read = readdirSync(fixtures).filter((name) => /\.xlsx?$/.test(name))
    expect(read).toContain('typed-roster.xlsx')
    for (const name of read) parseRosterWorkbook(new Uint8Array(readFileSync(new URL(name, fixtures))), library)
    const after = await Promise.all(cases.map(([, build]) => build()))
    after.forEach((bytes, i) => {
      const parts = packageParts(bytes)
      expect(parts.get('xl/worksheets/sheet1.xml'), cases[i]![0]).not.toMatch(/<c\b[^>]* s="/)
      expect(parts.get('xl/styles.xml'), cases[i]![0]).not.toContain('<numFmt')
      expect(Buffer.from(bytes).equals(Buffer.from(before[i]!)), cases[i]![0]).toBe(true)
    })
  })
})
