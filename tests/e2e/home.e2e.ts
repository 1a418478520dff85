import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, test } from 'vitest'
import type { Page } from 'playwright-core'
import { screenshotPath, select, sqlOnPage } from './browser'
import { useBrowserOnHost } from './browserOnHost'

// One test host and one fresh data folder for this file; the tests build on each other's classes.
const env = useBrowserOnHost()

/** Opens the home page and waits until its first load has ended. */
async function openHome(): Promise<Page> {
  const page = await env.newPage()
  await page.goto(env.host.url)
  await page.waitForSelector('[data-page="HomePage"] :is([data-empty-state], [data-class-card])')
  return page
}

async function classRows(p: Page) {
  return select(p, 'SELECT id, name, row_count, col_count, layout_mode, podium_side FROM classes ORDER BY id')
}

const cardNames = (p: Page) => p.locator('[data-class-card] [data-class-name]').allTextContents()
const dialog = (p: Page) => p.locator('[role="dialog"]')
const banner = (p: Page) => p.locator('[role="alert"]')

async function openCreateDialog(p: Page) {
  await p.getByRole('button', { name: '新建班级' }).click()
  await dialog(p).waitFor()
}

interface CreateFields {
  name: string
  rows?: string
  cols?: string
  layout?: string
  podium?: string
}

async function createClass(p: Page, fields: CreateFields) {
  await openCreateDialog(p)
  await p.getByLabel('班级名称').fill(fields.name)
  if (fields.rows !== undefined) await p.getByLabel('行数').fill(fields.rows)
  if (fields.cols !== undefined) await p.getByLabel('列数').fill(fields.cols)
  if (fields.layout) await p.getByLabel('布局模式').selectOption(fields.layout)
  if (fields.podium) await p.getByLabel('讲台方位').selectOption(fields.podium)
  const before = await p.locator('[data-class-card]').count()
  await dialog(p).getByRole('button', { name: '创建' }).click()
  await dialog(p).waitFor({ state: 'detached' })
  await p.waitForFunction((n) => document.querySelectorAll('[data-class-card]').length === n + 1, before)
}

/** Two students, a pair of them, a rule configuration and a record for the class. */
async function seedClassData(p: Page, classId: number) {
  const insertStudent = 'INSERT INTO students (class_id, student_no, name, gender) VALUES ($1, $2, $3, $4)'
  await sqlOnPage(p, 'execute', insertStudent, [classId, '1', '甲', 'male'])
  await sqlOnPage(p, 'execute', insertStudent, [classId, '2', '乙', 'female'])
  await sqlOnPage(
    p,
    'execute',
    'INSERT INTO exclusions (class_id, student_a_id, student_b_id) ' +
      'SELECT $1, MIN(id), MAX(id) FROM students WHERE class_id = $1',
    [classId],
  )
  await sqlOnPage(p, 'execute', 'INSERT INTO seating_rule_configs (class_id) VALUES ($1)', [classId])
  await sqlOnPage(
    p,
    'execute',
    "INSERT INTO seating_records (class_id, name, rules_snapshot, seats) VALUES ($1, 'r', '{}', '[]')",
    [classId],
  )
}

async function formValues(p: Page) {
  return Promise.all(['班级名称', '行数', '列数', '布局模式', '讲台方位'].map((l) => p.getByLabel(l).inputValue()))
}

describe('home page on the real plugins', () => {
  test('an empty database shows the empty state and creates seating.db', async () => {
    const p = await openHome()
    await expect(p.locator('[data-empty-state]').textContent()).resolves.toContain('还没有班级')
    expect(await p.locator('[data-empty-state] svg').getAttribute('data-kind')).toBe('book')
    expect(await banner(p).count()).toBe(0)
    // The page's first load created the database in the empty data folder.
    expect(existsSync(join(env.host.dataDir, 'seating.db'))).toBe(true)
    expect(await classRows(p)).toEqual([])
    await p.screenshot({ path: screenshotPath('home-empty'), animations: 'disabled' })
  })

  test('a padded name is stored trimmed and its card comes first', async () => {
    const p = await openHome()
    await openCreateDialog(p)
    expect(await formValues(p)).toEqual(['', '7', '8', 'grid', 'top'])
    await p.getByLabel('班级名称').fill('  三年级2班  ')
    await p.screenshot({ path: screenshotPath('home-create-dialog'), animations: 'disabled' })
    await dialog(p).getByRole('button', { name: '创建' }).click()
    await p.getByText('班级创建成功').waitFor()
    await dialog(p).waitFor({ state: 'detached' })
    expect(await cardNames(p)).toEqual(['三年级2班'])
    expect(await classRows(p)).toEqual([
      { id: 1, name: '三年级2班', row_count: 7, col_count: 8, layout_mode: 'grid', podium_side: 'top' },
    ])

    // The next opening starts from the defaults again.
    await openCreateDialog(p)
    expect(await formValues(p)).toEqual(['', '7', '8', 'grid', 'top'])
  })

  test('a blank name does nothing', async () => {
    const p = await openHome()
    await openCreateDialog(p)
    await p.getByLabel('班级名称').fill('   ')
    await dialog(p).getByRole('button', { name: '创建' }).click()
    await p.waitForTimeout(300)
    expect(await dialog(p).count()).toBe(1)
    expect(await banner(p).count()).toBe(0)
    expect(await classRows(p)).toHaveLength(1)
  })

  test('rows 0, 16 or empty are refused with the dialog still open and the values kept', async () => {
    let previous: Page | undefined
    for (const rows of ['0', '16', '']) {
      // A fresh visit clears the banner, so each case shows its own failure.
      await previous?.close()
      const p = await openHome()
      previous = p
      expect(await banner(p).count()).toBe(0)
      await openCreateDialog(p)
      await p.getByLabel('班级名称').fill(`行数${rows}`)
      await p.getByLabel('行数').fill(rows)
      await p.getByLabel('布局模式').selectOption('group')
      await dialog(p).getByRole('button', { name: '创建' }).click()
      await banner(p).waitFor()
      expect((await banner(p).textContent())?.trim()).toBe('创建班级失败')
      expect(await dialog(p).count()).toBe(1)
      expect(await formValues(p)).toEqual([`行数${rows}`, rows, '8', 'group', 'top'])
      expect(await classRows(p)).toHaveLength(1)

      // "取消" leaves the values for the next opening.
      await dialog(p).getByRole('button', { name: '取消' }).click()
      await dialog(p).waitFor({ state: 'detached' })
      await openCreateDialog(p)
      expect(await formValues(p)).toEqual([`行数${rows}`, rows, '8', 'group', 'top'])
    }
  })

  test('classes may share a name; drawings cycle by position and the card shows its words', async () => {
    const p = await openHome()
    await createClass(p, { name: '三年级2班', rows: '5', cols: '6' })
    await createClass(p, { name: '四年级1班', layout: 'group', podium: 'left' })
    await createClass(p, { name: '五年级3班', podium: 'bottom' })
    expect(await cardNames(p)).toEqual(['五年级3班', '四年级1班', '三年级2班', '三年级2班'])
    const kinds = await p.$$eval('[data-class-card] > svg', (svgs) => svgs.map((s) => s.getAttribute('data-kind')))
    expect(kinds).toEqual(['student', 'book', 'star', 'student'])

    const group = p.locator('[data-class-card]').nth(1)
    await expect(group.textContent()).resolves.toMatch(/7 行 × 8 列 · 小组布局[\s\S]*讲台方位：左/)
    await expect(p.locator('[data-class-card]').nth(2).textContent()).resolves.toContain('5 行 × 6 列 · 网格布局')
    // A fresh visit shows the same cards from the database, without the creation toasts over them.
    await p.reload()
    await p.waitForSelector('[data-class-card]')
    expect(await cardNames(p)).toEqual(['五年级3班', '四年级1班', '三年级2班', '三年级2班'])
    await p.screenshot({ path: screenshotPath('home-cards'), animations: 'disabled' })

    // In the smallest window a card's line may break at its dot, but never inside the layout's word,
    // and nothing reaches past the card.
    await p.setViewportSize({ width: 900, height: 600 })
    const faults = await p.$$eval('[data-class-card]', (cards) =>
      cards.flatMap((card) => {
        const walker = document.createTreeWalker(card, NodeFilter.SHOW_TEXT)
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const at = node.textContent!.search(/(网格|小组)布局/)
          if (at < 0) continue
          const range = document.createRange()
          range.setStart(node, at)
          range.setEnd(node, at + 4)
          const boxes = [...range.getClientRects()]
          const split = new Set(boxes.map((box) => Math.round(box.top))).size > 1
          const past = boxes.some((box) => box.right > card.getBoundingClientRect().right)
          return split || past ? [card.textContent!.trim().slice(0, 20)] : []
        }
        return ['no layout word']
      }),
    )
    expect(faults).toEqual([])
  })

  test('a card opens its class; its delete button opens only the confirmation', async () => {
    const p = await openHome()
    const [row] = await select(p, "SELECT id FROM classes WHERE name = '四年级1班'")
    const card = p.locator('[data-class-card]').nth(1)
    await card.getByRole('button', { name: '删除班级' }).click()
    await dialog(p).waitFor()
    expect(await dialog(p).textContent()).toContain(
      '该操作会同步删除班级下的学生名单、打散规则与全部排座记录，且不可恢复。确认删除？',
    )
    expect(p.url()).not.toContain('/class/')
    await dialog(p).getByRole('button', { name: '取消' }).click()
    await dialog(p).waitFor({ state: 'detached' })
    expect(await p.locator('[data-class-card]').count()).toBe(4)

    await card.click()
    await p.waitForURL(new RegExp(`#/class/${row!.id}$`))
  })

  test('deleting a class removes its card and everything stored for it', async () => {
    const p = await openHome()
    const [{ id }] = (await select(p, "SELECT id FROM classes WHERE name = '四年级1班'")) as [{ id: number }]
    const [{ id: keep }] = (await select(p, "SELECT id FROM classes WHERE name = '五年级3班'")) as [{ id: number }]
    for (const classId of [id, keep]) await seedClassData(p, classId)
    const counts = (classId: number) =>
      Promise.all(
        ['students', 'exclusions', 'seating_rule_configs', 'seating_records'].map(async (t) => {
          const [row] = await select(p, `SELECT COUNT(*) AS n FROM ${t} WHERE class_id = $1`, [classId])
          return row!.n
        }),
      )
    expect(await counts(id)).toEqual([2, 1, 1, 1])

    await p.locator('[data-class-card]').nth(1).getByRole('button', { name: '删除班级' }).click()
    await dialog(p).getByRole('button', { name: '删除' }).click()
    await p.getByText('班级已删除').waitFor()
    await dialog(p).waitFor({ state: 'detached' })
    expect(await cardNames(p)).toEqual(['五年级3班', '三年级2班', '三年级2班'])
    expect(await select(p, 'SELECT id FROM classes WHERE id = $1', [id])).toEqual([])
    expect(await counts(id)).toEqual([0, 0, 0, 0])
    expect(await counts(keep)).toEqual([2, 1, 1, 1])
  })

  test('a deletion the database refuses closes the dialog and shows 删除班级失败', async () => {
    const p = await openHome()
    await sqlOnPage(
      p,
      'execute',
      "CREATE TRIGGER refuse_class_delete BEFORE DELETE ON classes BEGIN SELECT RAISE(ABORT, 'refused by test'); END",
    )
    try {
      await p.locator('[data-class-card]').first().getByRole('button', { name: '删除班级' }).click()
      await dialog(p).getByRole('button', { name: '删除' }).click()
      await banner(p).waitFor()
      expect((await banner(p).textContent())?.trim()).toBe('删除班级失败')
      await dialog(p).waitFor({ state: 'detached' })
      expect(await cardNames(p)).toEqual(['五年级3班', '三年级2班', '三年级2班'])
      expect(await p.getByText('班级已删除').count()).toBe(0)
    } finally {
      await sqlOnPage(p, 'execute', 'DROP TRIGGER refuse_class_delete')
    }
  })
})
