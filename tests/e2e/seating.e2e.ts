import { existsSync, mkdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, test } from 'vitest'
import type { Locator, Page } from 'playwright-core'
import * as XLSX from '@e965/xlsx'
import { openedOnHost, queueDialogAnswers, screenshotPath, select, sqlOnPage } from './browser'
import { useBrowserOnHost } from './browserOnHost'

// One test host and one data folder for the file; each test makes the classes it needs.
const env = useBrowserOnHost()
let consoleErrors: string[] = []

const sql = sqlOnPage
const queueDialog = (answers: (string | null)[]) => queueDialogAnswers(env.host.url, answers)

interface Seed {
  name: string
  rows: number
  cols: number
  podium?: string
  /** Student names; genders alternate from male, heights rise by one centimetre. */
  students: string[]
}

/** A class with its students, written straight into the database; gives the class id and student ids. */
async function seedClass(p: Page, seed: Seed): Promise<{ id: number; ids: number[] }> {
  await sql(p, 'execute', 'INSERT INTO classes (name, row_count, col_count, podium_side) VALUES ($1, $2, $3, $4)', [
    seed.name,
    seed.rows,
    seed.cols,
    seed.podium ?? 'top',
  ])
  const [{ id }] = (await select(p, 'SELECT max(id) AS id FROM classes')) as [{ id: number }]
  const insert =
    'INSERT INTO students (class_id, student_no, name, gender, height_cm) VALUES ($1, $2, $3, $4, $5)'
  for (const [i, name] of seed.students.entries()) {
    await sql(p, 'execute', insert, [id, String(i + 1).padStart(3, '0'), name, i % 2 ? 'female' : 'male', 150 + i])
  }
  const ids = (await select(p, 'SELECT id FROM students WHERE class_id = $1 ORDER BY student_no', [id])).map(
    (r) => r.id as number,
  )
  return { id, ids }
}

/** A fresh window on the home page, so the test can write its classes through the page's bridge. */
async function openApp(): Promise<Page> {
  const page = await env.newPage()
  consoleErrors = []
  page.on('pageerror', (error) => consoleErrors.push(String(error)))
  await page.goto(env.host.url)
  await page.waitForSelector('[data-page="HomePage"]')
  return page
}

/**
 * Opens the class page in a freshly loaded page (so the class list holds the classes seeded since)
 * and waits until its roster has loaded and, with a record in the address, its reopening has run.
 */
async function openClass(p: Page, classId: number, query = ''): Promise<void> {
  await p.goto(`${env.host.url}#/class/${classId}${query}`)
  await p.reload()
  await p.waitForSelector('[data-page="ClassDetailPage"] :is([data-student-row], [data-empty-roster], [data-seating-tab])')
}

const tab = (p: Page, name: string) => p.getByRole('tab', { name, exact: true })

/** Shows the seating tab and waits until the tab change has faded through (the old tab is gone). */
async function openSeating(p: Page): Promise<void> {
  await tab(p, '排座表').click()
  await p.waitForFunction(
    () =>
      document.querySelectorAll('[data-seating-tab]').length === 1 &&
      !document.querySelector('.view-fade-leave-active, .view-fade-enter-active'),
  )
}

const toast = (p: Page, text: string | RegExp) => p.locator('[data-sonner-toast]', { hasText: text })
const dialog = (p: Page) => p.locator('[role="dialog"]')
const seat = (p: Page, key: string) => p.locator(`[data-seat-grid] [data-seat="${key}"]`)
const button = (p: Page | Locator, name: string) => p.getByRole('button', { name, exact: true })

/**
 * Clicks a toolbar button once no toast lies over it: the toasts stand at the top of the window, where
 * they may cover the toolbar until they close or collapse away from the pointer.
 */
async function press(p: Page, name: string, how: 'click' | 'dblclick' = 'click'): Promise<void> {
  const target = button(p, name)
  await p.mouse.move(5, 700)
  const handle = await target.elementHandle()
  await p.waitForFunction((el) => {
    const box = el!.getBoundingClientRect()
    const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2)
    return !!top && el!.contains(top)
  }, handle)
  await target[how]()
}

/** Waits until no seat is fading from one occupant to the next. */
async function settled(p: Page): Promise<void> {
  await p.waitForFunction(
    () => !document.querySelector('[data-seat-grid] [class*="seat-content-enter"], [data-seat-grid] [class*="seat-content-leave"]'),
  )
}

/** The names drawn on the grid, by seat key, once the seats have settled; empty seats are left out. */
async function drawnNames(p: Page): Promise<Record<string, string>> {
  await settled(p)
  return p.$$eval('[data-seat-grid] [data-seat]', (cells) =>
    Object.fromEntries(
      cells
        .filter((c) => c.querySelector('[data-occupant]'))
        .map((c) => [c.getAttribute('data-seat'), c.querySelector('[data-occupant]')!.textContent!.replace('重点关注', '').trim()]),
    ),
  )
}

async function emptySeats(p: Page): Promise<string[]> {
  await settled(p)
  return p.$$eval('[data-seat-grid] [data-seat]', (cells) =>
    cells.filter((c) => !c.querySelector('[data-occupant]')).map((c) => c.getAttribute('data-seat')!),
  )
}

async function records(p: Page, classId: number) {
  return select(p, 'SELECT id, name, seats, rules_snapshot FROM seating_records WHERE class_id = $1 ORDER BY id', [
    classId,
  ])
}

/** The minute texts a record named now could carry (the save may straddle a minute). */
function shanghaiMinutes(): string[] {
  const format = new Intl.DateTimeFormat('en-CA', {
    timeZone: 'Asia/Shanghai',
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
  })
  return [0, -60_000].map((offset) => {
    const parts = Object.fromEntries(format.formatToParts(Date.now() + offset).map((x) => [x.type, x.value]))
    return `${parts.year}-${parts.month}-${parts.day} ${parts.hour}:${parts.minute} 排座`
  })
}

function sheetRows(path: string): string[][] {
  const book = XLSX.read(readFileSync(path))
  expect(book.SheetNames).toEqual(['座位表'])
  return XLSX.utils.sheet_to_json<string[]>(book.Sheets['座位表']!, { header: 1, defval: '' })
}

async function swapSeats(p: Page, a: string, b: string): Promise<void> {
  await seat(p, a).click()
  await seat(p, b).click()
}

describe('grid charts', () => {
  test('rules and a pair from the drawer are stored; a pair that cannot be separated is reported', async () => {
    const p = await openApp()
    const { id, ids } = await seedClass(p, { name: '一排两座', rows: 1, cols: 2, students: ['甲', '乙'] })
    // The store may hold another class's rules from an earlier visit; the saved rules are this class's.
    await openClass(p, id)
    await openSeating(p)
    expect(await drawnNames(p)).toEqual({})
    expect(await button(p, '保存记录').count()).toBe(0)

    await press(p, '规则')
    const drawer = p.locator('[data-drawer-panel]')
    await drawer.waitFor()
    await drawer.locator('[data-pair-a]').selectOption({ label: '甲' })
    await drawer.locator('[data-pair-b]').selectOption({ label: '乙' })
    await drawer.locator('[data-add-pair]').click()
    await drawer.locator('[data-pair]', { hasText: '甲 ↔ 乙' }).waitFor()
    await drawer.getByLabel('身高从高到低').check()
    await button(drawer, '保存规则').click()
    await toast(p, '规则已保存').waitFor()
    await drawer.waitFor({ state: 'detached' })
    expect(await select(p, 'SELECT class_id, sort_rule FROM seating_rule_configs WHERE class_id = $1', [id])).toEqual([
      { class_id: id, sort_rule: 'height_desc' },
    ])
    expect(await select(p, 'SELECT student_a_id, student_b_id FROM exclusions WHERE class_id = $1', [id])).toEqual([
      { student_a_id: ids[0], student_b_id: ids[1] },
    ])

    // A pair stored twice is refused with the repository's message.
    await press(p, '规则')
    await drawer.locator('[data-pair-a]').selectOption({ label: '乙' })
    await drawer.locator('[data-pair-b]').selectOption({ label: '甲' })
    await drawer.locator('[data-add-pair]').click()
    await toast(p, '该打散对已存在').waitFor()
    await p.locator('[data-drawer-scrim]').click({ position: { x: 10, y: 10 } })
    await drawer.waitFor({ state: 'detached' })

    await press(p, '智能排座')
    await toast(p, '已生成座位表').waitFor()
    expect(Object.values(await drawnNames(p)).sort()).toEqual(['乙', '甲'].sort())
    expect(await p.locator('[data-seating-report]').innerText()).toBe('以下打散对仍相邻：甲↔乙')
    await p.screenshot({ path: screenshotPath('seating-grid-report'), animations: 'disabled' })
    // The box describes the last generation: it stays after a swap and shows in the group layout too.
    await swapSeats(p, '1,1', '1,2')
    await toast(p, '已交换座位').waitFor()
    await press(p, '小组式')
    expect(await p.locator('[data-seating-report]').innerText()).toBe('以下打散对仍相邻：甲↔乙')
    expect(consoleErrors).toEqual([])
  })

  test('swaps, names as dots, a blank name, overwrite, and a record that vanished meanwhile', async () => {
    const p = await openApp()
    const { id } = await seedClass(p, { name: '二二班', rows: 2, cols: 2, students: ['甲', '乙'] })
    await openClass(p, id)
    await openSeating(p)
    await press(p, '智能排座')
    await toast(p, '已生成座位表').waitFor()
    const before = await drawnNames(p)
    const [e1, e2] = await emptySeats(p)
    await swapSeats(p, e1!, e2!)
    await toast(p, '无法交换两个空位').waitFor()
    expect(await drawnNames(p)).toEqual(before)

    const [occupied] = Object.keys(before)
    await swapSeats(p, occupied!, e1!)
    await toast(p, '已交换座位').waitFor()
    const moved = await drawnNames(p)
    expect(moved[e1!]).toBe(before[occupied!])
    expect(moved[occupied!]).toBeUndefined()

    await p.getByLabel('显示姓名').uncheck()
    expect(await p.locator('[data-seat-grid] [data-dot]').count()).toBe(2)
    expect(await p.locator('[data-seat-grid]').innerText()).not.toMatch(/[甲乙]/)

    // A blank name: the record is named by the Shanghai minute of saving.
    await press(p, '保存记录')
    await dialog(p).getByPlaceholder('如：期中后调整').fill('   ')
    await button(dialog(p), '保存').click()
    await toast(p, /已保存记录「.* 排座」/).waitFor()
    let [saved] = await records(p, id)
    expect(shanghaiMinutes()).toContain(saved!.name)
    expect(JSON.parse(saved!.rules_snapshot as string)).toMatchObject({ classId: id, showName: false })
    const savedSeats = JSON.parse(saved!.seats as string) as { row: number; col: number; student_id: number }[]
    expect(savedSeats.map((s) => `${s.row},${s.col}`).sort()).toEqual(Object.keys(moved).sort())

    // Unchanged since saving: a new record through the name dialog, not the save-mode dialog.
    await press(p, '保存记录')
    await dialog(p).getByText('排座名称（留空使用自动命名）').waitFor()
    await button(dialog(p), '取消').click()
    await dialog(p).waitFor({ state: 'detached' })

    // One swap later the open record is offered for overwriting.
    const [free] = await emptySeats(p)
    await swapSeats(p, e1!, free!)
    await press(p, '保存记录')
    await dialog(p).getByText('当前排座基于历史记录调整而来，请选择保存方式。').waitFor()
    await p.screenshot({ path: screenshotPath('seating-save-mode-dialog'), animations: 'disabled' })
    await button(dialog(p), '覆盖原记录').click()
    await toast(p, `已覆盖记录「${saved!.name}」`).waitFor()
    const afterOverwrite = await records(p, id)
    expect(afterOverwrite).toHaveLength(1)
    expect(afterOverwrite[0]!.seats).toContain(`"row":${free!.split(',')[0]},"col":${free!.split(',')[1]},`)

    // The record is deleted elsewhere: overwriting turns into saving as new.
    await sql(p, 'execute', 'DELETE FROM seating_records WHERE class_id = $1', [id])
    await swapSeats(p, free!, e1!)
    await press(p, '保存记录')
    await button(dialog(p), '覆盖原记录').click()
    await toast(p, '原记录已不存在，转为另存新记录').waitFor()
    await dialog(p).getByPlaceholder('如：期中后调整').waitFor()
    // After its fade-in, which a screenshot with animations disabled would freeze at its start.
    await p.waitForTimeout(400)
    await p.screenshot({ path: screenshotPath('seating-name-dialog'), animations: 'disabled' })
    await dialog(p).getByPlaceholder('如：期中后调整').fill('期中后调整')
    await button(dialog(p), '保存').click()
    await toast(p, '已保存记录「期中后调整」').waitFor()
    ;[saved] = await records(p, id)
    expect(saved!.name).toBe('期中后调整')

    // The new record is the open one now.
    await swapSeats(p, e1!, free!)
    await press(p, '保存记录')
    await button(dialog(p), '覆盖原记录').click()
    await toast(p, '已覆盖记录「期中后调整」').waitFor()
    expect((await records(p, id)).map((r) => r.id)).toEqual([saved!.id])
    expect(consoleErrors).toEqual([])
  })

  test('double clicks open one dialog and make one record or one file', async () => {
    const p = await openApp()
    const { id } = await seedClass(p, { name: '双击班', rows: 2, cols: 3, students: ['甲', '乙', '丙'] })
    await openClass(p, id)
    await openSeating(p)
    await press(p, '智能排座')
    await press(p, '保存记录', 'dblclick')
    await p.waitForTimeout(400)
    expect(await dialog(p).count()).toBe(1)
    await button(dialog(p), '保存').dblclick()
    await toast(p, '已保存记录').first().waitFor()
    await p.waitForTimeout(400)
    expect(await records(p, id)).toHaveLength(1)

    const folder = join(env.host.dataDir, 'double')
    mkdirSync(folder, { recursive: true })
    const [first, second] = [join(folder, 'a.xlsx'), join(folder, 'b.xlsx')]
    await queueDialog([first, second])
    await press(p, '导出 Excel', 'dblclick')
    await toast(p, '座位表已导出').first().waitFor()
    await p.waitForTimeout(400)
    expect([existsSync(first), existsSync(second)]).toEqual([true, false])
    // The guard is released once the export has ended: the next click takes the second answer.
    await press(p, '导出 Excel')
    await p.waitForFunction(() => document.querySelectorAll('[data-sonner-toast]').length >= 2)
    await toast(p, '座位表已导出').nth(1).waitFor()
    expect(existsSync(second)).toBe(true)
  })

  test('export through the dialog, reading the workbook back; cancel; a target that cannot be written', async () => {
    const p = await openApp()
    const { id } = await seedClass(p, { name: '导出/班', rows: 2, cols: 2, podium: 'left', students: ['甲', '乙', '丙'] })
    await openClass(p, id)
    await openSeating(p)
    await press(p, '智能排座')
    const names = await drawnNames(p)

    const target = join(env.host.dataDir, '导出 文件.xlsx')
    await queueDialog([target])
    await press(p, '导出 Excel')
    const done = toast(p, '座位表已导出')
    await done.waitFor()
    const cell = (key: string) => names[key] ?? ''
    expect(sheetRows(target)).toEqual([
      ['讲台', cell('1,1'), cell('1,2')],
      ['讲台', cell('2,1'), cell('2,2')],
    ])
    await button(done, '打开').click()
    const opened = await openedOnHost(env.host.url)
    expect(opened).toContainEqual({ command: 'open_path', target })

    // A cancelled dialog: nothing is written and nothing is said.
    const toasts = await p.locator('[data-sonner-toast]').count()
    await queueDialog([null])
    await press(p, '导出 Excel')
    await p.waitForTimeout(500)
    expect(await p.locator('[data-sonner-toast]', { hasText: '导出' }).count()).toBeLessThanOrEqual(toasts)

    await queueDialog([join(env.host.dataDir, 'no-such-folder', 'x.xlsx')])
    await press(p, '导出 Excel')
    await toast(p, '导出失败：目标路径不可写或磁盘错误').waitFor()
    expect(consoleErrors).toEqual([])
  })
})

describe('group layouts', () => {
  const roster42 = Array.from({ length: 42 }, (_, i) => `生${i + 1}`)

  test('refusals, a layout that fits, a swap across groups, the guard, save and reopen', async () => {
    const p = await openApp()
    const narrow = await seedClass(p, { name: '七八班', rows: 7, cols: 8, students: roster42 })
    await openClass(p, narrow.id)
    await openSeating(p)
    await press(p, '小组式')
    await p.getByText('设置每组人数与每排列数后，点击「生成小组座位」').waitFor()
    await press(p, '生成小组座位')
    await toast(p, '座位区域不足：需要 9 行，当前仅 7 行').waitFor()
    await p.getByLabel('每排小组数').fill('6')
    await press(p, '生成小组座位')
    await toast(p, '座位区域不足：需要 11 列，当前仅 8 列').waitFor()
    await p.getByLabel('每组人数').fill('')
    await press(p, '生成小组座位')
    await toast(p, '每组人数须为 2 到 20 之间的整数').waitFor()
    expect(await p.locator('[data-badge]').count()).toBe(0)

    const wide = await seedClass(p, { name: '七十一班', rows: 7, cols: 11, students: roster42 })
    await openClass(p, wide.id)
    await openSeating(p)
    await press(p, '小组式')
    await press(p, '生成小组座位')
    await toast(p, '已生成小组式座位表').waitFor()
    expect(await p.locator('[data-badge]').allInnerTexts()).toEqual(['1组', '2组', '3组', '4组', '5组', '6组', '7组'].map((t) => t))
    await p.locator('[data-unsaved-mark]').waitFor()
    // The same settings give the same layout again.
    const first = await drawnNames(p)
    await press(p, '生成小组座位')
    expect(await drawnNames(p)).toEqual(first)

    // Group 1's top-left seat (0,0) and group 2's (0,4) change students.
    await swapSeats(p, '0,0', '0,4')
    await toast(p, '已交换座位').first().waitFor()
    const swapped = await drawnNames(p)
    expect([swapped['0,0'], swapped['0,4']]).toEqual([first['0,4'], first['0,0']])

    // Leaving the tab with the unsaved layout asks first.
    await tab(p, '名单').click()
    await dialog(p).getByText('是否保存当前排座信息？离开后排座结果将丢失。').waitFor()
    await button(dialog(p), '继续编辑').click()

    await press(p, '保存记录')
    await dialog(p).getByPlaceholder('如：期中后调整').fill('小组一')
    await button(dialog(p), '保存').click()
    await toast(p, '已保存记录「小组一」').waitFor()
    expect(await p.locator('[data-unsaved-mark]').count()).toBe(0)
    const [saved] = await records(p, wide.id)
    expect(JSON.parse(saved!.seats as string).layout).toBe('group')
    await p.screenshot({ path: screenshotPath('seating-group-layout'), animations: 'disabled' })

    await openClass(p, wide.id, `?recordId=${saved!.id}`)
    await p.waitForSelector('[data-seating-tab]')
    expect(await button(p, '小组式').getAttribute('aria-pressed')).toBe('true')
    expect(await drawnNames(p)).toEqual(swapped)
    expect(await p.getByLabel('每组人数').inputValue()).toBe('6')
    expect(await p.getByLabel('每排小组数').inputValue()).toBe('3')
    expect(await p.locator('[data-unsaved-mark]').count()).toBe(0)
    // Saved and unchanged: leaving the tab is not guarded.
    await tab(p, '名单').click()
    expect(await dialog(p).count()).toBe(0)

    // Changed again and discarded: the layout and the open record are gone.
    await openSeating(p)
    await swapSeats(p, '0,0', '0,4')
    await toast(p, '已交换座位').waitFor()
    await tab(p, '名单').click()
    await button(dialog(p), '不保存').click()
    await openSeating(p)
    await p.getByText('设置每组人数与每排列数后，点击「生成小组座位」').waitFor()
    expect(await p.locator('[data-badge]').count()).toBe(0)
    await press(p, '生成小组座位')
    await press(p, '保存记录')
    await dialog(p).getByText('排座名称（留空使用自动命名）').waitFor()
    expect(consoleErrors).toEqual([])
  })
})

describe('long names', () => {
  test('a badge never covers a tall occupant, and a pair keeps its 移除 on one line', async () => {
    const p = await openApp()
    const names = Array.from({ length: 30 }, (_, i) => `${['司马娜娜', '上官欧阳娜娜诸葛明亮', '王芳'][i % 3]}${i + 1}`)
    const { id, ids } = await seedClass(p, { name: '长名班', rows: 10, cols: 15, students: names })
    await sql(p, 'execute', 'UPDATE students SET focus_front = 1 WHERE class_id = $1', [id])
    // Pairs of the longest names (every third student from the second on).
    for (const [a, b] of [[1, 4], [7, 10], [13, 16], [19, 22]] as const) {
      await sql(p, 'execute', 'INSERT INTO exclusions (class_id, student_a_id, student_b_id) VALUES ($1, $2, $3)', [
        id,
        ids[a],
        ids[b],
      ])
    }
    await openClass(p, id)
    await openSeating(p)
    await press(p, '小组式')
    await press(p, '生成小组座位')
    await toast(p, '已生成小组式座位表').waitFor()
    // Every badge cell holds a focus student: name and mark take two or three lines in a narrow cell.
    const overlaps = await p.$$eval('[data-badge]', (badges) =>
      badges.flatMap((badge) => {
        const occupant = badge.closest('[data-seat]')!.querySelector('[data-occupant]')
        const below = occupant ? occupant.getBoundingClientRect().top : Infinity
        return below < badge.getBoundingClientRect().bottom ? [badge.textContent] : []
      }),
    )
    expect(await p.locator('[data-badge]').count()).toBeGreaterThan(0)
    expect(overlaps).toEqual([])

    await press(p, '规则')
    const drawer = p.locator('[data-drawer-panel]')
    await drawer.locator('[data-pair]').first().waitFor()
    const wrapped = await drawer.locator('[data-pair] button').evaluateAll((buttons) =>
      buttons.filter((b) => b.getBoundingClientRect().height >= 1.5 * parseFloat(getComputedStyle(b).lineHeight)).length,
    )
    expect(await drawer.locator('[data-pair]').count()).toBe(4)
    expect(wrapped).toBe(0)
    expect(consoleErrors).toEqual([])
  })
})

describe('reopening from the address', () => {
  test('a grid record, a grouping, a malformed record and ids that name nothing', async () => {
    const p = await openApp()
    const { id, ids } = await seedClass(p, { name: '重开班', rows: 2, cols: 2, students: ['甲', '乙', '丙'] })
    const insert = 'INSERT INTO seating_records (class_id, name, rules_snapshot, seats) VALUES ($1, $2, $3, $4)'
    const grid = `[{"row":2,"col":2,"student_id":${ids[0]}},{"row":1,"col":1,"student_id":${ids[2]}}]`
    await sql(p, 'execute', insert, [id, 'grid', '{"showName":false}', grid])
    await sql(p, 'execute', insert, [id, 'grouping', '{"showName":true}', `{"groups":[[${ids[1]},${ids[0]}],[${ids[2]}]]}`])
    await sql(p, 'execute', insert, [id, 'bad', '{}', '[{"row":1,"col":1}]'])
    const [gridId, groupingId, badId] = (await records(p, id)).map((r) => r.id as number)

    await openClass(p, id, `?recordId=${gridId}`)
    await p.waitForSelector('[data-seating-tab]')
    expect(await button(p, '秧田式').getAttribute('aria-pressed')).toBe('true')
    expect(await p.locator('[data-seat-grid] [data-dot]').count()).toBe(2)
    await p.getByLabel('显示姓名').check()
    expect(await drawnNames(p)).toEqual({ '2,2': '甲', '1,1': '丙' })
    await tab(p, '名单').click()
    expect(await dialog(p).count()).toBe(0)

    await openClass(p, id, `?recordId=${groupingId}`)
    await p.waitForSelector('[role="tab"][aria-selected="true"]:has-text("分组")')

    for (const query of [`?recordId=${badId}`, '?recordId=0', '?recordId=abc', '?recordId=99999']) {
      await openClass(p, id, query)
      await p.waitForTimeout(200)
      expect(await p.locator('[data-seating-tab]').count()).toBe(0)
      expect(await tab(p, '名单').getAttribute('aria-selected')).toBe('true')
    }
    expect(consoleErrors).toEqual([])
  })

  test('an empty roster gives an empty chart that still counts as unsaved', async () => {
    const p = await openApp()
    const { id } = await seedClass(p, { name: '空班', rows: 2, cols: 2, students: [] })
    await openClass(p, id)
    await openSeating(p)
    await press(p, '智能排座')
    await toast(p, '已生成座位表').waitFor()
    expect(await p.locator('[data-seat-grid] [data-seat]').allInnerTexts()).toEqual(['空', '空', '空', '空'])
    expect(await button(p, '保存记录').count()).toBe(0)
    await tab(p, '名单').click()
    await dialog(p).getByText('是否保存当前排座信息？离开后排座结果将丢失。').waitFor()
    await button(dialog(p), '不保存').click()
    await p.waitForSelector('[role="tab"][aria-selected="true"]:has-text("名单")')
  })

  test('a class that is not in the list shows the loading text on the seating tab', async () => {
    const p = await openApp()
    await openClass(p, 424242)
    await openSeating(p)
    await p.getByText('班级信息加载中…').waitFor()
    expect(await p.locator('[data-seat-grid]').count()).toBe(0)
  })
})
