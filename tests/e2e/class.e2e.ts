import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { basename, join } from 'node:path'
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import type { Page } from 'playwright-core'
import * as XLSX from '@e965/xlsx'
import { execute, queueDialogAnswers, screenshotPath, select } from './browser'
import {
  centralMethodBomb,
  deflatedPartsBeforePictures,
  inflationBomb,
  linkedRoster,
  openDocumentSheet,
  photoRoster,
  repeatedLines,
  sharedLocalHeader,
  shortZip64Field,
  xlsWithLink,
  xlsWithLoopingChain,
} from '../../page/exchange/fixtures/bombs'
import { LONG_CELLS, rosterOfLongCells } from '../../page/exchange/fixtures/longReasons'
import { useBrowserOnHost } from './browserOnHost'

// One test host and one data folder for the file; each test makes the classes it needs.
const env = useBrowserOnHost()
let scratch: string

const FIXTURES = join(process.cwd(), 'page/exchange/fixtures')

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'sedorin-files-'))
})

afterAll(async () => {
  rmSync(scratch, { recursive: true, force: true })
})

/** A page on the home route with the database open, for seeding through its bridge. */
async function newPage(): Promise<Page> {
  const page = await env.newPage()
  await page.goto(env.host.url)
  await page.waitForSelector('[data-page="HomePage"] :is([data-empty-state], [data-class-card])')
  return page
}

async function makeClass(p: Page, name: string, rows = 7, cols = 8): Promise<number> {
  await execute(p, 'INSERT INTO classes (name, row_count, col_count) VALUES ($1, $2, $3)', [name, rows, cols])
  const [row] = await select(p, 'SELECT MAX(id) AS id FROM classes')
  return row!.id as number
}

async function addStudents(p: Page, classId: number, students: [string, string, string][]): Promise<void> {
  for (const [no, name, gender] of students) {
    await execute(p, 'INSERT INTO students (class_id, student_no, name, gender) VALUES ($1, $2, $3, $4)', [
      classId,
      no,
      name,
      gender,
    ])
  }
}

/**
 * Opens the class page by its address in a freshly loaded page (so the class list includes classes
 * seeded since) and waits until the roster's first load has ended.
 */
async function openClass(p: Page, id: number | string): Promise<void> {
  await p.goto(`${env.host.url}#/class/${id}`)
  await p.reload()
  await p.waitForSelector('[data-page="ClassDetailPage"] :is([data-student-row], [data-empty-roster])')
}

const title = (p: Page) => p.locator('[data-class-title]').textContent()
const subline = (p: Page) => p.locator('[data-class-subline]').textContent()
const banner = (p: Page) => p.locator('[data-tab="roster"] [role="alert"]')
const dialog = (p: Page) => p.locator('[role="dialog"]')
const tableRows = (p: Page) =>
  p.$$eval('[data-student-row]', (rows) =>
    rows.map((r) => [...r.querySelectorAll('td')].slice(1, 8).map((td) => td.textContent?.trim())),
  )

async function studentRows(p: Page, classId: number) {
  return select(
    p,
    'SELECT student_no, name, gender, height_cm, score, focus_front, note FROM students WHERE class_id = $1 ORDER BY student_no',
    [classId],
  )
}

interface MountedApp {
  __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, unknown> } } } }
}

/**
 * Runs code on the page's seating store, the one the class page uses (the seating tab that drives
 * it comes later): `store` names the store in the code.
 */
async function seatingStore(p: Page, code: string): Promise<unknown> {
  return p.evaluate((body) => {
    const app = (document.querySelector('#app') as unknown as MountedApp).__vue_app__
    const store = app.config.globalProperties.$pinia._s.get('seating')
    return new Function('store', body)(store) as unknown
  }, code)
}

describe('class page frame', () => {
  test('an unknown class id or a text id shows 班级 with no subline and an empty roster', async () => {
    const p = await newPage()
    for (const id of ['999', 'abc']) {
      await openClass(p, id)
      expect(await title(p)).toBe('班级')
      expect(await subline(p)).toBe('')
      const empty = await p.locator('[data-empty-roster]').textContent()
      expect(empty).toContain('名单为空，点击「添加学生」或「Excel 导入」')
      expect(await banner(p).count()).toBe(0)
    }
  })

  test('a card opens its class; another id in the address is a new visit with its own roster', async () => {
    const p = await newPage()
    const a = await makeClass(p, '一班')
    const b = await makeClass(p, '二班', 5, 6)
    await addStudents(p, a, [['1', '甲', 'male']])
    await addStudents(p, b, [['2', '乙', 'female']])
    await p.reload()
    await p.locator('[data-class-card]', { hasText: '一班' }).click()
    await p.waitForSelector('[data-student-row]')
    expect(await title(p)).toBe('一班')
    expect(await subline(p)).toBe('7 行 × 8 列 · 共 1 人')
    await p.locator('[role="tab"]', { hasText: '分组' }).click()

    await p.evaluate((id) => (location.hash = `#/class/${id}`), b)
    await p.waitForFunction(() => document.querySelector('[data-class-title]')?.textContent === '二班')
    // A fresh page: the roster tab again, and only the new class's students.
    await p.waitForSelector('[data-student-row]')
    expect(await p.locator('[role="tab"][aria-selected="true"]').textContent()).toContain('名单')
    expect(await tableRows(p)).toEqual([['2', '乙', '女', '—', '—', '', '']])
    expect(await subline(p)).toBe('5 行 × 6 列 · 共 1 人')
  })

  test('the unsaved-chart guard: three ways to stay, 不保存 drops the chart and goes on', async () => {
    const p = await newPage()
    const id = await makeClass(p, '守卫班')
    await openClass(p, id)
    const tab = (label: string) => p.locator('[role="tab"]', { hasText: label })
    const shown = () => p.locator('[role="tab"][aria-selected="true"]').textContent()

    // A saved chart (or none) never asks.
    await tab('排座表').click()
    await tab('名单').click()
    expect(await shown()).toContain('名单')

    await tab('排座表').click()
    await seatingStore(p, 'store.generate(' + id + ', [], { rows: 7, cols: 8 })')
    expect(await seatingStore(p, 'return store.dirty')).toBe(true)
    for (const stay of ['继续编辑', '关闭', 'backdrop']) {
      await tab('分组').click()
      await dialog(p).waitFor()
      expect(await dialog(p).textContent()).toContain('是否保存当前排座信息？离开后排座结果将丢失。')
      if (stay === 'backdrop') await p.locator('[data-dialog-scrim]').click({ position: { x: 5, y: 5 } })
      else await dialog(p).getByRole('button', { name: stay }).click()
      await dialog(p).waitFor({ state: 'detached' })
      expect(await shown()).toContain('排座表')
      expect(await seatingStore(p, 'return store.dirty')).toBe(true)
    }
    await tab('分组').click()
    await dialog(p).getByRole('button', { name: '不保存' }).click()
    await dialog(p).waitFor({ state: 'detached' })
    expect(await shown()).toContain('分组')
    expect(await seatingStore(p, 'return [store.dirty, store.report, store.chartClassId]')).toEqual([false, null, null])
  })

  test("an unsaved chart survives leaving its class and returning; another class's chart is dropped", async () => {
    const p = await newPage()
    const a = await makeClass(p, '甲班')
    const b = await makeClass(p, '乙班')
    await addStudents(p, a, [['1', '甲', 'male']])
    await openClass(p, a)
    const one = "[{ id: 1, gender: 'male', heightCm: null, score: null, focusFront: false }]"
    await seatingStore(p, `store.generate(${a}, ${one}, { rows: 7, cols: 8 })`)
    await p.locator('aside button', { hasText: '首页' }).click()
    await p.locator('[data-class-card]', { hasText: '甲班' }).click()
    await p.waitForSelector('[data-student-row]')
    expect(await seatingStore(p, 'return [store.dirty, store.assignments.length, store.chartClassId]')).toEqual([
      true,
      1,
      a,
    ])
    await p.locator('aside button', { hasText: '首页' }).click()
    await p.locator('[data-class-card]', { hasText: '乙班' }).click()
    await p.waitForSelector('[data-empty-roster]')
    expect(await seatingStore(p, 'return [store.dirty, store.assignments.length, store.chartClassId]')).toEqual([
      false,
      0,
      null,
    ])
    expect(b).toBeGreaterThan(a)
  })
})

describe('long texts', () => {
  test('a long class name wraps; numbers of up to 12 characters and short columns keep one line by a long note', async () => {
    const p = await newPage()
    const longName = '北京市海淀区第一实验小学二〇二四级三年级（2）班英才实验班国际部双语班'
    const latinName = 'Class'.repeat(40)
    const note = '视力不好需要坐前排，与王五同学不能同桌，家长要求靠近讲台'.repeat(4)
    const first = await makeClass(p, longName)
    // Student numbers of 8 to 12 characters, wide capitals among them, stay on one line; the note
    // gives way.
    await addStudents(p, first, [
      ['20230301', '张三', 'male'],
      ['202303011234', '欧阳娜娜', 'female'],
      ['WM2023MW0301', '李四', 'male'],
    ])
    await execute(p, 'UPDATE students SET note = $1, height_cm = 158, score = 88, focus_front = 1 WHERE class_id = $2', [
      note,
      first,
    ])
    const second = await makeClass(p, latinName)
    // Values beyond the usual length wrap rather than push the table past the window.
    await addStudents(p, second, [['G110105200801011234', '阿卜杜热合曼·买买提明·艾合买提江', 'male']])

    // Elements of the page that break inside a short label, or reach past the window's right edge.
    const faults = (usualValues: boolean) =>
      p.evaluate((usualValues) => {
        // The lines an element's text takes: its text's boxes by their distinct tops.
        const lines = (el: Element) => {
          const range = document.createRange()
          range.selectNodeContents(el)
          return new Set([...range.getClientRects()].map((box) => Math.round(box.top))).size
        }
        const found: string[] = []
        const short = usualValues ? '[role="tab"], th, [data-student-row] td:nth-child(-n + 7)' : '[role="tab"], th'
        for (const el of document.querySelectorAll(short))
          if (lines(el) > 1) found.push(`${el.tagName} ${el.textContent?.trim()}`)
        // A row made tall by its note keeps its number beside the note's first line, in view.
        const firstTop = (el: Element) => {
          const range = document.createRange()
          range.selectNodeContents(el)
          return range.getClientRects()[0]?.top ?? Number.NaN
        }
        if (usualValues)
          for (const row of document.querySelectorAll('[data-student-row]')) {
            const [number, note] = [row.children[1]!, row.children[7]!]
            if (!(Math.abs(firstTop(number) - firstTop(note)) <= 2))
              found.push(`not beside the note's first line: ${number.textContent?.trim()}`)
          }
        const right = document.documentElement.clientWidth
        for (const el of document.querySelectorAll('[data-class-title], [role="tablist"], table'))
          if (el.getBoundingClientRect().right > right + 0.5) found.push(`past the edge: ${el.tagName}`)
        return found
      }, usualValues)

    for (const [id, size] of [
      [first, { width: 1120, height: 760 }],
      [first, { width: 900, height: 600 }],
      [second, { width: 1120, height: 760 }],
      [second, { width: 900, height: 600 }],
    ] as const) {
      await p.setViewportSize(size)
      await openClass(p, id)
      expect(await title(p)).toBe(id === first ? longName : latinName)
      expect(await faults(id === first)).toEqual([])
      if (id === first && size.width === 900) await p.screenshot({ path: screenshotPath('class-long-texts') })
    }
  })
})

describe('roster tab', () => {
  test('add a student: fields trimmed, blank note and empty numbers stored as null; a double click saves once', async () => {
    const p = await newPage()
    const id = await makeClass(p, '三年级2班')
    await openClass(p, id)
    await p.getByRole('button', { name: '添加学生' }).click()
    await dialog(p).waitFor()
    expect(await dialog(p).locator('h2').textContent()).toBe('添加学生')
    expect(await dialog(p).locator('label').allTextContents()).toEqual(
      expect.arrayContaining(['学号 *', '姓名 *', '性别 *', '身高(cm)', '成绩', '备注']),
    )
    expect(await p.getByLabel('备注').getAttribute('placeholder')).toBe('特殊情况说明（选填）')
    await p.getByLabel('学号 *').fill('  007 ')
    await p.getByLabel('姓名 *').fill(' 张三 ')
    await p.getByLabel('性别 *').selectOption('female')
    await p.getByLabel('成绩').fill('0')
    await p.getByLabel('重点关注（优先进前 3 排）').check()
    await p.getByLabel('备注').fill('   ')
    await p.screenshot({ path: screenshotPath('class-student-dialog'), animations: 'disabled' })
    await dialog(p).getByRole('button', { name: '保存' }).dblclick()
    await p.getByText('学生已添加').first().waitFor()
    await dialog(p).waitFor({ state: 'detached' })
    expect(await studentRows(p, id)).toEqual([
      { student_no: '007', name: '张三', gender: 'female', height_cm: null, score: 0, focus_front: 1, note: null },
    ])
    expect(await tableRows(p)).toEqual([['007', '张三', '女', '—', '0', '是', '']])
    expect(await subline(p)).toBe('7 行 × 8 列 · 共 1 人')
    // A second save would have met the taken number and left its message in the banner.
    await p.waitForTimeout(300)
    expect(await banner(p).count()).toBe(0)
  })

  test('refusals keep the dialog open with the form; a half-typed number never clears a stored one', async () => {
    const p = await newPage()
    const id = await makeClass(p, '拒绝班')
    await addStudents(p, id, [['1', '甲', 'male']])
    await execute(p, 'UPDATE students SET height_cm = 160, score = 88, note = $1 WHERE class_id = $2', ['左撇子', id])
    await openClass(p, id)
    await p.getByRole('button', { name: '编辑' }).click()
    await dialog(p).waitFor()
    expect(await dialog(p).locator('h2').textContent()).toBe('编辑学生')
    expect(await p.getByLabel('身高(cm)').inputValue()).toBe('160')
    expect(await p.getByLabel('备注').inputValue()).toBe('左撇子')

    const cases: [string, (p: Page) => Promise<void>, string][] = [
      ['height 170.5', (p) => p.getByLabel('身高(cm)').fill('170.5'), '身高必须为正整数（cm）'],
      [
        'height typed as 1e',
        async (p) => {
          await p.getByLabel('身高(cm)').fill('')
          await p.getByLabel('身高(cm)').pressSequentially('1e')
        },
        '身高必须为正整数（cm）',
      ],
      [
        'score typed as 9e',
        async (p) => {
          await p.getByLabel('身高(cm)').fill('160')
          await p.getByLabel('成绩').fill('')
          await p.getByLabel('成绩').pressSequentially('9e')
        },
        '成绩必须为数字',
      ],
      [
        'an empty name',
        async (p) => {
          await p.getByLabel('成绩').fill('88')
          await p.getByLabel('姓名 *').fill('  ')
        },
        '姓名不能为空',
      ],
    ]
    for (const [, edit, message] of cases) {
      await edit(p)
      await dialog(p).getByRole('button', { name: '保存' }).click()
      await expect.poll(() => banner(p).textContent()).toContain(message)
      expect(await dialog(p).count()).toBe(1)
    }
    expect(await studentRows(p, id)).toEqual([
      { student_no: '1', name: '甲', gender: 'male', height_cm: 160, score: 88, focus_front: 0, note: '左撇子' },
    ])
    // Closed and reopened for the same student, the form is refilled from the stored row.
    await dialog(p).getByRole('button', { name: '取消' }).click()
    await p.getByRole('button', { name: '编辑' }).click()
    expect(await p.getByLabel('姓名 *').inputValue()).toBe('甲')

    // A duplicate number, then a cleared height that is saved as null.
    await dialog(p).getByRole('button', { name: '取消' }).click()
    await p.getByRole('button', { name: '添加学生' }).click()
    await p.getByLabel('学号 *').fill('1')
    await p.getByLabel('姓名 *').fill('乙')
    await dialog(p).getByRole('button', { name: '保存' }).click()
    await expect.poll(() => banner(p).textContent()).toContain('学号 1 在该班级中已存在')
    await dialog(p).getByRole('button', { name: '取消' }).click()
    await p.getByRole('button', { name: '编辑' }).click()
    await p.getByLabel('身高(cm)').fill('')
    await dialog(p).getByRole('button', { name: '保存' }).click()
    await p.getByText('学生已更新').waitFor()
    expect(await banner(p).count()).toBe(0)
    expect((await studentRows(p, id))[0]).toMatchObject({ height_cm: null, score: 88 })
  })

  test('deleting ticked students: count of successes, the first failure as a toast, pairs gone', async () => {
    const p = await newPage()
    const id = await makeClass(p, '删除班')
    await addStudents(p, id, [
      ['1', '甲', 'male'],
      ['2', '乙', 'female'],
      ['3', '丙', 'male'],
      ['4', '丁', 'female'],
    ])
    await execute(
      p,
      'INSERT INTO exclusions (class_id, student_a_id, student_b_id) SELECT $1, MIN(id), MAX(id) FROM students WHERE class_id = $1',
      [id],
    )
    await execute(
      p,
      "CREATE TRIGGER keep_bing BEFORE DELETE ON students WHEN OLD.name = '丙' " +
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END",
    )
    try {
      await openClass(p, id)
      for (const name of ['甲', '丙', '丁']) await p.getByLabel(`选择 ${name}`).check()
      expect((await p.locator('[data-delete-selected]').textContent())?.trim()).toBe('删除所选（3）')
      await p.locator('[data-delete-selected]').click()
      await dialog(p).waitFor()
      expect(await dialog(p).textContent()).toContain('确认删除所选 3 名学生？该操作会同步删除相关的打散规则。')
      await dialog(p).getByRole('button', { name: '删除' }).dblclick()
      await p.getByText('已删除 2 名学生').waitFor()
      await p.getByText('删除学生失败').first().waitFor()
      await dialog(p).waitFor({ state: 'detached' })
      expect(await p.locator('[data-delete-selected]').count()).toBe(0)
      expect((await studentRows(p, id)).map((s) => s.name)).toEqual(['乙', '丙'])
      expect(await select(p, 'SELECT * FROM exclusions WHERE class_id = $1', [id])).toEqual([])
      expect(await seatingStore(p, 'return store.exclusions')).toEqual([])
    } finally {
      await execute(p, 'DROP TRIGGER keep_bing')
    }
  })
})

describe('roster import', () => {
  async function openImport(p: Page) {
    await p.getByRole('button', { name: 'Excel 导入' }).click()
    await dialog(p).waitFor()
  }

  async function choose(p: Page, path: string | null) {
    await queueDialogAnswers(env.host.url, [path])
    await dialog(p).getByRole('button', { name: '选择 Excel 文件' }).click()
  }

  const errorBox = (p: Page) => dialog(p).locator('[role="alert"]')
  const confirm = (p: Page) => dialog(p).locator('button', { hasText: /确认导入|导入中/ })

  // A reason once quoted its whole cell: a thousand of them, wrapped anywhere, kept the page from
  // answering for minutes.
  test('a thousand reasons quoting cells of 10,000 characters in any script: short lines in a scrolling box', async () => {
    const path = join(scratch, 'long-cells.xlsx')
    writeFileSync(path, rosterOfLongCells(Object.values(LONG_CELLS), 1000))
    for (const [width, height] of [
      [1120, 760],
      [900, 600],
    ] as const) {
      const p = await env.newPage({ viewport: { width, height } })
      await p.goto(env.host.url)
      await p.waitForSelector('[data-page="HomePage"] :is([data-empty-state], [data-class-card])')
      await openClass(p, await makeClass(p, `长原因班 ${width}`))
      await openImport(p)
      await choose(p, path)
      await dialog(p).locator('[data-row-errors]').waitFor({ timeout: 20_000 })
      expect(await dialog(p).locator('[data-preview] p').textContent()).toBe('解析到 0 行有效数据，1000 行存在错误')
      const layout = await dialog(p).locator('[data-row-errors]').evaluate((list) => {
        const items = [...list.querySelectorAll('li')]
        const lineHeight = parseFloat(getComputedStyle(items[0]!).lineHeight)
        return {
          count: items.length,
          longest: Math.max(...items.map((li) => li.textContent!.trim().length)),
          tallest: Math.max(...items.map((li) => li.getBoundingClientRect().height)) / lineHeight,
          boxHeight: list.getBoundingClientRect().height,
          scrolls: list.scrollHeight > list.clientHeight,
          first: items.slice(0, 4).map((li) => li.textContent!.trim()),
        }
      })
      expect(layout.count).toBe(1000)
      // "第 1000 行：性别「" + at most 40 code units + "…」无效，只能填男或女", with two isolation marks.
      expect(layout.longest).toBeLessThanOrEqual(69)
      expect(layout.tallest).toBeLessThanOrEqual(2.5)
      expect(layout.boxHeight).toBeLessThanOrEqual(12 * 16 + 1)
      expect(layout.scrolls).toBe(true)
      expect(layout.first).toEqual([
        `第 2 行：性别「${'x'.repeat(20)}…」无效，只能填男或女`,
        `第 3 行：性别「${'汉'.repeat(20)}…」无效，只能填男或女`,
        `第 4 行：性别「a${'\u0301'.repeat(39)}…」无效，只能填男或女`,
        `第 5 行：性别「\u2068${'אb'.repeat(10)}…\u2069」无效，只能填男或女`,
      ])
      await p.screenshot({ path: screenshotPath(`class-import-long-reasons-${width}`), animations: 'disabled' })
    }
  })

  test('line reasons, whole-file refusals and a cancelled choice; nothing is written', async () => {
    const p = await newPage()
    const id = await makeClass(p, '导入班')
    await openClass(p, id)
    await openImport(p)
    expect(await dialog(p).textContent()).toContain(
      '模板列：学号、姓名、性别（男/女）、身高（cm 整数，选填）、成绩（选填）。任一非法行将导致整批不导入。',
    )

    await choose(p, join(FIXTURES, 'typed-roster.xlsx'))
    await dialog(p).locator('[data-row-errors]').waitFor()
    expect(await dialog(p).locator('[data-file-name]').textContent()).toBe('已选择：typed-roster.xlsx')
    expect(await dialog(p).locator('[data-preview] p').textContent()).toBe('解析到 6 行有效数据，8 行存在错误')
    const reasons = await dialog(p).locator('[data-row-errors] li').allTextContents()
    expect(reasons.map((r) => r.trim())).toHaveLength(8)
    expect(reasons[0]?.trim()).toBe('第 4 行：性别「M」无效，只能填男或女')
    expect(await confirm(p).count()).toBe(0)
    await p.screenshot({ path: screenshotPath('class-import-preview'), animations: 'disabled' })

    // A long file name without blanks wraps inside the dialog.
    const longName = join(scratch, `${'roster_without_any_blanks_'.repeat(4)}.xlsx`)
    copyFileSync(join(FIXTURES, 'typed-roster.xlsx'), longName)
    await choose(p, longName)
    await dialog(p).getByText(`已选择：${basename(longName)}`).waitFor()
    const [nameRight, dialogRight] = await dialog(p).evaluate((box) => {
      const text = document.createRange()
      text.selectNodeContents(box.querySelector('[data-file-name]')!)
      return [Math.max(...[...text.getClientRects()].map((line) => line.right)), box.getBoundingClientRect().right]
    })
    expect(nameRight).toBeLessThanOrEqual(dialogRight)
    await choose(p, join(FIXTURES, 'typed-roster.xlsx'))
    await dialog(p).getByText('已选择：typed-roster.xlsx').waitFor()

    // A cancelled choice changes nothing.
    await choose(p, null)
    await p.waitForTimeout(200)
    expect(await dialog(p).locator('[data-file-name]').textContent()).toBe('已选择：typed-roster.xlsx')

    const text = join(scratch, 'roster.xlsx')
    writeFileSync(text, '学号,姓名,性别\n1,甲,男\n')
    const cases: [string, string][] = [
      [text, '无法解析该文件，请确认为有效的 Excel 文件'],
      [join(FIXTURES, 'header-only.xls'), 'Excel 文件为空：表头下没有数据行'],
      [join(FIXTURES, 'empty-first-sheet.xlsx'), 'Excel 缺少必需列「学号」'],
      [join(scratch, 'missing.xlsx'), '读取文件失败，请重试'],
    ]
    for (const [path, message] of cases) {
      await choose(p, path)
      await expect.poll(() => errorBox(p).textContent()).toContain(message)
    }
    // A failed read keeps the file name and preview of the last file read.
    expect(await dialog(p).locator('[data-file-name]').textContent()).toBe('已选择：empty-first-sheet.xlsx')
    expect(await studentRows(p, id)).toEqual([])

    await dialog(p).getByRole('button', { name: '取消' }).click()
    await dialog(p).waitFor({ state: 'detached' })
    await openImport(p)
    expect(await dialog(p).locator('[data-file-name], [role="alert"], [data-preview]').count()).toBe(0)
  })

  test('batch refusals as line-0 reasons; a database failure keeps the preview; nothing is written', async () => {
    const p = await newPage()
    const id = await makeClass(p, '上限班')
    await addStudents(p, id, [['9001', '旧生', 'male']])
    await openClass(p, id)
    await openImport(p)
    const clash = join(scratch, 'clash.xlsx')
    const book = XLSX.utils.book_new()
    const lines = [
      ['学号', '姓名', '性别'],
      ['9002', '新生', '女'],
      ['9001', '重号', '男'],
    ]
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(lines))
    writeFileSync(clash, XLSX.write(book, { type: 'buffer', bookType: 'xlsx' }) as Buffer)
    const cases: [string, string, string][] = [
      // 71 lines in the file, 70 with the class's one student, a number the class already has.
      [join(FIXTURES, 'seventy-one-lines.xlsx'), '确认导入 71 人', '第 0 行：导入后总数 72 超过单班上限 70 人'],
      [join(FIXTURES, 'seventy-lines.xls'), '确认导入 70 人', '第 0 行：导入后总数 71 超过单班上限 70 人'],
      [clash, '确认导入 2 人', '第 0 行：存在与班级现有学生重复的学号'],
    ]
    for (const [path, label, reason] of cases) {
      await choose(p, path)
      await expect.poll(() => confirm(p).textContent()).toContain(label)
      await confirm(p).click()
      await expect.poll(() => dialog(p).locator('[data-row-errors] li').allTextContents()).toEqual([reason])
      expect(await confirm(p).count()).toBe(0)
    }
    expect((await studentRows(p, id)).map((s) => s.student_no)).toEqual(['9001'])

    await execute(p, 'DELETE FROM students WHERE class_id = $1', [id])
    await execute(
      p,
      "CREATE TRIGGER refuse_insert BEFORE INSERT ON students WHEN NEW.student_no = '2024050' " +
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END",
    )
    try {
      await choose(p, join(FIXTURES, 'seventy-lines.xlsx'))
      await expect.poll(() => confirm(p).textContent()).toContain('确认导入 70 人')
      await confirm(p).click()
      await expect.poll(() => banner(p).textContent()).toContain('导入学生失败')
      expect(await confirm(p).textContent()).toContain('确认导入 70 人')
      expect(await studentRows(p, id)).toEqual([])
    } finally {
      await execute(p, 'DROP TRIGGER refuse_insert')
    }
  })

  test('an Excel 95 workbook in code page 936 imports with its Chinese headers and names', async () => {
    const p = await newPage()
    const id = await makeClass(p, '九五班')
    await openClass(p, id)
    await openImport(p)
    await choose(p, join(FIXTURES, 'excel95-cp936.xls'))
    await dialog(p).locator('[data-preview], [role="alert"]').first().waitFor()
    expect(await errorBox(p).allTextContents()).toEqual([])
    expect(await dialog(p).locator('[data-preview] p').textContent()).toBe('解析到 3 行有效数据')
    expect(await confirm(p).textContent()).toContain('确认导入 3 人')
    await confirm(p).click()
    await p.getByText('成功导入 3 名学生').waitFor()
    expect(await tableRows(p)).toEqual([
      ['20230301', '张三', '男', '170', '95.5', '', ''],
      ['20230302', '李喆', '女', '—', '—', '', ''],
      ['20230303', '王五', '男', '165', '—', '', ''],
    ])
  })

  test('a valid file imports once on a double click, with the success toast and the full table', async () => {
    const p = await newPage()
    const id = await makeClass(p, '成功班')
    await openClass(p, id)
    await openImport(p)
    await choose(p, join(FIXTURES, 'seventy-lines.xlsx'))
    await expect.poll(() => confirm(p).textContent()).toContain('确认导入 70 人')
    await confirm(p).dblclick()
    await p.getByText('成功导入 70 名学生').waitFor()
    await dialog(p).waitFor({ state: 'detached' })
    expect(await p.locator('[data-student-row]').count()).toBe(70)
    expect(await subline(p)).toBe('7 行 × 8 列 · 共 70 人')
    expect((await tableRows(p))[1]).toEqual(['2024002', '学生2', '女', '151', '67.5', '', ''])
    const [{ n }] = (await select(p, 'SELECT COUNT(*) AS n FROM students WHERE class_id = $1', [id])) as [{ n: number }]
    expect(n).toBe(70)
    await p.waitForTimeout(4500)
    await p.screenshot({ path: screenshotPath('class-roster-tab'), animations: 'disabled' })

    // The class is full: a 71st student is refused with the cap message.
    await p.getByRole('button', { name: '添加学生' }).click()
    await p.getByLabel('学号 *').fill('x')
    await p.getByLabel('姓名 *').fill('多一个')
    await dialog(p).getByRole('button', { name: '保存' }).click()
    await expect.poll(() => banner(p).textContent()).toContain('单班学生总数不能超过 70 人')
  })
  test('files that are no roster are refused with a reason while the page stays responsive', async () => {
    const p = await newPage()
    const id = await makeClass(p, '炸弹班')
    await openClass(p, id)
    await openImport(p)
    const files: [string, Uint8Array, string][] = [
      // 1.5 MiB on disk, 1.5 GiB once inflated.
      ['inflates.xlsx', inflationBomb(1536 << 20), '文件内容过多（解压后过大或单元格过长），请选择班级名单文件'],
      ['oversized.xlsx', new Uint8Array(10 * 1024 * 1024 + 1), '文件过大（超过 10 MB），请选择班级名单文件'],
      ['looping.xls', xlsWithLoopingChain(), '无法解析该文件，请确认为有效的 Excel 文件'],
      // A 64 MiB sheet whose central directory calls it stored: its own header says deflated.
      ['stored.xlsx', centralMethodBomb(64 << 20, 0), '无法解析该文件，请确认为有效的 Excel 文件'],
      // 2 KB whose shared strings the library would set aside 1.5 GiB for: a ZIP64 field of 4 bytes.
      ['zip64.xlsx', shortZip64Field('central', 1536 << 20), '文件内容过多（解压后过大或单元格过长），请选择班级名单文件'],
      // 9 MB whose one stored part 300 central entries name, each taking it as 2 GiB long.
      ['shared.xlsx', sharedLocalHeader(300, 9 << 20), '文件内容过多（解压后过大或单元格过长），请选择班级名单文件'],
      // 9 MB of 4,000 empty deflated parts and pictures: the library copies the file once a part.
      ['copies.xlsx', deflatedPartsBeforePictures(4000, 9 << 20), '文件内容过多（解压后过大或单元格过长），请选择班级名单文件'],
      // 3 KB whose one link names every cell of the sheet: the library would make a cell of each.
      ['links.xlsx', linkedRoster(['A1:XFD1048576']), '文件内容过多（解压后过大或单元格过长），请选择班级名单文件'],
      // 4 KB of .xls whose link spans 65,536 rows and columns: the library would look up each cell.
      ['links.xls', xlsWithLink(3, 65535, 65535), '文件内容过多（解压后过大或单元格过长），请选择班级名单文件'],
      // 1 KB of OpenDocument that repeats one cell into 2000 rows of 16,384.
      ['opendocument.xlsx', openDocumentSheet(2000, 16384), '无法解析该文件，请确认为有效的 Excel 文件'],
      // A sheet of 25,000 lines, under every size limit: the library reads it for a while.
      ['school.xlsx', repeatedLines(['1', '甲', '男'], 25_000), '文件行数过多（超过 1000 行），请选择一个班级的名单'],
    ]
    for (const [name, bytes, message] of files) {
      writeFileSync(join(scratch, name), bytes)
      await choose(p, join(scratch, name))
      // While the file is read the page answers: it shows that it is reading, and says why it refused.
      if (name === 'school.xlsx') await dialog(p).getByRole('button', { name: '读取中…' }).waitFor()
      // The name shows as the reading starts, and the last file's message goes with it.
      const answer = async () => [await dialog(p).locator('[data-file-name]').textContent(), await errorBox(p).textContent()]
      await expect.poll(answer).toEqual([`已选择：${name}`, message])
    }
    for (const viewport of [
      { width: 1120, height: 760 },
      { width: 900, height: 600 },
    ]) {
      await p.setViewportSize(viewport)
      await p.screenshot({ path: screenshotPath(`class-import-refused-${viewport.width}`), animations: 'disabled' })
    }
    // Another file can be chosen at once; rosters with a photo sheet for each student, every part
    // deflated, or zipped again by bsdtar with ZIP64, read.
    writeFileSync(join(scratch, 'photos.xlsx'), photoRoster('XlsxWriter'))
    for (const path of [join(scratch, 'photos.xlsx'), join(FIXTURES, 'bsdtar-zip64.xlsx'), join(FIXTURES, 'seventy-lines.xlsx')]) {
      await choose(p, path)
      await expect.poll(() => dialog(p).locator('[data-file-name]').textContent()).toBe(`已选择：${basename(path)}`)
      await expect.poll(() => confirm(p).textContent()).toContain('确认导入 70 人')
    }
    expect(await errorBox(p).count()).toBe(0)
    expect(await studentRows(p, id)).toEqual([])
  })
})
