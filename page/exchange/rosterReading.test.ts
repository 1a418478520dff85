import { describe, expect, test, vi } from 'vitest'
import {
  centralMethodBomb,
  inflationBomb,
  linkedRoster,
  longCell,
  manySharedStrings,
  openDocumentSheet,
  photoRoster,
  repeatedLines,
  xlsWithLoopingChain,
} from './fixtures/bombs'
import { MAX_ROSTER_CELL_CHARS, MAX_ROSTER_LINES, ROSTER_CONTENT_TOO_LARGE, ROSTER_TOO_MANY_LINES } from './rosterLimits'
import { readRoster } from './rosterReading'

const refused = (message: string) => ({ ok: false, error: { kind: 'validation', message, fieldErrors: undefined } })

describe('files that no roster can be', () => {
  test.each([
    ['a sheet inflating to 64 MiB', () => inflationBomb(64 << 20), ROSTER_CONTENT_TOO_LARGE],
    ['one line more than the limit', () => repeatedLines(['1', '甲', '男'], MAX_ROSTER_LINES + 1), ROSTER_TOO_MANY_LINES],
    ['a cell one character too long', () => longCell(MAX_ROSTER_CELL_CHARS + 1), ROSTER_CONTENT_TOO_LARGE],
    ['a shared-strings table of a million strings', () => manySharedStrings(1_000_000), ROSTER_CONTENT_TOO_LARGE],
    ['a link over the whole sheet', () => linkedRoster(['A1:XFD1048576']), ROSTER_CONTENT_TOO_LARGE],
  ])('%s is refused as a whole', async (_what, file, message) => {
    expect(await readRoster(file())).toEqual(refused(message))
  })

  test.each([
    ['an .xls whose chain loops', xlsWithLoopingChain],
    // The library would read its one line from 64 MiB of sheet.
    ['an .xlsx whose sheet is deflated but listed as stored', () => centralMethodBomb(64 << 20, 0)],
    // The library would read it, repeating its rows and cells as often as they say.
    ['an OpenDocument sheet named .xlsx', () => openDocumentSheet(3, 3)],
  ])('%s is refused as unreadable and logged', async (_what, file) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(await readRoster(file())).toEqual(refused('无法解析该文件，请确认为有效的 Excel 文件'))
    expect(error).toHaveBeenCalledTimes(1)
    expect(error.mock.calls[0]![0]).toMatch(/\[error\] 解析 Excel 文件失败$/)
    error.mockRestore()
  })

  test('at the limits a file is still read line by line', async () => {
    const lines = await readRoster(repeatedLines(['1', '甲', '男'], MAX_ROSTER_LINES))
    expect(lines.ok && lines.value.rows).toHaveLength(1)
    expect(lines.ok && lines.value.errors).toHaveLength(MAX_ROSTER_LINES - 1)
    expect(lines.ok && lines.value.errors[0]).toEqual({ row: 3, reason: '学号 1 在文件中重复' })
    const cell = await readRoster(longCell(MAX_ROSTER_CELL_CHARS))
    expect(cell.ok && cell.value.rows.map((r) => r.name.length)).toEqual([MAX_ROSTER_CELL_CHARS])
  })
})

// The photos are small here: the writers' layouts are what is read; the guard's own table holds them
// at full size.
test.each([
  ['whose names carry links', () => linkedRoster()],
  ['followed by a photo sheet for each student, as XlsxWriter writes it', () => photoRoster('XlsxWriter', 70, 4096)],
  ['followed by a photo sheet for each student, as openpyxl writes it', () => photoRoster('openpyxl', 70, 4096)],
  ['followed by a photo sheet for each student, as LibreOffice saves it again', () => photoRoster('LibreOffice', 70, 4096)],
])('a roster %s reads its 70 lines', async (_what, file) => {
  const result = await readRoster(file())
  expect(result.ok && result.value.rows).toHaveLength(70)
  expect(result.ok && result.value.errors).toEqual([])
})
