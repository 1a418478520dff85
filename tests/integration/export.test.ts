import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import * as XLSX from '@e965/xlsx'
import { beforeEach, expect, test, vi } from 'vitest'
import { saveDialog, writeFile } from '../../page/foundation/ipc'
import { makeStudent } from '../../page/foundation/testing/fixtures'
import { exportFileName, EXPORT_FILE_SUFFIX } from '../../page/exchange/exportFileName'
import { openExportedFile } from '../../page/exchange/openExportedFile'
import { buildGridSeatingWorkbook } from '../../page/exchange/workbookExport'
import { captureErrors } from './helpers'
import { useTestHost } from './host'
import { openedOnHost, queueDialogAnswers } from '../testEndpoints'

const notify = vi.hoisted(() => vi.fn())
vi.mock('../../page/foundation/notify', () => ({ notify }))

const ctx = useTestHost()
const log = captureErrors()

beforeEach(() => {
  notify.mockClear()
})

const opened = () => openedOnHost(ctx.host.url)

const student = makeStudent(1, { studentNo: '001', name: '甲' })

test('an exported chart is written where the teacher chose and opened with the default application', async () => {
  const folder = join(ctx.host.dataDir, 'exports')
  mkdirSync(folder)
  const suggested = exportFileName('初一/2班', EXPORT_FILE_SUFFIX.gridSeating)
  const target = join(folder, suggested)
  await queueDialogAnswers(ctx.host.url, [target])
  expect(await saveDialog({ defaultPath: suggested, filters: [{ name: 'Excel', extensions: ['xlsx'] }] })).toBe(target)

  await writeFile(target, await buildGridSeatingWorkbook({ rows: 1, cols: 2 }, [{ seat: { row: 1, col: 2 }, studentId: 1 }], [student], 'top'))
  const sheet = XLSX.read(readFileSync(target), { type: 'buffer' }).Sheets['座位表']!
  expect(XLSX.utils.sheet_to_json(sheet, { header: 1 })).toEqual([['讲台'], ['', '甲']])

  await expect(openExportedFile(target)).resolves.toBeUndefined()
  expect(await opened()).toContainEqual({ command: 'open_path', target })
  expect(log.messages()).toEqual([])
  expect(notify).not.toHaveBeenCalled()
})

test.each([
  ['a workbook deleted after the export', 'gone.xlsx', false],
  ['a file the opener does not hand on', 'notes.txt', true],
])('%s: logged with its path, a plain toast, and no rejection', async (_, name, keep) => {
  const path = join(ctx.host.dataDir, name)
  writeFileSync(path, 'x')
  if (!keep) rmSync(path)
  const before = await opened()
  await expect(openExportedFile(path)).resolves.toBeUndefined()

  expect(log.entries()).toEqual([['打开导出文件失败', { error: expect.any(String), path }]])
  expect(notify.mock.calls).toEqual([['无法打开文件：可能已被移动或删除']])
  expect(await opened()).toEqual(before)
})
