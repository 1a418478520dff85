import * as XLSX from '@e965/xlsx'
import { readdirSync, readFileSync } from 'node:fs'
import { describe, expect, test } from 'vitest'
import {
  binaryWorkbookPackage,
  centralMethodBomb,
  deflatedPartsBeforePictures,
  HEADER_ROW,
  hiddenEndRecord,
  inflationBomb,
  linkedRoster,
  openDocumentSheet,
  photoRoster,
  repeatedPart,
  sharedLocalHeader,
  SHEET_HEAD,
  SHEET_TAIL,
  shortZip64Field,
  storedPartRunningOn,
  textPart,
  unreferencedParts,
  workbookAround,
  workbookParts,
  xlsWithDirectoryCycle,
  xlsWithLink,
  xlsWithLoopingChain,
  zipPackage,
  type ZipPart,
} from './fixtures/bombs'
import { checkWorkbookContainer, WORKBOOK_LIMITS } from './workbookGuard'

const MiB = 1 << 20
const fixtures = new URL('./fixtures/', import.meta.url)

describe('workbook containers', () => {
  test('every saved workbook passes', async () => {
    const names = readdirSync(fixtures).filter((name) => /\.xlsx?$/.test(name))
    expect(names.length).toBeGreaterThan(10)
    for (const name of names) {
      expect([name, await checkWorkbookContainer(new Uint8Array(readFileSync(new URL(name, fixtures))))]).toEqual([
        name,
        null,
      ])
    }
  })

  const truncated = (() => {
    const part = textPart('xl/worksheets/sheet1.xml', 'x'.repeat(100_000) + Math.random())
    // Cut the stream short and declare it as whole: the stream never reaches its end.
    part.data = part.data.subarray(0, part.data.length - 8)
    return zipPackage([part])
  })()

  test.each([
    ['a part inflating past the limit', inflationBomb(WORKBOOK_LIMITS.partBytes + 1), 'tooLarge'],
    ['the same, declaring 100 bytes', inflationBomb(64 * MiB, { declaredSize: 100 }), 'tooLarge'],
    ['the same, sizes only after the data', inflationBomb(64 * MiB, { dataDescriptor: true }), 'tooLarge'],
    [
      'parts each under the limit, together over the package limit',
      zipPackage(Array.from({ length: 9 }, (_, i) => repeatedPart(`p${i}.xml`, '', ' '.repeat(MiB), 4, ''))),
      'tooLarge',
    ],
    [
      'more parts than a workbook has',
      zipPackage(Array.from({ length: WORKBOOK_LIMITS.parts + 1 }, (_, i) => textPart(`p${i}.xml`, '<a/>'))),
      'tooLarge',
    ],
    ['a deflate stream cut short', truncated, 'unreadable'],
    ['a zip without its directory', zipPackage([textPart('a.xml', '<a/>')]).subarray(0, 40), 'unreadable'],
    ['an .xls whose sector chain loops', xlsWithLoopingChain(), 'unreadable'],
    ['an .xls whose directory entries name each other', xlsWithDirectoryCycle(), 'unreadable'],
    // The library looks up each cell of a link's range, 4 billion here.
    ['an .xls whose link spans 65,536 rows and columns, in the mini stream', xlsWithLink(3, 65535, 65535), 'tooLarge'],
    ['the same in a workbook stream of its own sectors', xlsWithLink(300, 65535, 65535), 'tooLarge'],
    ['the same range given to the link\'s tooltip', xlsWithLink(300, 65535, 65535, 'tooltip'), 'tooLarge'],
  ])('%s is refused', async (_what, bytes, expected) => {
    expect(await checkWorkbookContainer(bytes)).toBe(expected)
  })

  test('3,000 parts, among them customXml and a [trash] folder of stored parts, pass', async () => {
    const ns = 'http://schemas.openxmlformats.org'
    const customXml = [
      textPart('customXml/item1.xml', `<b:Sources xmlns:b="${ns}/officeDocument/2006/bibliography"/>`),
      textPart('customXml/itemProps1.xml', `<ds:datastoreItem ds:itemID="{0}" xmlns:ds="${ns}/officeDocument/2006/customXml"/>`),
      textPart('customXml/_rels/item1.xml.rels', `<Relationships xmlns="${ns}/package/2006/relationships"/>`),
    ]
    const trash = Array.from({ length: 2991 }, (_, i) => {
      const data = new Uint8Array(i % 3 === 0 ? 0 : 64)
      return { name: `[trash]/${String(i).padStart(4, '0')}.dat`, data, size: data.length, stored: true }
    })
    const sheet = textPart('xl/worksheets/sheet1.xml', SHEET_HEAD + HEADER_ROW + SHEET_TAIL)
    const parts = [...workbookParts(sheet), ...customXml, ...trash]
    expect(parts).toHaveLength(3000)
    expect(await checkWorkbookContainer(zipPackage(parts))).toBeNull()
    expect(await checkWorkbookContainer(zipPackage(parts, { dataDescriptor: true }))).toBeNull()
  })

  test('.xls rosters with a link on a name, or over the roster, pass', async () => {
    expect(await checkWorkbookContainer(xlsWithLink(3, 1, 1))).toBeNull()
    expect(await checkWorkbookContainer(xlsWithLink(300, 300, 2))).toBeNull()
  })

  test('a part of exactly the limit, stored or deflated, with sizes after the data, passes', async () => {
    const exact = repeatedPart('xl/worksheets/sheet1.xml', '', ' '.repeat(MiB), WORKBOOK_LIMITS.partBytes / MiB, '')
    const stored = { name: 'media/a.bin', data: new Uint8Array(WORKBOOK_LIMITS.partBytes), size: 0, stored: true }
    const bytes = zipPackage([...workbookParts(exact), stored], { dataDescriptor: true })
    expect(await checkWorkbookContainer(bytes)).toBeNull()
  })
})

// The library takes a part's method, name and sizes from the part's own header, inflates every part
// listed, and reads a package by the names in it: whatever the two headers say differently, or a
// package that is no .xlsx, the library reads otherwise than the checks would.
describe('zip packages read as the library reads them', () => {
  const sheet = () => textPart('xl/worksheets/sheet1.xml', SHEET_HEAD + HEADER_ROW + SHEET_TAIL)
  const workbookWith = (change: Partial<ZipPart>) => workbookAround({ ...sheet(), ...change })

  test.each([
    ['a sheet of 64 MiB deflated, listed as stored', centralMethodBomb(64 * MiB, 0)],
    ...[1, 6, 9, 12, 14, 93, 98, 99].map((method) => [
      `a sheet of 64 MiB deflated, listed with method ${method}`,
      centralMethodBomb(64 * MiB, method),
    ]),
    ['parts no one refers to, deflated, listed as stored', unreferencedParts(2, 64 * MiB)],
    ['a sheet of a method no reader knows, in both headers', workbookWith({ method: 99 })],
    ['a sheet listed under another name', workbookWith({ central: { name: 'xl/worksheets/sheet2.xml' } })],
    ['a sheet listed with another size', workbookWith({ central: { declaredSize: 1 } })],
    ['a sheet inflating to one byte more than both headers say', workbookWith({ declaredSize: sheet().size - 1 })],
    ['a second end record in the comment, listing a hidden part', hiddenEndRecord(64 * MiB)],
  ] as [string, Uint8Array][])('%s is refused as unreadable', async (_what, bytes) => {
    expect(await checkWorkbookContainer(bytes)).toBe('unreadable')
  })

  // The library reads a ZIP64 field's sizes from whatever of their bytes stand (the missing ones as
  // 0), and a central entry's part wherever the entry points: read otherwise here, such a package
  // makes it set aside or copy gigabytes that the checks never counted.
  test.each([
    ['a central ZIP64 field of 4 bytes giving the shared strings 1.5 GiB', shortZip64Field('central', 1536 * MiB), 'tooLarge'],
    ['the same field in their own header, sizes after the data', shortZip64Field('local', 1536 * MiB), 'unreadable'],
    ['300 entries naming one stored part, whose 12-byte ZIP64 field gives 2 GiB', sharedLocalHeader(300, 9 * MiB), 'tooLarge'],
    ['4,000 empty deflated parts in front of 9 MiB of stored pictures', deflatedPartsBeforePictures(4000, 9 * MiB), 'tooLarge'],
    ['two entries naming one header', workbookWith({ central: { times: 2 } }), 'unreadable'],
    ['a stored part running on over the next header', storedPartRunningOn('next part', 30), 'unreadable'],
    ['a stored part running on over the central directory', storedPartRunningOn('central directory', 46), 'unreadable'],
  ] as [string, Uint8Array, string][])('%s is refused', async (_what, bytes, expected) => {
    expect(await checkWorkbookContainer(bytes)).toBe(expected)
  })

  // 70 lines and a sheet per student with the student's photo, 9 MB in all, every part deflated: the
  // library copies the file from each of the 290 parts in front of the photos to its end.
  test.each([
    ['a hundred deflated parts in front of 9 MiB of pictures', deflatedPartsBeforePictures(100, 9 * MiB)],
    ['70 lines and 70 photo sheets as XlsxWriter writes them', photoRoster('XlsxWriter')],
    ['70 lines and 70 photo sheets as openpyxl writes them', photoRoster('openpyxl')],
    ['70 lines and 70 photo sheets as LibreOffice saves them again', photoRoster('LibreOffice')],
  ])('%s pass', async (_what, bytes) => {
    expect(await checkWorkbookContainer(bytes)).toBeNull()
  })

  // The library makes a cell for every cell of a link's range, whatever the sheet holds.
  test.each([
    ['a link over the whole sheet', linkedRoster(['A1:XFD1048576'])],
    ['a link over a whole column', linkedRoster(['A1:A1048576'])],
    ['a link over the whole sheet, its attribute in capitals', linkedRoster(['A1:XFD1048576'], { attribute: 'REF' })],
    ['a link over the whole sheet, in a UTF-16 sheet', linkedRoster(['A1:XFD1048576'], { utf16: true })],
    ['a link over a row and 100,000 rows down', linkedRoster(['A1:XFD1', 'B1:B100000'])],
  ])('%s is refused as too large', async (_what, bytes) => {
    expect(await checkWorkbookContainer(bytes)).toBe('tooLarge')
  })

  test.each([
    ['a link on each line', linkedRoster()],
    ['a link over a whole row and one over 70 lines', linkedRoster(['A1:XFD1', 'B2:B71'])],
  ])('a roster with %s passes', async (_what, bytes) => {
    expect(await checkWorkbookContainer(bytes)).toBeNull()
  })

  test('a ZIP64 field of 4 bytes holding the true size passes, in either header', async () => {
    expect(await checkWorkbookContainer(shortZip64Field('central'))).toBeNull()
    expect(await checkWorkbookContainer(shortZip64Field('local'))).toBeNull()
  })

  test('a sheet declaring 3 GiB in both headers is refused before it is inflated', async () => {
    // The library would set aside the declared size for it, whatever the stream holds.
    expect(await checkWorkbookContainer(workbookWith({ declaredSize: 3 * 1024 * MiB }))).toBe('tooLarge')
  })

  test.each([
    ['an OpenDocument sheet', openDocumentSheet(2000, 16384)],
    ['an OpenDocument sheet that also holds content types', openDocumentSheet(2000, 16384, { contentTypes: true })],
    ['a zip of a text file', zipPackage([textPart('note.txt', 'hello')])],
    ['a package whose workbook is binary (.xlsb)', binaryWorkbookPackage()],
  ])('%s is no .xlsx workbook', async (_what, bytes) => {
    expect(await checkWorkbookContainer(bytes)).toBe('notWorkbook')
  })

  // Written by the library itself, stored and compressed: what it reads as SpreadsheetML in XML passes.
  test.each([
    ['xlsx', null],
    ['xlsm', null],
    ['xlsb', 'notWorkbook'],
    ['ods', 'notWorkbook'],
  ] as const)('a .%s the library writes gives %s', async (bookType, expected) => {
    const book = XLSX.utils.book_new()
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['学号', '姓名', '性别'], ['1', '甲', '男']]))
    for (const compression of [false, true]) {
      const bytes = new Uint8Array(XLSX.write(book, { type: 'array', bookType, compression }) as ArrayBuffer)
      expect(await checkWorkbookContainer(bytes)).toBe(expected)
    }
  })
})
