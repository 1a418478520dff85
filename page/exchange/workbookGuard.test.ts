import { readdirSync, readFileSync } from 'node:fs'
import { describe, expect, test } from 'vitest'
import {
  inflationBomb,
  repeatedPart,
  textPart,
  xlsWithDirectoryCycle,
  xlsWithLoopingChain,
  zipPackage,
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
  ])('%s is refused', async (_what, bytes, expected) => {
    expect(await checkWorkbookContainer(bytes)).toBe(expected)
  })

  test('a part of exactly the limit, stored or deflated, with sizes after the data, passes', async () => {
    const exact = repeatedPart('xl/worksheets/sheet1.xml', '', ' '.repeat(MiB), WORKBOOK_LIMITS.partBytes / MiB, '')
    const stored = { name: 'media/a.bin', data: new Uint8Array(WORKBOOK_LIMITS.partBytes), size: 0, stored: true }
    expect(await checkWorkbookContainer(zipPackage([exact, stored], { dataDescriptor: true }))).toBeNull()
  })
})
