import { describe, expect, test } from 'vitest'
import type { Page } from 'playwright-core'
import { execute, screenshotPath, select } from './browser'
import { useBrowserOnHost } from './browserOnHost'

// One test host and one data folder for the file; the tests run in order on the records seeded first.
const env = useBrowserOnHost()

/** The records page after its first load has ended (rows, the empty text or an error shown). */
async function openRecords(): Promise<Page> {
  const page = await env.newPage()
  await page.goto(`${env.host.url}#/records`)
  await waitForLoad(page)
  return page
}

async function waitForLoad(p: Page) {
  await p.waitForSelector('[data-page="RecordsPage"] :is([data-empty-state], [data-record-row], [role="alert"])')
}

const names = (p: Page) => p.locator('[data-record-row] [data-record-name]').allTextContents()
const captions = async (p: Page) =>
  (await p.locator('[data-record-row] [data-record-caption]').allTextContents()).map((t) => t.trim())
const dialog = (p: Page) => p.locator('[role="dialog"]')
const errorBox = (p: Page) => p.locator('[role="alert"]')
const filter = (p: Page) => p.getByLabel('按班级筛选')

// The three stored forms: a grid chart, a group layout and a grouping.
const GRID = {
  seats: '[{"row":1,"col":1,"student_id":1},{"row":1,"col":2,"student_id":2}]',
  rules:
    '{"classId":1,"sortRule":"height_asc","focusFrontEnabled":true,"genderAlternate":true,"isolatedIds":[],"showName":true}',
}
const LAYOUT = {
  seats:
    '{"layout":"group","areas":[{"group":1,"bounds":{"topRow":0,"leftCol":0,"width":1,"height":1},' +
    '"seats":[{"row":0,"col":0,"studentId":3}]}]}',
  rules:
    '{"layout_mode":"group","group":{"groupSize":6,"layoutCols":3,"strategy":"random","remainder":"new_group"},' +
    '"sortRule":"height_asc","focusFrontEnabled":true,"genderAlternate":true,"isolatedIds":[],"showName":true}',
}
const GROUPING = {
  seats: '{"groups":[[1,2]]}',
  rules: '{"layout_mode":"group","groupSize":6,"strategy":"gender_balanced","remainder":"merge_front","showName":true}',
}

const ALL = ['一班 分组', '二班 小组座位', '一班 网格']

describe('records page on the real plugins', () => {
  test('an empty database shows 暂无排座记录', async () => {
    const p = await openRecords()
    expect((await p.locator('[data-empty-state]').textContent())?.trim()).toBe('暂无排座记录')
    expect(await errorBox(p).count()).toBe(0)
  })

  test('lists records of the three kinds newest first, each with its class and Shanghai time', async () => {
    const p = await openRecords()
    await execute(
      p,
      'INSERT INTO classes (name, row_count, col_count, created_at) ' +
        "VALUES ('一班', 6, 8, '2025-01-01T00:00:00.000Z'), ('二班', 5, 5, '2025-01-02T00:00:00.000Z')",
    )
    const insert =
      'INSERT INTO seating_records (class_id, name, rules_snapshot, seats, created_at) VALUES ($1, $2, $3, $4, $5)'
    await execute(p, insert, [1, '一班 网格', GRID.rules, GRID.seats, '2025-03-01T06:05:09.123Z'])
    await execute(p, insert, [2, '二班 小组座位', LAYOUT.rules, LAYOUT.seats, '2025-06-30T20:00:00.000Z'])
    await execute(p, insert, [1, '一班 分组', GROUPING.rules, GROUPING.seats, '2025-12-31T16:30:00.000Z'])

    await p.reload()
    await waitForLoad(p)
    expect(await names(p)).toEqual(ALL)
    expect(await captions(p)).toEqual([
      '一班 · 2026-01-01 00:30',
      '二班 · 2025-07-01 04:00',
      '一班 · 2025-03-01 14:05',
    ])
    expect(await p.locator('h1').textContent()).toBe('排座记录')
    await p.screenshot({ path: screenshotPath('records-list'), animations: 'disabled' })
  })

  test('the class filter narrows the list by class id and starts afresh on the next visit', async () => {
    const p = await openRecords()
    expect(await filter(p).locator('option').allTextContents()).toEqual(['全部班级', '二班', '一班'])
    await filter(p).selectOption({ label: '一班' })
    expect(await names(p)).toEqual(['一班 分组', '一班 网格'])
    await filter(p).selectOption({ label: '二班' })
    expect(await names(p)).toEqual(['二班 小组座位'])
    await filter(p).selectOption({ label: '全部班级' })
    expect(await names(p)).toEqual(ALL)

    await filter(p).selectOption({ label: '二班' })
    await p.getByRole('button', { name: '首页', exact: true }).click()
    await p.waitForSelector('[data-page="HomePage"]')
    await p.getByRole('button', { name: '记录', exact: true }).click()
    await waitForLoad(p)
    expect(await filter(p).inputValue()).toBe('')
    expect(await names(p)).toEqual(ALL)
  })

  test('a row of each kind reopens the record in its class page, on its tab and layout', async () => {
    const p = await openRecords()
    const stored = await select(p, 'SELECT id, class_id FROM seating_records ORDER BY created_at DESC')
    // Newest first: the grouping, the group layout, the grid chart.
    const expected = [
      { tab: '分组', layout: null },
      { tab: '排座表', layout: '小组式' },
      { tab: '排座表', layout: '秧田式' },
    ]
    for (const [index, row] of stored.entries()) {
      await p.locator('[data-record-row]').nth(index).locator('[data-record-name]').click()
      await p.waitForURL(new RegExp(`#/class/${row.class_id}\\?recordId=${row.id}$`))
      const { tab, layout } = expected[index]!
      await p.locator('[role="tab"][aria-selected="true"]', { hasText: tab }).waitFor()
      if (layout) await p.locator('button[aria-pressed="true"]', { hasText: layout }).waitFor()
      await p.getByRole('button', { name: '记录', exact: true }).click()
      await waitForLoad(p)
    }
  })

  test('a failed delete keeps the row and shows the message; a confirmed one removes the record', async () => {
    const p = await openRecords()
    await execute(
      p,
      'CREATE TRIGGER refuse_record_delete BEFORE DELETE ON seating_records ' +
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END",
    )
    try {
      await p.locator('[data-record-row]').nth(1).getByRole('button', { name: '删除记录' }).click()
      await dialog(p).getByRole('button', { name: '删除' }).click()
      await errorBox(p).waitFor()
      expect((await errorBox(p).textContent())?.trim()).toBe('删除排座记录失败')
      await dialog(p).waitFor({ state: 'detached' })
      expect(await names(p)).toEqual(ALL)
      expect(await p.getByText('记录已删除').count()).toBe(0)
    } finally {
      await execute(p, 'DROP TRIGGER refuse_record_delete')
    }

    // The trash button only asks; cancelling keeps the record.
    const row = p.locator('[data-record-row]').nth(1)
    await row.getByRole('button', { name: '删除记录' }).click()
    expect(await dialog(p).textContent()).toContain('确认删除该排座记录？此操作不可恢复。')
    expect(p.url()).toMatch(/#\/records$/)
    await dialog(p).getByRole('button', { name: '取消' }).click()
    await dialog(p).waitFor({ state: 'detached' })

    await row.getByRole('button', { name: '删除记录' }).click()
    await dialog(p).getByRole('button', { name: '删除' }).dblclick()
    await p.getByText('记录已删除').waitFor()
    await dialog(p).waitFor({ state: 'detached' })
    expect(await names(p)).toEqual(['一班 分组', '一班 网格'])
    expect(await select(p, 'SELECT name FROM seating_records ORDER BY id')).toEqual([
      { name: '一班 网格' },
      { name: '一班 分组' },
    ])
  })

  test('a failed load shows its message and keeps the list an earlier visit loaded', async () => {
    const p = await openRecords()
    expect(await names(p)).toEqual(['一班 分组', '一班 网格'])
    await execute(p, 'ALTER TABLE seating_records RENAME TO seating_records_away')
    try {
      await p.getByRole('button', { name: '首页', exact: true }).click()
      await p.waitForSelector('[data-page="HomePage"]')
      await p.getByRole('button', { name: '记录', exact: true }).click()
      await errorBox(p).waitFor()
      expect((await errorBox(p).textContent())?.trim()).toBe('查询排座记录失败')
      expect(await names(p)).toEqual(['一班 分组', '一班 网格'])
      await p.screenshot({ path: screenshotPath('records-load-failed'), animations: 'disabled' })

      // A fresh start has no earlier list: the message shows above the empty text.
      await p.reload()
      await errorBox(p).waitFor()
      expect((await p.locator('[data-empty-state]').textContent())?.trim()).toBe('暂无排座记录')
    } finally {
      await execute(p, 'ALTER TABLE seating_records_away RENAME TO seating_records')
    }
  })

  test('in the smallest window a long class name keeps the title and the filter in view', async () => {
    const p = await openRecords()
    await execute(p, 'INSERT INTO classes (name, row_count, col_count) VALUES ($1, 7, 8)', [
      '二〇二六届高三（十二）班理科实验班培优特长班级名称非常非常长的一个班级ABCDEFGHIJKLMNOP',
    ])
    // A fresh load, so that the filter lists the class just written.
    await p.setViewportSize({ width: 900, height: 600 })
    await p.reload()
    await waitForLoad(p)
    const [titleLines, filterRight, windowRight] = await p.evaluate(() => {
      const range = document.createRange()
      range.selectNodeContents(document.querySelector('[data-page="RecordsPage"] h1')!)
      const lines = new Set([...range.getClientRects()].map((box) => Math.round(box.top))).size
      return [lines, document.querySelector('select')!.getBoundingClientRect().right, document.documentElement.clientWidth]
    })
    expect(titleLines).toBe(1)
    expect(filterRight).toBeLessThanOrEqual(windowRight)
  })
})
