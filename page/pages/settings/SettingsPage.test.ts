// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { Result } from '../../foundation/result'
import SettingsPage from './SettingsPage.vue'
import { click, findButton } from '../../foundation/testing/dom'

// The page over its flows: dialogs and the backup and restore functions are stand-ins whose answers
// each test holds until it has looked at the busy state.
const fake = vi.hoisted(() => ({
  saveDialog: vi.fn(),
  openDialog: vi.fn(),
  backupDatabase: vi.fn(),
  restoreDatabase: vi.fn(),
  classRefresh: vi.fn(),
  recordRefresh: vi.fn(),
  notifySuccess: vi.fn(),
  notifyError: vi.fn(),
}))
vi.mock('../../foundation/ipc', () => ({ saveDialog: fake.saveDialog, openDialog: fake.openDialog }))
vi.mock('./backup', () => ({ backupDatabase: fake.backupDatabase }))
vi.mock('./restore', () => ({ restoreDatabase: fake.restoreDatabase }))
vi.mock('../../exchange/openExportedFile', () => ({ openExportedFile: vi.fn() }))
vi.mock('../../data/classStore', () => ({ useClassStore: () => ({ refresh: fake.classRefresh }) }))
vi.mock('../../data/recordStore', () => ({ useRecordStore: () => ({ refresh: fake.recordRefresh }) }))
vi.mock('../../foundation/notify', () => ({ notifySuccess: fake.notifySuccess, notifyError: fake.notifyError }))

let wrapper: VueWrapper | undefined

beforeEach(() => {
  for (const mock of Object.values(fake)) mock.mockReset()
  fake.classRefresh.mockResolvedValue(undefined)
  fake.recordRefresh.mockResolvedValue(undefined)
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

async function mountPage() {
  wrapper = mount(SettingsPage, { attachTo: document.body })
  await flushPromises()
}

const dialog = () => document.querySelector('[role="dialog"]')
const squash = (text: string | null | undefined) => (text ?? '').replace(/\s+/g, '')

function held<T>() {
  let settle: (value: T) => void = () => {}
  const promise = new Promise<T>((resolve) => (settle = resolve))
  return { promise, settle }
}

describe('SettingsPage', () => {
  test('three sections with their texts; the guide lists its seven items and closes with 知道了', async () => {
    await mountPage()
    expect(document.querySelector('h1')?.textContent).toBe('设置')
    const sections = [...document.querySelectorAll('section')]
    const headings = sections.map((s) => squash(s.querySelector('h2')?.textContent))
    expect(headings).toEqual(['数据备份与还原', '使用指南', '隐私'])
    expect(sections.every((s) => s.querySelector('h2 svg'))).toBe(true)
    expect(sections[0]!.textContent).toContain(
      '所有数据保存在本机（应用数据目录 seating.db），不会上传到任何服务器。建议定期备份。',
    )
    expect(sections[2]!.textContent).toContain(
      '本应用完全离线运行，不包含任何网络请求、账号体系或数据上报。学生名单仅存储在本机。',
    )

    await click(findButton('查看使用指南'))
    expect(dialog()?.querySelector('h2')?.textContent).toBe('使用指南')
    const items = [...dialog()!.querySelectorAll('li')]
    expect(items.map((li) => li.querySelector('strong')?.textContent)).toEqual([
      '建班级',
      '录名单',
      '智能排座',
      '手动微调',
      '保存与导出',
      '小组分组',
      '历史记录',
    ])
    expect(items[3]!.textContent?.trim()).toBe('手动微调：点击两个座位即可交换；空位与学生座位互换等于移动。')
    await click(findButton('知道了', dialog()!))
    expect(dialog()).toBeNull()
  })

  test('the backup button shows 备份中… with a spinner and stays disabled while the backup runs', async () => {
    await mountPage()
    fake.saveDialog.mockResolvedValue('/备份/a.db')
    const backup = held<Result<void>>()
    fake.backupDatabase.mockReturnValue(backup.promise)
    await click(findButton('备份数据'))
    const busy = findButton('备份中…')
    expect(busy.disabled).toBe(true)
    expect(busy.querySelector('svg.animate-spin')).not.toBeNull()
    expect(fake.saveDialog).toHaveBeenCalledWith({
      defaultPath: 'Sedorin备份.db',
      filters: [{ name: 'SQLite 数据库', extensions: ['db'] }],
    })
    backup.settle({ ok: true, value: undefined })
    await flushPromises()
    expect(findButton('备份数据').disabled).toBe(false)
    expect(fake.notifySuccess).toHaveBeenCalledWith('备份完成', expect.anything())
  })

  test('the confirmation shows the chosen path; cancelling keeps it, confirming restores and reloads', async () => {
    await mountPage()
    fake.openDialog.mockResolvedValueOnce('/备份/第一.db').mockResolvedValueOnce('/备份/第二.db')
    await click(findButton('从备份还原'))
    expect(fake.openDialog).toHaveBeenCalledWith({ filters: [{ name: 'SQLite 数据库', extensions: ['db'] }] })
    expect(dialog()?.querySelector('h2')?.textContent).toBe('确认还原')
    expect(squash(dialog()?.querySelector('p')?.textContent)).toBe(
      '还原将用备份文件覆盖当前全部数据（班级、学生、打散规则、排座记录），且不可撤销。',
    )
    expect(dialog()?.querySelector('strong')?.textContent).toBe('覆盖当前全部数据')
    expect(dialog()?.querySelector('[data-restore-path]')?.textContent).toBe('/备份/第一.db')
    await click(findButton('取消', dialog()!))
    expect(dialog()).toBeNull()
    expect(fake.restoreDatabase).not.toHaveBeenCalled()

    await click(findButton('从备份还原'))
    expect(dialog()?.querySelector('[data-restore-path]')?.textContent).toBe('/备份/第二.db')
    const restore = held<Result<void>>()
    fake.restoreDatabase.mockReturnValue(restore.promise)
    await click(findButton('确认覆盖还原', dialog()!))
    expect(dialog()).toBeNull()
    expect(findButton('还原中…').disabled).toBe(true)
    expect(fake.restoreDatabase).toHaveBeenCalledWith('/备份/第二.db')
    restore.settle({ ok: true, value: undefined })
    await flushPromises()
    expect(findButton('从备份还原').disabled).toBe(false)
    expect(fake.notifySuccess).toHaveBeenCalledWith('还原完成，已刷新数据')
    expect([fake.classRefresh.mock.calls, fake.recordRefresh.mock.calls]).toEqual([[[]], [[]]])
  })
})
