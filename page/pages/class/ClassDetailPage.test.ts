// @vitest-environment happy-dom
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createMemoryHistory, createRouter } from 'vue-router'
import { listClasses } from '../../data/classRepository'
import { listExclusions } from '../../data/exclusionRepository'
import { getRuleConfig } from '../../data/ruleConfigRepository'
import { createStudent, deleteStudent, listStudents } from '../../data/studentRepository'
import { useSeatingStore } from '../../engine/seatingStore'
import { notFoundError, dbError, errResult, okResult } from '../../foundation/result'
import type { RuleConfig, Student } from '../../foundation/types'
import ClassDetailPage from './ClassDetailPage.vue'
import { makeClass, makeStudent } from '../../foundation/testing/fixtures'
import { findButton } from '../../foundation/testing/dom'
import { MAX_TEXT_CHARS } from '../../data/textLimits'

// The real stores over stand-in repositories: the page's calls and their order are what is tested.
vi.mock('../../data/classRepository', () => ({ listClasses: vi.fn() }))
vi.mock('../../data/studentRepository', () => ({
  listStudents: vi.fn(),
  createStudent: vi.fn(),
  updateStudent: vi.fn(),
  deleteStudent: vi.fn(),
  importStudents: vi.fn(),
}))
vi.mock('../../data/ruleConfigRepository', async (original) => ({
  ...(await original<object>()),
  getRuleConfig: vi.fn(),
}))
vi.mock('../../data/exclusionRepository', async (original) => ({ ...(await original<object>()), listExclusions: vi.fn() }))
vi.mock('../../foundation/notify', () => ({ notifySuccess: vi.fn(), notifyError: vi.fn(), notify: vi.fn() }))
const { notifySuccess, notifyError } = await import('../../foundation/notify')

function student(id: number, over: Partial<Student> = {}): Student {
  return makeStudent(id, { classId: 3, ...over })
}

const RULES: RuleConfig = {
  classId: 3,
  sortRule: 'score_desc',
  focusFrontEnabled: false,
  genderAlternate: true,
  isolatedIds: [],
}

let wrapper: VueWrapper | undefined
let pinia: Pinia
let calls: string[]

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  calls = []
  const track = <T,>(name: string, value: T) => async () => {
    calls.push(name)
    return value
  }
  vi.mocked(listClasses).mockReset().mockImplementation(track('classes', okResult([makeClass(3, { name: '三年级2班' })])))
  vi.mocked(listStudents).mockReset().mockImplementation(track('students', okResult([student(1), student(2)])))
  vi.mocked(getRuleConfig).mockReset().mockImplementation(track('rules', okResult(RULES)))
  vi.mocked(listExclusions).mockReset().mockImplementation(track('exclusions', okResult([])))
  vi.mocked(deleteStudent).mockReset()
  vi.mocked(createStudent).mockReset()
  vi.mocked(notifySuccess).mockReset()
  vi.mocked(notifyError).mockReset()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

async function mountPage(id = '3') {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/class/:id', name: 'class-detail', component: ClassDetailPage }],
  })
  await router.push(`/class/${id}`)
  wrapper = mount(ClassDetailPage, { global: { plugins: [router, pinia] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const text = (selector: string) => document.querySelector(selector)?.textContent?.trim() ?? null
const cells = () =>
  [...document.querySelectorAll('[data-student-row]')].map((row) =>
    [...row.querySelectorAll('td')].slice(1, 8).map((td) => td.textContent?.trim()),
  )
describe('opening a class', () => {
  test("loads in order, puts the class's rules in the seating store and drops another class's chart first", async () => {
    const seating = useSeatingStore()
    seating.generate(9, [student(1)], { rows: 1, cols: 1 })
    vi.mocked(listStudents).mockImplementation(async () => {
      calls.push(`students, chart of class ${String(seating.chartClassId)}`)
      return okResult([student(1), student(2)])
    })
    await mountPage()
    expect(calls).toEqual(['classes', 'students, chart of class null', 'rules', 'exclusions'])
    expect(listStudents).toHaveBeenCalledWith(3)
    expect(seating.rules).toEqual(RULES)
    expect(text('[data-class-title]')).toBe('三年级2班')
    expect(text('[data-class-subline]')).toBe('7 行 × 8 列 · 共 2 人')
  })

  test('a class list already held is not reloaded; a failed rule read keeps the rules held', async () => {
    const seating = useSeatingStore()
    await mountPage()
    calls = []
    vi.mocked(getRuleConfig).mockResolvedValue(errResult(dbError('查询规则配置失败')))
    wrapper!.unmount()
    await mountPage()
    expect(calls).toEqual(['students', 'exclusions'])
    expect(seating.rules).toEqual(RULES)
  })

  test('an unknown class shows 班级 and no subline; the loading and empty texts take turns', async () => {
    let answer!: () => void
    vi.mocked(listStudents).mockImplementation(
      () => new Promise((resolve) => (answer = () => resolve(okResult([])))),
    )
    await mountPage('42')
    expect(text('[data-class-title]')).toBe('班级')
    expect(text('[data-class-subline]')).toBe('')
    expect(document.body.textContent).toContain('加载中…')
    expect(document.querySelector('[data-empty-roster]')).toBeNull()
    answer()
    await flushPromises()
    expect(document.body.textContent).not.toContain('加载中…')
    expect(text('[data-empty-roster]')).toBe('名单为空，点击「添加学生」或「Excel 导入」')
  })

  test('table cells: gender words, a dash for no number, 0 as 0, 是 for focus, the note', async () => {
    vi.mocked(listStudents).mockResolvedValue(
      okResult([
        student(1, { studentNo: '10', gender: 'female', heightCm: 170, score: 0, focusFront: true, note: '近视' }),
        student(2, { studentNo: '9', heightCm: null, score: null }),
      ]),
    )
    await mountPage()
    expect(cells()).toEqual([
      ['10', '学生1', '女', '170', '0', '是', '近视'],
      ['9', '学生2', '男', '—', '—', '', ''],
    ])
  })
})

describe('deleting ticked students', () => {
  test('ticks survive a tab change; a partial failure toasts the count and the first failure; pairs reload', async () => {
    vi.mocked(listStudents).mockImplementation(async () => {
      calls.push('students')
      return okResult([student(1), student(2), student(3)])
    })
    await mountPage()
    for (const name of ['学生3', '学生1', '学生2']) {
      document.querySelector<HTMLInputElement>(`[aria-label="选择 ${name}"]`)!.click()
    }
    await flushPromises()
    findButton(/^分组$/).click()
    await flushPromises()
    findButton(/^名单$/).click()
    await flushPromises()
    expect(text('[data-delete-selected]')).toBe('删除所选（3）')

    const answers: Record<number, (ok: boolean) => void> = {}
    vi.mocked(deleteStudent).mockImplementation(
      (id) =>
        new Promise((resolve) => {
          answers[id] = (ok) => resolve(ok ? okResult() : errResult(notFoundError(`删除 ${id} 失败`)))
        }),
    )
    findButton(/删除所选/).click()
    await flushPromises()
    const dialog = document.querySelector('[role="dialog"]')!
    expect(dialog.textContent).toContain('确认删除所选 3 名学生？该操作会同步删除相关的打散规则。')
    findButton(/^删除$/, dialog).click()
    findButton(/^删除$/, dialog).click()
    await flushPromises()
    // In ticking order, one at a time; the second click started nothing.
    expect(vi.mocked(deleteStudent).mock.calls).toEqual([[3]])
    expect(findButton(/删除中…/, dialog).disabled).toBe(true)
    expect(findButton(/取消/, dialog).disabled).toBe(true)
    expect(text('[data-delete-selected]')).toBe('删除中…')

    calls = []
    answers[3]!(false)
    await flushPromises()
    answers[1]!(true)
    await flushPromises()
    answers[2]!(false)
    await flushPromises()
    expect(vi.mocked(deleteStudent).mock.calls).toEqual([[3], [1], [2]])
    expect(notifySuccess).toHaveBeenCalledWith('已删除 1 名学生')
    expect(notifyError).toHaveBeenCalledWith({ message: '删除 3 失败' })
    expect(calls).toEqual(['students', 'exclusions'])
    expect(document.querySelector('[data-delete-selected]')).toBeNull()
    expect(document.querySelector('[role="dialog"]')).toBeNull()
  })
})

describe('the student dialog', () => {
  test('保存 clicked again while the first save runs adds the student once', async () => {
    await mountPage()
    findButton(/添加学生/).click()
    await flushPromises()
    const dialog = document.querySelector('[role="dialog"]')!
    const no = dialog.querySelector<HTMLInputElement>('#student-no')!
    no.value = ' 12 '
    no.dispatchEvent(new Event('input'))
    const name = dialog.querySelector<HTMLInputElement>('#student-name')!
    name.value = '丙'
    name.dispatchEvent(new Event('input'))
    let answer!: () => void
    vi.mocked(createStudent).mockImplementation(
      () => new Promise((resolve) => (answer = () => resolve(okResult(student(12)))))
    )
    findButton(/^保存$/, dialog).click()
    findButton(/^保存$/, dialog).click()
    await flushPromises()
    expect(createStudent).toHaveBeenCalledTimes(1)
    expect(vi.mocked(createStudent).mock.calls[0]).toEqual([
      3,
      { studentNo: '12', name: '丙', gender: 'male', heightCm: null, score: null, focusFront: false, note: null },
    ])
    answer()
    await flushPromises()
    expect(notifySuccess).toHaveBeenCalledWith('学生已添加')
    expect(document.querySelector('[role="dialog"]')).toBeNull()
  })

  test('its typed texts stop where a restore would refuse them', async () => {
    await mountPage()
    findButton(/添加学生/).click()
    await flushPromises()
    const dialog = document.querySelector('[role="dialog"]')!
    for (const id of ['#student-no', '#student-name', '#student-note']) {
      expect(dialog.querySelector<HTMLInputElement>(id)!.maxLength, id).toBe(MAX_TEXT_CHARS)
    }
  })

  test('a save that raises is reported, never dropped without a word', async () => {
    // A student number held as bytes, as rows of a hand-made database once reached the roster.
    const odd = student(1, { studentNo: [48, 49] as unknown as string })
    vi.mocked(listStudents).mockResolvedValue(okResult([odd]))
    await mountPage()
    findButton(/^编辑$/).click()
    await flushPromises()
    const dialog = document.querySelector('[role="dialog"]')!
    findButton(/^保存$/, dialog).click()
    await flushPromises()
    expect(notifyError).toHaveBeenCalledWith({ message: '保存学生失败，请重试' })
    expect(String(vi.mocked(console.error).mock.lastCall?.[0])).toMatch(/\[error\] 保存学生流程异常$/)
    expect(document.querySelector('[role="dialog"]')).not.toBeNull()
  })
})
