// @vitest-environment happy-dom
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { ImportResult, RosterRow } from '../../foundation/types'
import { loadSheetReader } from '../../exchange/sheetLibrary'
import { readRoster } from '../../exchange/rosterReading'
import { inflationBomb, repeatedLines } from '../../exchange/fixtures/bombs'
import ImportDialog from './ImportDialog.vue'

// The dialog reaches the shell through openDialog and readFile and the database through the store's
// importBatch; the workbook is read and checked for real, by the worker's own code run in place of
// the worker (happy-dom has none). Each stand-in answers when the test says so.
const fake = vi.hoisted(() => ({
  openDialog: vi.fn(),
  readFile: vi.fn(),
  importBatch: vi.fn(),
  readOffThread: vi.fn(),
  endReader: vi.fn(),
  startReader: vi.fn(),
}))
vi.mock('../../foundation/ipc', async (original) => ({
  ...(await original<typeof import('../../foundation/ipc')>()),
  openDialog: fake.openDialog,
  readFile: fake.readFile,
}))
vi.mock('../../data/studentStore', () => ({ useStudentStore: () => ({ importBatch: fake.importBatch }) }))
vi.mock('../../exchange/rosterWorker', () => ({
  startRosterReader: () => {
    fake.startReader()
    return { read: (bytes: Uint8Array) => fake.readOffThread(bytes), end: fake.endReader, ended: false }
  },
}))

const fixture = (name: string) => new Uint8Array(readFileSync(join(process.cwd(), 'page/exchange/fixtures', name)))
const FILES: Record<string, Uint8Array> = {
  '/home/t/seventy.xlsx': fixture('seventy-lines.xlsx'),
  '/home/t/typed.xls': fixture('typed-roster.xls'),
  '/home/t/b3.xlsx': fixture('range-from-b3.xlsx'),
  '/home/t/bomb.xlsx': inflationBomb(64 << 20),
  '/home/t/school.xlsx': repeatedLines(['1', '甲', '男'], 5000),
}

let wrapper: VueWrapper | undefined
let logged: ReturnType<typeof vi.spyOn>

// Loaded once up front, so that a file choice settles within a few turns of the event loop.
beforeAll(async () => {
  await loadSheetReader()
})

beforeEach(() => {
  fake.openDialog.mockReset()
  fake.readFile.mockReset().mockImplementation(async (path: string) => {
    const bytes = FILES[path]
    if (!bytes) throw 'No such file or directory (os error 2)'
    return bytes
  })
  fake.importBatch.mockReset()
  fake.readOffThread.mockReset().mockImplementation(readRoster)
  fake.endReader.mockReset()
  fake.startReader.mockReset()
  logged = vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
  logged.mockRestore()
})

async function mountDialog() {
  wrapper = mount(ImportDialog, { props: { open: true, classId: 4 }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const q = (selector: string) => document.querySelector<HTMLElement>(`[role="dialog"] ${selector}`)
const text = (selector: string) => q(selector)?.textContent?.trim() ?? null
const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')]
const button = (label: RegExp) => buttons().find((b) => label.test(b.textContent ?? ''))
const reasons = () => [...document.querySelectorAll('[data-row-errors] li')].map((li) => li.textContent?.trim())

/** Chooses a file and, unless told otherwise, waits until it has been read. */
async function choose(path: string | null, { settle = true } = {}) {
  fake.openDialog.mockResolvedValueOnce(path)
  button(/选择 Excel 文件/)!.click()
  await flushPromises()
  // Checking a zip package inflates its parts through streams, which settle over several turns.
  if (settle) await vi.waitFor(() => expect(button(/读取中…/)).toBeUndefined())
}

/** importBatch answers when the test calls the returned function. */
function pendingImport() {
  let answer!: (result: ImportResult | null) => void
  fake.importBatch.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)))
  return (result: ImportResult | null) => answer(result)
}

describe('ImportDialog', () => {
  test('no file, a refused file, a file with bad lines, a clean file', async () => {
    await mountDialog()
    expect(text('[data-file-name]')).toBeNull()
    expect(button(/确认导入/)).toBeUndefined()

    await choose('/home/t/missing.xlsx')
    expect(text('[role="alert"]')).toBe('读取文件失败，请重试')
    expect(text('[data-file-name]')).toBeNull()
    expect(logged.mock.calls[0]![0]).toMatch(/读取导入文件失败$/)
    expect(logged.mock.calls[0]![1]).toMatchObject({ path: '/home/t/missing.xlsx' })

    await choose('/home/t/typed.xls')
    expect(fake.openDialog).toHaveBeenLastCalledWith({
      filters: [{ name: 'Excel', extensions: ['xlsx', 'xls'] }],
      multiple: false,
    })
    expect(text('[data-file-name]')).toBe('已选择：typed.xls')
    expect(text('[role="alert"]')).toBeNull()
    expect(text('[data-preview] p')).toBe('解析到 6 行有效数据，8 行存在错误')
    expect(reasons()).toHaveLength(8)
    expect(button(/确认导入/)).toBeUndefined()

    // A cancelled choice changes nothing. One worker serves every choice of the open dialog.
    await choose(null)
    expect(text('[data-file-name]')).toBe('已选择：typed.xls')
    expect(fake.startReader).toHaveBeenCalledTimes(1)
    expect(fake.endReader).not.toHaveBeenCalled()
    expect(reasons()).toHaveLength(8)

    await choose('/home/t/seventy.xlsx')
    expect(text('[data-preview] p')).toBe('解析到 70 行有效数据')
    expect(document.querySelector('[data-row-errors]')).toBeNull()
    expect(button(/确认导入/)?.textContent?.trim()).toBe('确认导入 70 人')
  })

  test('importing: the button is disabled with a spinner, a second click imports nothing more', async () => {
    const w = await mountDialog()
    await choose('/home/t/seventy.xlsx')
    const answer = pendingImport()
    button(/确认导入/)!.click()
    button(/确认导入/)!.click()
    await flushPromises()
    const busy = button(/导入中…/)!
    expect(busy.disabled).toBe(true)
    expect(busy.querySelector('svg.animate-spin')).not.toBeNull()
    busy.click()
    expect(fake.importBatch).toHaveBeenCalledTimes(1)
    expect(fake.importBatch.mock.calls[0]![0]).toBe(4)
    expect((fake.importBatch.mock.calls[0]![1] as RosterRow[]).length).toBe(70)

    answer({ imported: 70, errors: [] })
    await flushPromises()
    expect(w.emitted('imported')).toEqual([[70]])
    // The dialog closes: its worker ends.
    expect(fake.endReader).toHaveBeenCalledTimes(1)
    expect(text('[data-file-name]')).toBeNull()
    expect(q('[data-preview]')).toBeNull()
  })

  test("a refused batch appends its line-0 reasons; a database failure keeps the preview", async () => {
    const w = await mountDialog()
    await choose('/home/t/seventy.xlsx')
    fake.importBatch.mockResolvedValueOnce(null)
    button(/确认导入/)!.click()
    await flushPromises()
    expect(button(/确认导入/)?.disabled).toBe(false)
    expect(text('[data-preview] p')).toBe('解析到 70 行有效数据')

    const overCap = { row: 0, reason: '导入后总数 71 超过单班上限 70 人' }
    fake.importBatch.mockResolvedValueOnce({ imported: 0, errors: [overCap] })
    button(/确认导入/)!.click()
    await flushPromises()
    expect(reasons()).toEqual(['第 0 行：导入后总数 71 超过单班上限 70 人'])
    expect(text('[data-preview] p')).toBe('解析到 70 行有效数据，1 行存在错误')
    expect(button(/确认导入/)).toBeUndefined()
    expect(w.emitted('imported')).toBeUndefined()
  })

  test("another file chosen while an import runs keeps its own preview, without the import's reasons", async () => {
    await mountDialog()
    await choose('/home/t/seventy.xlsx')
    const answer = pendingImport()
    button(/确认导入/)!.click()
    await flushPromises()
    await choose('/home/t/b3.xlsx')
    answer({ imported: 0, errors: [{ row: 0, reason: '存在与班级现有学生重复的学号' }] })
    await flushPromises()
    expect(text('[data-file-name]')).toBe('已选择：b3.xlsx')
    expect(reasons()).toEqual(['第 2 行：性别「male」无效，只能填男或女'])
  })

  test('cancel clears everything; an import that ends after it still reports its count', async () => {
    const w = await mountDialog()
    await choose('/home/t/seventy.xlsx')
    const answer = pendingImport()
    button(/确认导入/)!.click()
    await flushPromises()
    button(/^\s*取消\s*$/)!.click()
    await flushPromises()
    expect(w.emitted('close')).toHaveLength(1)
    expect(text('[data-file-name]')).toBeNull()
    expect(q('[data-preview]')).toBeNull()
    answer({ imported: 70, errors: [] })
    await flushPromises()
    expect(w.emitted('imported')).toEqual([[70]])

    // The close cross cancels too.
    await choose('/home/t/typed.xls')
    document.querySelector<HTMLButtonElement>('[aria-label="关闭"]')!.click()
    await flushPromises()
    expect(w.emitted('close')).toHaveLength(2)
    expect(q('[data-preview]')).toBeNull()
  })

  test('files that are no roster: too large to read, too much inside, too many lines, too slow', async () => {
    await mountDialog()
    fake.readFile.mockRejectedValueOnce('File too large: /home/t/all.xlsx holds 734003200 bytes, more than 10485760')
    await choose('/home/t/all.xlsx')
    expect(fake.readFile).toHaveBeenLastCalledWith('/home/t/all.xlsx', { maxBytes: 10 * 1024 * 1024 })
    expect(text('[data-file-name]')).toBe('已选择：all.xlsx')
    expect(text('[role="alert"]')).toBe('文件过大（超过 10 MB），请选择班级名单文件')
    expect(logged).not.toHaveBeenCalled()

    await choose('/home/t/bomb.xlsx')
    expect(text('[data-file-name]')).toBe('已选择：bomb.xlsx')
    expect(text('[role="alert"]')).toBe('文件内容过多（解压后过大或单元格过长），请选择班级名单文件')

    await choose('/home/t/seventy.xlsx')
    expect(button(/确认导入/)).toBeDefined()
    await choose('/home/t/school.xlsx')
    expect(text('[role="alert"]')).toBe('文件行数过多（超过 1000 行），请选择一个班级的名单')
    expect(q('[data-preview]')).toBeNull()
    expect(button(/确认导入/)).toBeUndefined()

    // While a file is read the button says so and a second click reads nothing more; the time-out
    // refusal comes from the worker's end (its own test) and shows like any other.
    let answer!: (value: unknown) => void
    fake.readOffThread.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)))
    await choose('/home/t/typed.xls', { settle: false })
    const busy = button(/读取中…/)!
    expect(busy.disabled).toBe(true)
    expect(text('[data-file-name]')).toBe('已选择：typed.xls')
    expect(text('[role="alert"]')).toBeNull()
    button(/读取中…/)!.click()
    await flushPromises()
    expect(fake.openDialog).toHaveBeenCalledTimes(5)
    answer({ ok: false, error: { kind: 'validation', message: '读取文件超时（超过 8 秒），文件可能已损坏，请选择其他文件' } })
    await flushPromises()
    expect(text('[role="alert"]')).toBe('读取文件超时（超过 8 秒），文件可能已损坏，请选择其他文件')
    expect(button(/选择 Excel 文件/)?.disabled).toBe(false)
  })

  test('a file still being read when the dialog is cancelled does not show afterwards', async () => {
    const w = await mountDialog()
    let answer!: (value: unknown) => void
    fake.readOffThread.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)))
    await choose('/home/t/typed.xls', { settle: false })
    button(/^\s*取消\s*$/)!.click()
    await flushPromises()
    expect(w.emitted('close')).toHaveLength(1)
    // Its worker is ended with it, and the file button works again at once.
    expect(fake.endReader).toHaveBeenCalledTimes(1)
    await choose('/home/t/seventy.xlsx')
    expect(text('[data-preview] p')).toBe('解析到 70 行有效数据')
    answer(await readRoster(FILES['/home/t/typed.xls']!))
    await flushPromises()
    expect(text('[data-file-name]')).toBe('已选择：seventy.xlsx')
    expect(text('[data-preview] p')).toBe('解析到 70 行有效数据')
  })
})
