// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { reactive } from 'vue'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import type { ClassInfo, RecordSummary } from '../../foundation/types'
import RecordsPage from './RecordsPage.vue'
import { DRAWN_ROWS_STEP } from './recordsPage'
import { makeClass } from '../../foundation/testing/fixtures'
import { click, findButton } from '../../foundation/testing/dom'

// Reactive stand-ins for the two stores: each test sets their answers without a database (the browser
// tests run the real stores).
const fake = vi.hoisted(() => ({
  classStore: null as unknown as { classes: ClassInfo[]; refresh: ReturnType<typeof vi.fn> },
  recordStore: null as unknown as {
    records: RecordSummary[]
    loading: boolean
    error: string | null
    refresh: ReturnType<typeof vi.fn>
    remove: ReturnType<typeof vi.fn>
  },
  notifySuccess: vi.fn(),
  calls: [] as string[],
}))
vi.mock('../../data/classStore', () => ({ useClassStore: () => fake.classStore }))
vi.mock('../../data/recordStore', () => ({ useRecordStore: () => fake.recordStore }))
vi.mock('../../foundation/notify', () => ({ notifySuccess: fake.notifySuccess }))

function classInfo(id: number, name: string): ClassInfo {
  return makeClass(id, { name, rowCount: 6 })
}

function record(id: number, classId: number, createdAt: string): RecordSummary {
  return { id, classId, name: `记录${id}`, createdAt }
}

// Newest first, as the store holds them; class 9 is not in the class list.
const RECORDS = [
  record(4, 2, '2025-12-31T16:30:00.000Z'),
  record(3, 1, '2025-03-01T06:05:09.123Z'),
  record(2, 9, '2025-02-01T00:00:00.000Z'),
  record(1, 2, '2025-01-01T00:00:00.000Z'),
]
const CLASSES = [classInfo(3, '三班'), classInfo(2, '二班'), classInfo(1, '一班')]

let wrapper: VueWrapper | undefined
let router: Router

beforeEach(() => {
  fake.calls = []
  fake.classStore = reactive({
    classes: [] as ClassInfo[],
    refresh: vi.fn(async () => {
      fake.calls.push('classes')
    }),
  })
  fake.recordStore = reactive({
    records: [] as RecordSummary[],
    loading: false,
    error: null as string | null,
    refresh: vi.fn(async () => {
      fake.calls.push('records')
    }),
    remove: vi.fn(),
  })
  fake.notifySuccess.mockReset()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

async function mountPage(classes: ClassInfo[] = CLASSES, records: RecordSummary[] = RECORDS) {
  fake.classStore.classes = classes
  fake.recordStore.records = records
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/records', name: 'records', component: RecordsPage },
      { path: '/class/:id', name: 'class-detail', component: { render: () => null } },
    ],
  })
  await router.push('/records')
  wrapper = mount(RecordsPage, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
}

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector)
const dialog = () => q('[role="dialog"]')
const rows = () => [...document.querySelectorAll('[data-record-row]')]
const rowNames = () => rows().map((row) => row.querySelector('[data-record-name]')!.textContent)
const text = () => document.body.textContent ?? ''

async function chooseClass(value: string) {
  const select = q<HTMLSelectElement>('select')!
  select.value = value
  select.dispatchEvent(new Event('change'))
  await flushPromises()
}

describe('RecordsPage loading', () => {
  test.each([
    { loaded: 'no class', classes: [], calls: ['classes', 'records'] },
    { loaded: 'classes', classes: CLASSES, calls: ['records'] },
  ])('with $loaded loaded, mount reloads $calls', async ({ classes, calls }) => {
    // The records wait for the class list, so the names are there when the rows first show.
    fake.classStore.refresh.mockImplementation(async () => {
      await new Promise((resolve) => setTimeout(resolve, 5))
      fake.calls.push('classes')
    })
    await mountPage(classes)
    await new Promise((resolve) => setTimeout(resolve, 10))
    expect(fake.calls).toEqual(calls)
    expect(fake.recordStore.refresh).toHaveBeenCalledWith()
  })

  test('spinner only while loading an empty list; a failed load keeps the rows under its message', async () => {
    fake.recordStore.loading = true
    await mountPage(CLASSES, [])
    expect(text()).toContain('加载中…')
    expect(text()).not.toContain('暂无排座记录')

    fake.recordStore.loading = false
    await flushPromises()
    expect(text()).not.toContain('加载中…')
    expect(q('[data-empty-state]')?.textContent?.trim()).toBe('暂无排座记录')

    fake.recordStore.records = RECORDS
    fake.recordStore.loading = true
    await flushPromises()
    expect(text()).not.toContain('加载中…')
    expect(rows()).toHaveLength(4)

    fake.recordStore.loading = false
    fake.recordStore.error = '查询排座记录失败'
    await flushPromises()
    expect(q('[role="alert"]')?.textContent?.trim()).toBe('查询排座记录失败')
    expect(rows()).toHaveLength(4)
  })
})

describe('RecordsPage list and filter', () => {
  test('rows show name, class (or its id) and Shanghai time; the filter matches numeric class ids', async () => {
    await mountPage()
    expect(rowNames()).toEqual(['记录4', '记录3', '记录2', '记录1'])
    expect(rows().map((row) => row.querySelector('[data-record-caption]')!.textContent!.trim())).toEqual([
      '二班 · 2026-01-01 00:30',
      '一班 · 2025-03-01 14:05',
      '班级 9 · 2025-02-01 08:00',
      '二班 · 2025-01-01 08:00',
    ])
    const options = [...document.querySelectorAll('option')].map((o) => [o.value, o.textContent])
    expect(options).toEqual([
      ['', '全部班级'],
      ['3', '三班'],
      ['2', '二班'],
      ['1', '一班'],
    ])

    await chooseClass('2')
    expect(rowNames()).toEqual(['记录4', '记录1'])
    await chooseClass('3')
    expect(rows()).toHaveLength(0)
    expect(q('[data-empty-state]')?.textContent?.trim()).toBe('暂无排座记录')
    await chooseClass('')
    expect(rowNames()).toEqual(['记录4', '记录3', '记录2', '记录1'])
  })

  test('a row opens its class page with the record id; its trash button only asks', async () => {
    await mountPage()
    await click(rows()[1]!.querySelector('button[aria-label="删除记录"]')!)
    expect(router.currentRoute.value.name).toBe('records')
    expect(dialog()?.querySelector('h2')?.textContent).toBe('删除记录')
    expect(dialog()?.textContent).toContain('确认删除该排座记录？此操作不可恢复。')
    await click(findButton('取消', dialog()!))
    expect(dialog()).toBeNull()
    expect(fake.recordStore.remove).not.toHaveBeenCalled()

    await click(rows()[1]!.querySelector('[data-record-name]')!)
    expect(router.currentRoute.value.fullPath).toBe('/class/1?recordId=3')
  })
})

describe('RecordsPage draws a long list a step at a time', () => {
  // The observer of the marker below the drawn rows; `reach` is the window coming near it.
  let observed: Element[] = []
  let reach: () => void = () => {}
  beforeEach(() => {
    observed = []
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: (entries: { isIntersecting: boolean }[]) => void) {
          reach = () => callback([{ isIntersecting: true }])
        }
        observe(element: Element) {
          observed.push(element)
        }
        disconnect() {
          observed = []
        }
      },
    )
  })
  afterEach(() => vi.unstubAllGlobals())

  const many = Array.from({ length: DRAWN_ROWS_STEP * 2 + 5 }, (_, i) =>
    record(1000 - i, i % 2 ? 1 : 2, '2025-01-01T00:00:00.000Z'),
  )

  test('the next step when the end nears, until every row is drawn; a new filter starts again', async () => {
    await mountPage(CLASSES, many)
    expect(rows()).toHaveLength(DRAWN_ROWS_STEP)
    expect(observed).toHaveLength(1)
    reach()
    await flushPromises()
    expect(rows()).toHaveLength(DRAWN_ROWS_STEP * 2)
    reach()
    await flushPromises()
    expect(rowNames()).toEqual(many.map((r) => r.name))
    // Everything drawn: nothing is left to watch for.
    expect(observed).toEqual([])

    await chooseClass('1')
    expect(rows()).toHaveLength(DRAWN_ROWS_STEP)
    expect(rowNames()[0]).toBe(many[1]!.name)
    reach()
    await flushPromises()
    expect(rows()).toHaveLength(many.filter((r) => r.classId === 1).length)
  })
})

describe('RecordsPage delete', () => {
  test.each([
    { removed: true, toasts: [['记录已删除']], left: ['记录4', '记录3', '记录1'] },
    { removed: false, toasts: [], left: ['记录4', '记录3', '记录2', '记录1'] },
  ])('remove answering $removed closes the dialog; rows left $left', async ({ removed, toasts, left }) => {
    await mountPage()
    fake.recordStore.remove.mockImplementation(async (id: number) => {
      // What the real store does: drop the row on success, keep it and its message on failure.
      if (removed) fake.recordStore.records = fake.recordStore.records.filter((r) => r.id !== id)
      else fake.recordStore.error = '删除排座记录失败'
      return removed
    })
    await click(rows()[2]!.querySelector('button[aria-label="删除记录"]')!)
    await click(findButton('删除', dialog()!))
    expect(fake.recordStore.remove).toHaveBeenCalledWith(2)
    expect(dialog()).toBeNull()
    expect(rowNames()).toEqual(left)
    expect(fake.notifySuccess.mock.calls).toEqual(toasts)
    expect(q('[role="alert"]')?.textContent?.trim()).toBe(removed ? undefined : '删除排座记录失败')
  })

  test('a double click on 删除 removes once', async () => {
    await mountPage()
    let settle: (removed: boolean) => void = () => {}
    fake.recordStore.remove.mockImplementation(() => new Promise((resolve) => (settle = resolve)))
    await click(rows()[0]!.querySelector('button[aria-label="删除记录"]')!)
    const confirm = findButton('删除', dialog()!)
    confirm.click()
    confirm.click()
    await flushPromises()
    expect(fake.recordStore.remove).toHaveBeenCalledTimes(1)
    settle(true)
    await flushPromises()
    expect(dialog()).toBeNull()
    expect(fake.notifySuccess.mock.calls).toEqual([['记录已删除']])
  })
})
