import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { beforeAll, describe, expect, test } from 'vitest'
import type { Page } from 'playwright-core'
import { execute, openedOnHost, queueDialogAnswers, screenshotPath, select } from './browser'
import { useBrowserOnHost } from './browserOnHost'

// One test host and data folder for the file; the tests run in order on what the first one made.
const env = useBrowserOnHost()
let backups: string

beforeAll(async () => {
  backups = join(env.host.dataDir, "老师's 备份")
  mkdirSync(backups)
})

/** The settings page, reached as a teacher does: the home page (which opens the database) first. */
async function openSettings(): Promise<Page> {
  const page = await env.newPage()
  await page.goto(env.host.url)
  await page.waitForSelector('[data-page="HomePage"] :is([data-empty-state], [data-class-card])')
  await page.getByRole('button', { name: '设置' }).click()
  await page.waitForSelector('[data-page="SettingsPage"] section')
  return page
}

const dialog = (p: Page) => p.locator('[role="dialog"]')
const toast = (p: Page, text: string) => p.locator('[data-sonner-toast]', { hasText: text })
const classNames = async (p: Page) => (await select(p, 'SELECT name FROM classes ORDER BY id')).map((r) => r.name)

async function goHome(p: Page): Promise<string[]> {
  await p.getByRole('button', { name: '首页', exact: true }).click()
  await p.waitForSelector('[data-page="HomePage"] :is([data-empty-state], [data-class-card])')
  return p.locator('[data-class-card] [data-class-name]').allTextContents()
}

describe('settings page on the real plugins', () => {
  test('shows its three sections; the guide opens and closes', async () => {
    const p = await openSettings()
    expect(await p.locator('section h2').allTextContents()).toEqual(['数据备份与还原', '使用指南', '隐私'])
    await p.screenshot({ path: screenshotPath('settings'), animations: 'disabled' })
    await p.getByRole('button', { name: '查看使用指南' }).click()
    expect(await dialog(p).locator('li').count()).toBe(7)
    await p.screenshot({ path: screenshotPath('settings-guide'), animations: 'disabled' })
    await dialog(p).getByRole('button', { name: '知道了' }).click()
    await dialog(p).waitFor({ state: 'detached' })
  })

  test('a backup through the save dialog writes the file and its toast opens it', async () => {
    const p = await openSettings()
    await execute(p, "INSERT INTO classes (name, row_count, col_count) VALUES ('备份前的班级', 6, 8)")
    await execute(
      p,
      "INSERT INTO seating_records (class_id, name, rules_snapshot, seats) VALUES (1, '备份前的记录', '{}', '[]')",
    )
    // A cancelled dialog does nothing.
    await queueDialogAnswers(env.host.url, [null])
    await p.getByRole('button', { name: '备份数据' }).click()
    await p.waitForTimeout(300)
    expect(await p.locator('[data-sonner-toast]').count()).toBe(0)

    const target = join(backups, 'Sedorin备份.db')
    await queueDialogAnswers(env.host.url, [target])
    await p.getByRole('button', { name: '备份数据' }).click()
    await toast(p, '备份完成').waitFor()
    expect(readFileSync(target).subarray(0, 15).toString()).toBe('SQLite format 3')
    await toast(p, '备份完成').getByRole('button', { name: '打开' }).click()
    await expect.poll(() => openedOnHost(env.host.url)).toContainEqual({
      command: 'open_path',
      target,
    })
  })

  test('a refused file changes nothing; cancelling keeps the data; a restore brings the backup back', async () => {
    const p = await openSettings()
    await execute(p, "INSERT INTO classes (name, row_count, col_count) VALUES ('备份后的班级', 3, 3)")
    const notes = join(backups, 'notes.db')
    writeFileSync(notes, '不是数据库')

    await queueDialogAnswers(env.host.url, [notes])
    await p.getByRole('button', { name: '从备份还原' }).click()
    await dialog(p).getByRole('button', { name: '确认覆盖还原' }).click()
    await toast(p, '所选文件不是有效的Sedorin备份').waitFor()
    expect(await classNames(p)).toEqual(['备份前的班级', '备份后的班级'])

    const target = join(backups, 'Sedorin备份.db')
    await queueDialogAnswers(env.host.url, [target])
    await p.getByRole('button', { name: '从备份还原' }).click()
    expect(await dialog(p).locator('[data-restore-path]').textContent()).toBe(target)
    // The path is small light-grey text, as small as the sentence above it, and breaks anywhere.
    expect(
      await dialog(p)
        .locator('[data-restore-path]')
        .evaluate((path) => {
          const style = getComputedStyle(path)
          const sentence = getComputedStyle(path.previousElementSibling!)
          const grey = getComputedStyle(document.documentElement).getPropertyValue('--color-neutral-400').trim()
          const probe = document.createElement('span')
          probe.style.color = grey
          document.body.append(probe)
          const greyRgb = getComputedStyle(probe).color
          probe.remove()
          return [style.fontSize === sentence.fontSize, style.fontSize, style.color === greyRgb, style.wordBreak]
        }),
    ).toEqual([true, '14px', true, 'break-all'])
    await p.waitForTimeout(400)
    await p.screenshot({ path: screenshotPath('settings-confirm'), animations: 'disabled' })
    await dialog(p).getByRole('button', { name: '取消' }).click()
    await dialog(p).waitFor({ state: 'detached' })
    expect(await classNames(p)).toEqual(['备份前的班级', '备份后的班级'])

    await queueDialogAnswers(env.host.url, [target])
    await p.getByRole('button', { name: '从备份还原' }).click()
    await dialog(p).getByRole('button', { name: '确认覆盖还原' }).dblclick()
    await toast(p, '还原完成，已刷新数据').waitFor()
    expect(await p.getByRole('button', { name: '从备份还原' }).isEnabled()).toBe(true)
    expect(await classNames(p)).toEqual(['备份前的班级'])
    expect(await goHome(p)).toEqual(['备份前的班级'])
    await p.getByRole('button', { name: '记录', exact: true }).click()
    await p.waitForSelector('[data-record-row]')
    expect(await p.locator('[data-record-name]').allTextContents()).toEqual(['备份前的记录'])
  })
  test('texts stored unread or by earlier builds: backed up, restored, read by every page', async () => {
    const p = await openSettings()
    const errors: string[] = []
    p.on('pageerror', (error) => errors.push(String(error)))
    await execute(p, "INSERT INTO classes (name, row_count, col_count) VALUES ('旧版数据', 2, 2)")
    const [{ id }] = (await select(p, "SELECT id FROM classes WHERE name = '旧版数据'")) as [{ id: number }]
    const note = '注'.repeat(12_000)
    // What the roster import of earlier builds stored from a cell's _x0000_, and a note typed before
    // the fields had a length limit.
    const student = "VALUES ($1, '01', '学生1' || char(0), 'male', $2)"
    await execute(p, `INSERT INTO students (class_id, student_no, name, gender, note) ${student}`, [id, note])
    await execute(p, "INSERT INTO seating_rule_configs (class_id, isolated_ids) VALUES ($1, '不是JSON')", [id])
    const [{ sid }] = (await select(p, 'SELECT id AS sid FROM students WHERE class_id = $1', [id])) as [{ sid: number }]
    // [name, seats, rule snapshot, the tab the class page opens it on]: seats the page cannot read leave
    // it on the roster; a snapshot it cannot read shows the chart with the names.
    const records = [
      ['座位为null', 'null', '{}', '名单'],
      ['座位不是JSON', '不是JSON{', '{}', '名单'],
      ['快照不是JSON', `[{"row":1,"col":1,"student_id":${sid}}]`, '不是JSON', '排座表'],
    ] as const
    for (const [name, seats, snapshot] of records) {
      await execute(p, 'INSERT INTO seating_records (class_id, name, seats, rules_snapshot) VALUES ($1, $2, $3, $4)', [
        id,
        name,
        seats,
        snapshot,
      ])
    }

    const target = join(backups, '旧版数据.db')
    await queueDialogAnswers(env.host.url, [target])
    await p.getByRole('button', { name: '备份数据' }).click()
    await toast(p, '备份完成').waitFor()
    await execute(p, 'DELETE FROM classes WHERE id = $1', [id])
    await queueDialogAnswers(env.host.url, [target])
    await p.getByRole('button', { name: '从备份还原' }).click()
    await dialog(p).getByRole('button', { name: '确认覆盖还原' }).click()
    await toast(p, '还原完成，已刷新数据').waitFor()
    expect(await select(p, 'SELECT name, note FROM students WHERE class_id = $1', [id])).toEqual([
      { name: '学生1', note },
    ])

    await p.getByRole('button', { name: '记录', exact: true }).click()
    await p.waitForSelector('[data-record-row]')
    const names = await p.locator('[data-record-name]').allTextContents()
    for (const [name] of records) expect(names).toContain(name)
    for (const [name, , , tab] of records) {
      await p.locator('[data-record-row]', { hasText: name }).locator('[data-record-name]').click()
      await p.locator('[role="tab"][aria-selected="true"]', { hasText: tab }).waitFor()
      await p.locator(tab === '名单' ? '[data-student-row]' : '[data-seat-grid] [data-occupant]').first().waitFor()
      expect(await p.locator('[data-page="ClassDetailPage"]').innerText()).toContain('学生1')
      await p.getByRole('button', { name: '记录', exact: true }).click()
      await p.waitForSelector('[data-record-row]')
    }
    expect(errors).toEqual([])
  })

  test('a student number held as bytes: a backup of it is refused; in the database it shows as an error', async () => {
    const p = await openSettings()
    // What a hand-made file holds: SQLite keeps a BLOB in a TEXT column as it is.
    await execute(p, "INSERT INTO students (class_id, student_no, name, gender) VALUES (1, x'3031', '甲', 'male')")
    const crafted = join(backups, '手工.db')
    await queueDialogAnswers(env.host.url, [crafted])
    await p.getByRole('button', { name: '备份数据' }).click()
    await toast(p, '备份完成').waitFor()

    await queueDialogAnswers(env.host.url, [crafted])
    await p.getByRole('button', { name: '从备份还原' }).click()
    await dialog(p).getByRole('button', { name: '确认覆盖还原' }).click()
    await toast(p, '所选备份含有本程序不会写入的数据，无法还原').waitFor()

    await p.goto(`${env.host.url}#/class/1`)
    await p.reload()
    const banner = p.locator('[data-tab="roster"] [role="alert"]')
    await banner.waitFor()
    expect(await banner.textContent()).toContain('查询学生列表失败')
    expect(await p.locator('[data-student-row]').count()).toBe(0)
    expect(await p.locator('body').textContent()).not.toContain('48')
  })
})
