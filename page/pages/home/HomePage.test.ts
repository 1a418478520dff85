// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { reactive } from 'vue'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import type { ClassInfo, ClassInput } from '../../foundation/types'
import HomePage from './HomePage.vue'
import { makeClass } from '../../foundation/testing/fixtures'
import { click, findButton } from '../../foundation/testing/dom'
import { MAX_TEXT_CHARS } from '../../data/textLimits'

// The page only reads the store's three fields and calls three actions; a reactive stand-in lets each
// test set the store's answers without a database (the browser tests cover the real store).
const fake = vi.hoisted(() => ({
  store: null as unknown as {
    classes: ClassInfo[]
    loading: boolean
    error: string | null
    refresh: ReturnType<typeof vi.fn>
    create: ReturnType<typeof vi.fn>
    remove: ReturnType<typeof vi.fn>
  },
  notifySuccess: vi.fn(),
}))
vi.mock('../../data/classStore', () => ({ useClassStore: () => fake.store }))
vi.mock('../../foundation/notify', () => ({ notifySuccess: fake.notifySuccess }))

let wrapper: VueWrapper | undefined
let router: Router

beforeEach(() => {
  fake.store = reactive({
    classes: [] as ClassInfo[],
    loading: false,
    error: null as string | null,
    refresh: vi.fn(async () => {}),
    create: vi.fn(),
    remove: vi.fn(),
  })
  fake.notifySuccess.mockReset()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

async function mountPage(classes: ClassInfo[] = []) {
  fake.store.classes = classes
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', name: 'home', component: HomePage },
      { path: '/class/:id', name: 'class-detail', component: { render: () => null } },
    ],
  })
  await router.push('/')
  wrapper = mount(HomePage, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector)
const dialog = () => q('[role="dialog"]')
const text = () => document.body.textContent ?? ''

async function fill(selector: string, value: string) {
  const el = q<HTMLInputElement | HTMLSelectElement>(selector)!
  el.value = value
  el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input'))
  await flushPromises()
}

function formValues() {
  return ['name', 'rows', 'cols', 'layout', 'podium'].map(
    (f) => q<HTMLInputElement | HTMLSelectElement>(`#create-class-${f}`)!.value,
  )
}

describe('HomePage list states', () => {
  test('refreshes once on mount and shows loading, empty and failure states as the store says', async () => {
    fake.store.loading = true
    await mountPage()
    expect(fake.store.refresh).toHaveBeenCalledTimes(1)
    expect(text()).toContain('加载中…')
    expect(q('[data-empty-state]')).toBeNull()

    fake.store.loading = false
    await flushPromises()
    expect(text()).not.toContain('加载中…')
    expect(q('[data-empty-state] svg')?.getAttribute('data-kind')).toBe('book')
    expect(text()).toContain('还没有班级')
    expect(q('[role="alert"]')).toBeNull()

    // A failed load shows its message above the empty state, not instead of it.
    fake.store.error = '查询班级列表失败'
    await flushPromises()
    expect(q('[role="alert"]')?.textContent?.trim()).toBe('查询班级列表失败')
    expect(q('[data-empty-state]')).not.toBeNull()
  })

  test('a list kept from an earlier visit stays on screen while it reloads', async () => {
    fake.store.loading = true
    await mountPage([makeClass(1)])
    expect(text()).not.toContain('加载中…')
    expect(document.querySelectorAll('[data-class-card]')).toHaveLength(1)
  })
})

describe('HomePage cards', () => {
  test('drawings cycle by position and each card shows its grid, layout and podium words', async () => {
    await mountPage([
      makeClass(4, { name: '四班', rowCount: 3, colCount: 5, layoutMode: 'group', podiumSide: 'left' }),
      makeClass(3, { podiumSide: 'bottom' }),
      makeClass(2, { podiumSide: 'right' }),
      makeClass(1),
    ])
    const cards = [...document.querySelectorAll('[data-class-card]')]
    const drawings = cards.map((c) => {
      const svg = c.querySelector('svg[data-kind]')!
      return [svg.getAttribute('data-kind'), svg.querySelector('circle')!.getAttribute('fill')]
    })
    expect(drawings).toEqual([
      ['student', '#19c8b9'],
      ['book', '#e59266'],
      ['star', '#f7cd67'],
      ['student', '#19c8b9'],
    ])
    const texts = cards.map((c) => c.textContent!.replace(/\s+/g, ' ').trim())
    expect(cards[0]!.querySelector('[data-class-name]')?.textContent).toBe('四班')
    expect(texts[0]).toContain('3 行 × 5 列 · 小组布局')
    expect(texts[0]).toMatch(/讲台方位：左$/)
    expect(texts.slice(1).map((t) => t.split('讲台方位：')[1])).toEqual(['后', '右', '前'])
    expect(texts[1]).toContain('7 行 × 8 列 · 网格布局')
  })

  test('a card opens its class; its delete button opens only the confirmation', async () => {
    await mountPage([makeClass(9), makeClass(5)])
    const second = document.querySelectorAll('[data-class-card]')[1]!
    await click(second.querySelector('button[aria-label="删除班级"]')!)
    expect(router.currentRoute.value.name).toBe('home')
    expect(dialog()?.querySelector('h2')?.textContent).toBe('删除班级')
    expect(dialog()?.textContent).toContain(
      '该操作会同步删除班级下的学生名单、打散规则与全部排座记录，且不可恢复。确认删除？',
    )
    await click(findButton('取消', dialog()!))
    expect(dialog()).toBeNull()
    expect(fake.store.remove).not.toHaveBeenCalled()

    await click(second.querySelector('[data-class-name]')!)
    expect(router.currentRoute.value.name).toBe('class-detail')
    expect(router.currentRoute.value.params.id).toBe('5')
  })
})

describe('HomePage create dialog', () => {
  test('a blank name does nothing; a refused row keeps the dialog and every entered value', async () => {
    await mountPage()
    await click(findButton('新建班级'))
    expect(formValues()).toEqual(['', '7', '8', 'grid', 'top'])

    // A longer name could be saved but never restored from a backup.
    expect(q<HTMLInputElement>('#create-class-name')!.maxLength).toBe(MAX_TEXT_CHARS)
    await fill('#create-class-name', '   ')
    await click(findButton('创建'))
    expect(fake.store.create).not.toHaveBeenCalled()
    expect(dialog()).not.toBeNull()

    fake.store.create.mockImplementation(async () => {
      fake.store.error = '创建班级失败'
      return null
    })
    await fill('#create-class-name', '  三年级2班 ')
    await fill('#create-class-rows', '')
    await fill('#create-class-layout', 'group')
    await fill('#create-class-podium', 'left')
    await click(findButton('创建'))
    // The emptied rows field reaches the store as text for the database to refuse.
    expect(fake.store.create).toHaveBeenCalledWith({
      name: '三年级2班',
      rowCount: '',
      colCount: 8,
      layoutMode: 'group',
      podiumSide: 'left',
    })
    expect(dialog()).not.toBeNull()
    expect(formValues()).toEqual(['  三年级2班 ', '', '8', 'group', 'left'])
    expect(q('[role="alert"]')?.textContent?.trim()).toBe('创建班级失败')
    expect(fake.notifySuccess).not.toHaveBeenCalled()
  })

  test('cancel keeps the entered values; a success toasts, closes and resets the form', async () => {
    await mountPage()
    await click(findButton('新建班级'))
    await fill('#create-class-name', '一班')
    await fill('#create-class-cols', '15')
    await click(findButton('取消', dialog()!))
    expect(dialog()).toBeNull()

    await click(findButton('新建班级'))
    expect(formValues()).toEqual(['一班', '7', '15', 'grid', 'top'])

    fake.store.create.mockImplementation(async (input: ClassInput) => {
      fake.store.classes = [makeClass(1, input)]
      return fake.store.classes[0]
    })
    await click(findButton('创建'))
    expect(fake.store.create).toHaveBeenCalledWith({
      name: '一班',
      rowCount: 7,
      colCount: 15,
      layoutMode: 'grid',
      podiumSide: 'top',
    })
    expect(fake.notifySuccess).toHaveBeenCalledWith('班级创建成功')
    expect(dialog()).toBeNull()
    expect(document.querySelector('[data-class-card] [data-class-name]')?.textContent).toBe('一班')

    await click(findButton('新建班级'))
    expect(formValues()).toEqual(['', '7', '8', 'grid', 'top'])
  })
})

describe('HomePage delete dialog', () => {
  test.each([
    { removed: true, toast: ['班级已删除'] },
    { removed: false, toast: undefined },
  ])('remove answering $removed closes the dialog, toasting only on success', async ({ removed, toast }) => {
    await mountPage([makeClass(3)])
    fake.store.remove.mockResolvedValue(removed)
    await click(q('button[aria-label="删除班级"]')!)
    await click(findButton('删除', dialog()!))
    expect(fake.store.remove).toHaveBeenCalledWith(3)
    expect(dialog()).toBeNull()
    expect(fake.notifySuccess.mock.calls[0]).toEqual(toast)
  })
})

describe('HomePage double clicks', () => {
  // A second click on "创建" or "删除" while the first one's call is still running must not run the action
  // again: a double click would otherwise create the class twice.
  test.each([
    {
      action: 'create',
      open: async () => {
        await click(findButton('新建班级'))
        await fill('#create-class-name', '一班')
      },
      confirm: '创建',
      answer: makeClass(1, { name: '一班' }) as ClassInfo | boolean,
      toast: '班级创建成功',
    },
    {
      action: 'remove',
      open: () => click(q('button[aria-label="删除班级"]')!),
      confirm: '删除',
      answer: true as ClassInfo | boolean,
      toast: '班级已删除',
    },
  ] as const)('$confirm runs $action once for a double click', async ({ action, open, confirm, answer, toast }) => {
    await mountPage([makeClass(3)])
    let settle: (value: ClassInfo | boolean) => void = () => {}
    fake.store[action].mockImplementation(() => new Promise((resolve) => (settle = resolve)))
    await open()
    const confirmButton = findButton(confirm, dialog()!)
    confirmButton.click()
    confirmButton.click()
    await flushPromises()
    expect(fake.store[action]).toHaveBeenCalledTimes(1)
    settle(answer)
    await flushPromises()
    expect(dialog()).toBeNull()
    expect(fake.notifySuccess.mock.calls).toEqual([[toast]])
  })
})
