import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import type { Page } from 'playwright-core'
import { read, utils } from '@e965/xlsx'
import { openedOnHost, queueDialogAnswers, screenshotPath, select, sqlOnPage } from './browser'
import { useBrowserOnHost } from './browserOnHost'

// One test host and data folder for the file: a class of 45 students, grouped, saved and exported.
const env = useBrowserOnHost()
let exportDir: string
let classId: number

beforeAll(async () => {
  exportDir = mkdtempSync(join(tmpdir(), 'sedorin-export-'))

  // 45 students 学生01 to 学生45, boys and girls alternating, stored through the page's own bridge.
  const p = await env.browser.newPage()
  await p.goto(env.host.url)
  await p.waitForSelector('[data-page="HomePage"]')
  await sqlOnPage(p, 'execute', "INSERT INTO classes (name, row_count, col_count) VALUES ('三年级2班', 7, 8)")
  const [row] = await select(p, 'SELECT max(id) AS id FROM classes')
  classId = row!.id as number
  for (let i = 1; i <= 45; i++) {
    await sqlOnPage(p, 'execute', 'INSERT INTO students (class_id, student_no, name, gender) VALUES ($1, $2, $3, $4)', [
      classId,
      String(i).padStart(3, '0'),
      `学生${String(i).padStart(2, '0')}`,
      i % 2 === 1 ? 'male' : 'female',
    ])
  }
  await p.close()
})

afterAll(async () => {
  rmSync(exportDir, { recursive: true, force: true })
})

/** Opens the class page (with a record to reopen, if given) and waits for its roster. */
async function openClass(query = ''): Promise<Page> {
  const page = await env.newPage({ viewport: { width: 1280, height: 860 } })
  await page.goto(`${env.host.url}#/class/${classId}${query}`)
  await page.getByText('学生45').first().waitFor()
  return page
}

async function openGroupingTab(p: Page) {
  await p.getByRole('tab', { name: '分组', exact: true }).click()
  await p.locator('[data-tab="grouping"]').waitFor()
}

const cards = (p: Page) => p.locator('[data-group-card]')
const toast = (p: Page, text: string) => p.locator('[data-sonner-toast]').filter({ hasText: text })

/** Every card as its title, its count and its members' names. */
async function shownGroups(p: Page) {
  return cards(p).evaluateAll((els) =>
    els.map((card) => ({
      title: card.querySelector('[data-group-title]')!.textContent!.trim(),
      count: card.querySelector('[data-group-count]')!.textContent!.trim(),
      members: [...card.querySelectorAll('[data-member]')].map((chip) => chip.textContent!.trim()),
    })),
  )
}

async function generate(p: Page, size: string, remainder?: '自成一组' | '并入前组') {
  await p.getByLabel('每组人数').fill(size)
  if (remainder) await p.getByLabel(remainder).check()
  await p.getByRole('button', { name: '生成分组' }).click()
}

/** The groups of a record's seats text, as the names the page shows. */
async function namesOf(p: Page, groups: number[][]) {
  const rows = await select(p, 'SELECT id, name FROM students WHERE class_id = $1', [classId])
  const byId = new Map(rows.map((r) => [r.id as number, r.name as string]))
  return groups.map((g) => g.map((id) => byId.get(id)))
}

describe('grouping tab on the real plugins', () => {
  test('45 students in sixes: eight groups ending in three, or seven starting with nine; the same again each time', async () => {
    const p = await openClass()
    await openGroupingTab(p)
    await expect(p.getByText('设置每组人数与策略后，点击「生成分组」').count()).resolves.toBe(1)

    await generate(p, '6', '自成一组')
    await toast(p, '已生成分组').first().waitFor()
    const apart = await shownGroups(p)
    expect(apart.map((g) => g.title)).toEqual([1, 2, 3, 4, 5, 6, 7, 8].map((n) => `第 ${n} 组`))
    expect(apart.map((g) => g.count)).toEqual([...Array(7).fill('6 人'), '3 人'])
    expect(apart.flatMap((g) => g.members).sort()).toEqual(
      Array.from({ length: 45 }, (_, i) => `学生${String(i + 1).padStart(2, '0')}`),
    )
    expect(await p.locator('[data-unsaved]').textContent()).toBe('未保存')
    await p.screenshot({ path: screenshotPath('grouping-cards'), animations: 'disabled' })

    await generate(p, '6')
    expect(await shownGroups(p)).toEqual(apart)

    await generate(p, '6', '并入前组')
    const merged = await shownGroups(p)
    expect(merged.map((g) => g.count)).toEqual(['9 人', ...Array(6).fill('6 人')])
    // The last group of three joins the first one, after its own members.
    expect(merged[0]!.members).toEqual([...apart[0]!.members, ...apart[7]!.members])
    expect(merged.slice(1)).toEqual(apart.slice(1, 7))

    // Another tab and back: the groups belong to the page, not to the tab.
    await p.getByRole('tab', { name: '名单', exact: true }).click()
    await p.locator('[data-tab="grouping"]').waitFor({ state: 'detached' })
    await openGroupingTab(p)
    expect(await shownGroups(p)).toEqual(merged)

    // Leaving the page drops them without a question; the next visit starts empty.
    await p.getByText('首页', { exact: true }).click()
    await p.waitForSelector('[data-page="HomePage"] [data-class-card]')
    await p.locator('[data-class-card]').first().click()
    await openGroupingTab(p)
    expect(await cards(p).count()).toBe(0)
    await p.getByText('设置每组人数与策略后，点击「生成分组」').waitFor()
  })

  test('an emptied, fractional or out-of-range size is refused and the groups shown stay', async () => {
    const p = await openClass()
    await openGroupingTab(p)
    await generate(p, '6')
    await toast(p, '已生成分组').first().waitFor()
    const shown = await shownGroups(p)
    for (const size of ['', '2.5', '1', '21']) {
      await generate(p, size)
      await toast(p, '每组人数须为 2 到 20 之间的整数').first().waitFor()
      expect(await shownGroups(p)).toEqual(shown)
    }
    expect(await toast(p, '已生成分组').count()).toBe(1)
  })

  test('two saves make two records of the grouping form, the mark goes with the first, a double click saves once', async () => {
    const p = await openClass()
    await openGroupingTab(p)
    await generate(p, '6', '并入前组')
    const shown = await shownGroups(p)

    await p.getByRole('button', { name: '保存记录' }).click()
    await toast(p, '已保存记录「').first().waitFor()
    expect(await p.locator('[data-unsaved]').count()).toBe(0)
    await p.getByRole('button', { name: '保存记录' }).click()
    await expect.poll(() => toast(p, '已保存记录「').count()).toBe(2)

    const records = await select(
      p,
      'SELECT id, class_id, name, seats, rules_snapshot FROM seating_records WHERE class_id = $1 ORDER BY id',
      [classId],
    )
    expect(records).toHaveLength(2)
    for (const record of records) {
      expect(record.name).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d 排座$/)
      expect(record.rules_snapshot).toBe(
        '{"layout_mode":"group","groupSize":6,"strategy":"random","remainder":"merge_front","showName":true}',
      )
      const { groups } = JSON.parse(record.seats as string) as { groups: number[][] }
      expect(record.seats).toBe(JSON.stringify({ groups }))
      expect(await namesOf(p, groups)).toEqual(shown.map((g) => g.members))
    }
    const said = await toast(p, '已保存记录「').allTextContents()
    expect(said.map((t) => t.trim()).sort()).toEqual(records.map((r) => `已保存记录「${r.name as string}」`).sort())

    // A double click saves once.
    await p.getByRole('button', { name: '保存记录' }).dblclick()
    const stored = async () => (await select(p, 'SELECT id FROM seating_records WHERE class_id = $1', [classId])).length
    await expect.poll(stored).toBe(3)
    await p.waitForTimeout(500)
    expect(await stored()).toBe(3)
  })

  test("the seating tab's names toggle is stored with the grouping", async () => {
    const p = await openClass()
    await p.getByRole('tab', { name: '排座表', exact: true }).click()
    await p.getByLabel('显示姓名').uncheck()
    await openGroupingTab(p)
    await generate(p, '6')
    await p.getByRole('button', { name: '保存记录' }).click()
    await toast(p, '已保存记录「').waitFor()
    const [latest] = await select(p, 'SELECT rules_snapshot FROM seating_records ORDER BY id DESC LIMIT 1')
    expect(latest!.rules_snapshot).toBe(
      '{"layout_mode":"group","groupSize":6,"strategy":"random","remainder":"new_group","showName":false}',
    )
  })

  test('a save the database refuses shows its message and keeps the mark', async () => {
    const p = await openClass()
    await openGroupingTab(p)
    await generate(p, '6')
    await sqlOnPage(
      p,
      'execute',
      "CREATE TRIGGER refuse_record BEFORE INSERT ON seating_records BEGIN SELECT RAISE(ABORT, 'refused by test'); END",
    )
    try {
      await p.getByRole('button', { name: '保存记录' }).click()
      await toast(p, '保存排座记录失败').waitFor()
      expect(await p.locator('[data-unsaved]').textContent()).toBe('未保存')
    } finally {
      await sqlOnPage(p, 'execute', 'DROP TRIGGER refuse_record')
    }
  })

  test('export writes the group list to the chosen path and 打开 opens it; a cancelled dialog writes nothing', async () => {
    const p = await openClass()
    await openGroupingTab(p)
    await generate(p, '6')
    const shown = await shownGroups(p)

    await queueDialogAnswers(env.host.url, [null])
    await p.getByRole('button', { name: '导出 Excel' }).click()
    await p.waitForTimeout(300)
    expect(await toast(p, '分组名单已导出').count()).toBe(0)

    const target = join(exportDir, '三年级2班 分组名单.xlsx')
    await queueDialogAnswers(env.host.url, [target])
    await p.getByRole('button', { name: '导出 Excel' }).click()
    await toast(p, '分组名单已导出').waitFor()
    expect(await p.locator('[data-unsaved]').textContent()).toBe('未保存')

    const book = read(readFileSync(target))
    expect(book.SheetNames).toEqual(['分组名单'])
    const rows = utils.sheet_to_json<string[]>(book.Sheets['分组名单']!, { header: 1 })
    expect(rows[0]).toEqual(['组号', '学号', '姓名', '性别'])
    expect(rows.slice(1).map((r) => r[2])).toEqual(shown.flatMap((g) => g.members))
    expect(rows[1]![0]).toBe('第 1 组')
    expect(rows.at(-1)![0]).toBe('第 8 组')
    const first = rows[1]![2] as string
    const n = Number(first.slice(2))
    expect(rows[1]).toEqual(['第 1 组', String(n).padStart(3, '0'), first, n % 2 === 1 ? '男' : '女'])

    await toast(p, '分组名单已导出').getByRole('button', { name: '打开' }).click()
    await expect
      .poll(() => openedOnHost(env.host.url))
      .toContainEqual({ command: 'open_path', target })
  })

  test('a path that cannot be written is reported and logged with the class', async () => {
    const p = await openClass()
    const logged: { text: string; context: unknown }[] = []
    p.on('console', async (message) => {
      if (message.type() !== 'error') return
      const context = await message.args()[1]?.jsonValue()
      logged.push({ text: message.text(), context })
    })
    await openGroupingTab(p)
    await generate(p, '6')
    await queueDialogAnswers(env.host.url, [join(exportDir, '不存在的文件夹', 'a.xlsx')])
    await p.getByRole('button', { name: '导出 Excel' }).click()
    await toast(p, '导出失败：目标路径不可写或磁盘错误').waitFor()
    await expect
      .poll(() => logged.filter((entry) => entry.text.includes('[error] 导出分组 Excel 失败')))
      .toEqual([{ text: expect.any(String), context: expect.objectContaining({ classId, error: expect.any(String) }) }])
  })

  test('a saved grouping reopens on this tab with its groups, saved, and the default settings', async () => {
    const p0 = await openClass()
    const [record] = await select(
      p0,
      'SELECT id, seats FROM seating_records WHERE class_id = $1 ORDER BY id DESC LIMIT 1',
      [classId],
    )
    const { groups } = JSON.parse(record!.seats as string) as { groups: number[][] }
    await p0.close()

    const p = await openClass(`?recordId=${record!.id as number}`)
    await p.locator('[data-tab="grouping"]').waitFor()
    expect((await shownGroups(p)).map((g) => g.members)).toEqual(await namesOf(p, groups))
    expect(await p.locator('[data-unsaved]').count()).toBe(0)
    expect(await p.getByLabel('每组人数').inputValue()).toBe('6')
    expect(await p.getByLabel('随机分组').isChecked()).toBe(true)
    expect(await p.getByLabel('自成一组').isChecked()).toBe(true)

    // Saving a reopened grouping makes a new record and leaves the reopened one as it was.
    const before = await select(p, 'SELECT id, seats, rules_snapshot FROM seating_records WHERE class_id = $1', [classId])
    await p.getByRole('button', { name: '保存记录' }).click()
    await toast(p, '已保存记录「').waitFor()
    const after = await select(p, 'SELECT id, seats, rules_snapshot FROM seating_records WHERE class_id = $1', [classId])
    expect(after).toHaveLength(before.length + 1)
    expect(after).toEqual(expect.arrayContaining(before))
    expect(after.find((r) => !before.some((b) => b.id === r.id))!.seats).toBe(record!.seats)
  })
})
