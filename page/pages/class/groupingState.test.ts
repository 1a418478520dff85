import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { ref } from 'vue'
import type { ClassInfo, GroupList, RecordPayload, SeatingRecord, Student } from '../../foundation/types'
import {
  createGroupingState,
  EMPTY_ROSTER_MESSAGE,
  EXPORT_FAILED_MESSAGE,
  type GroupingServices,
} from './groupingState'
import { INVALID_GROUP_SIZE_MESSAGE } from './seatingText'
import { makeClass, makeStudent } from '../../foundation/testing/fixtures'

const toasts = vi.hoisted(() => ({ notify: vi.fn(), notifySuccess: vi.fn(), notifyError: vi.fn() }))
vi.mock('../../foundation/notify', () => toasts)

function student(id: number, over: Partial<Student> = {}): Student {
  const gender = id % 2 === 1 ? 'male' : 'female'
  return makeStudent(id, { studentNo: String(id).padStart(3, '0'), gender, ...over })
}

const roster = (n: number) => Array.from({ length: n }, (_, i) => student(i + 1))

const cls = makeClass(1, { name: '三年级2班' })

/** A promise the test settles by hand, to hold an operation in flight. */
function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (cause: unknown) => void
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok
    reject = fail
  })
  return { promise, resolve, reject }
}

function savedRecord(id: number, payload: RecordPayload): SeatingRecord {
  return { id, classId: 1, name: '2025-03-01 14:05 排座', createdAt: '2025-03-01T06:05:00.000Z', ...payload }
}

let students: ReturnType<typeof ref<Student[]>>
let currentClass: ClassInfo | undefined
let showName: boolean
let services: GroupingServices & {
  records: { save: ReturnType<typeof vi.fn>; error: string | null }
  saveDialog: ReturnType<typeof vi.fn>
  writeFile: ReturnType<typeof vi.fn>
  buildGroupListWorkbook: ReturnType<typeof vi.fn>
  openExportedFile: ReturnType<typeof vi.fn>
}
let errorLog: ReturnType<typeof vi.spyOn>

beforeEach(() => {
  students = ref(roster(10))
  currentClass = cls
  showName = true
  let nextId = 1
  services = {
    records: {
      save: vi.fn(async (_classId: number, payload: RecordPayload) => savedRecord(nextId++, payload)),
      error: null,
    },
    saveDialog: vi.fn(async () => '/导出/三年级2班-分组名单.xlsx'),
    writeFile: vi.fn(async () => {}),
    buildGroupListWorkbook: vi.fn(async () => new Uint8Array([0x50, 0x4b])),
    openExportedFile: vi.fn(async () => {}),
  }
  for (const fn of Object.values(toasts)) fn.mockReset()
  errorLog = vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  errorLog.mockRestore()
})

function makeState() {
  return createGroupingState(
    { classId: 1, currentClass: () => currentClass, roster: () => students.value!, showName: () => showName },
    services,
  )
}

/** A state showing the groups of 10 students in fours: [1,8,4,6], [3,2,9,10], [5,7]. */
function generated() {
  const state = makeState()
  state.settings.groupSize = 4
  state.generateGroups()
  toasts.notifySuccess.mockReset()
  return state
}

describe('generateGroups', () => {
  test('passes the settings without a seed, so the same roster and settings always give the same groups', () => {
    const state = makeState()
    expect(state.settings).toEqual({ groupSize: 6, strategy: 'random', remainder: 'new_group' })
    expect(state.groups.value).toBeNull()
    expect(state.dirty.value).toBe(false)

    state.settings.groupSize = 4
    state.generateGroups()
    expect(state.groups.value).toEqual([
      [1, 8, 4, 6],
      [3, 2, 9, 10],
      [5, 7],
    ])
    expect(state.dirty.value).toBe(true)
    expect(toasts.notifySuccess).toHaveBeenCalledWith('已生成分组')

    state.settings.remainder = 'merge_front'
    state.generateGroups()
    state.generateGroups()
    expect(state.groups.value).toEqual([
      [1, 8, 4, 6, 5, 7],
      [3, 2, 9, 10],
    ])
    expect(toasts.notifySuccess).toHaveBeenCalledTimes(3)
  })

  test('an empty roster is refused with its message and no groups', () => {
    students.value = []
    const state = makeState()
    state.generateGroups()
    expect(toasts.notify).toHaveBeenCalledWith(EMPTY_ROSTER_MESSAGE)
    expect(state.groups.value).toBeNull()
    expect(state.dirty.value).toBe(false)
    expect(toasts.notifySuccess).not.toHaveBeenCalled()
  })

  // An emptied field, a fraction or a value typed past the arrows' bounds used to give no groups
  // under a success toast, and an empty grouping that could be saved.
  test.each([[''], [4.5], [0], [1], [21], [-6], ['abc']])('the group size %j is refused; shown groups stay', (size) => {
    const state = generated()
    const before = state.groups.value
    state.dirty.value = false
    state.settings.groupSize = size
    state.generateGroups()
    expect(toasts.notify).toHaveBeenCalledWith(INVALID_GROUP_SIZE_MESSAGE)
    expect(INVALID_GROUP_SIZE_MESSAGE).toBe('每组人数须为 2 到 20 之间的整数')
    expect(toasts.notifySuccess).not.toHaveBeenCalled()
    expect(state.groups.value).toBe(before)
    expect(state.dirty.value).toBe(false)
  })

  test('the bounds themselves are usable sizes', () => {
    const state = makeState()
    for (const [size, counts] of [
      [2, [2, 2, 2, 2, 2]],
      [20, [10]],
    ] as const) {
      state.settings.groupSize = size
      state.generateGroups()
      expect(state.groups.value!.map((g) => g.length)).toEqual(counts)
    }
    expect(toasts.notify).not.toHaveBeenCalled()
  })

  test('studentById follows the roster as it changes', () => {
    const state = makeState()
    expect(state.studentById.value.get(3)?.name).toBe('学生3')
    students.value = [student(3, { name: '改名' })]
    expect(state.studentById.value.get(3)?.name).toBe('改名')
    expect(state.studentById.value.has(1)).toBe(false)
  })
})

describe('saveGrouping', () => {
  test('saves the grouping form without a name, clears the mark, and names the record in the toast', async () => {
    const state = generated()
    showName = false
    await state.saveGrouping()
    expect(services.records.save).toHaveBeenCalledWith(1, {
      seats: '{"groups":[[1,8,4,6],[3,2,9,10],[5,7]]}',
      rulesSnapshot: '{"layout_mode":"group","groupSize":4,"strategy":"random","remainder":"new_group","showName":false}',
    })
    expect(state.dirty.value).toBe(false)
    expect(toasts.notifySuccess).toHaveBeenCalledWith('已保存记录「2025-03-01 14:05 排座」')

    // Every save makes a new record.
    await state.saveGrouping()
    expect(services.records.save).toHaveBeenCalledTimes(2)
    expect(await services.records.save.mock.results[1]!.value).toMatchObject({ id: 2 })
  })

  test('without groups nothing is saved', async () => {
    await makeState().saveGrouping()
    expect(services.records.save).not.toHaveBeenCalled()
  })

  test("a failed save shows the record store's message and the grouping stays unsaved", async () => {
    services.records.save.mockImplementation(async () => {
      services.records.error = '保存排座记录失败'
      return null
    })
    const state = generated()
    await state.saveGrouping()
    expect(toasts.notifyError).toHaveBeenCalledWith({ message: '保存排座记录失败' })
    expect(toasts.notifySuccess).not.toHaveBeenCalled()
    expect(state.dirty.value).toBe(true)
  })

  test('a second click while the save runs makes no second record; a later click does', async () => {
    const pending = deferred<SeatingRecord>()
    services.records.save.mockReturnValueOnce(pending.promise)
    const state = generated()
    const first = state.saveGrouping()
    await state.saveGrouping()
    expect(services.records.save).toHaveBeenCalledTimes(1)
    pending.resolve(savedRecord(1, { seats: '', rulesSnapshot: '' }))
    await first
    await state.saveGrouping()
    expect(services.records.save).toHaveBeenCalledTimes(2)
  })

  test('groups generated while the save ran stay marked unsaved', async () => {
    const pending = deferred<SeatingRecord>()
    services.records.save.mockReturnValueOnce(pending.promise)
    const state = generated()
    const saving = state.saveGrouping()
    state.settings.groupSize = 5
    state.generateGroups()
    pending.resolve(savedRecord(1, { seats: '', rulesSnapshot: '' }))
    await saving
    expect(state.dirty.value).toBe(true)
  })
})

describe('exportGrouping', () => {
  test('asks for a path, writes the workbook there and offers to open it; the mark is untouched', async () => {
    // A separator in the class's name must not turn the suggested name into a path.
    currentClass = { ...cls, name: '初一/2班' }
    const state = generated()
    await state.exportGrouping()
    expect(services.saveDialog).toHaveBeenCalledWith({
      defaultPath: '初一_2班-分组名单.xlsx',
      filters: [{ name: 'Excel', extensions: ['xlsx'] }],
    })
    expect(services.buildGroupListWorkbook).toHaveBeenCalledWith(state.groups.value, students.value)
    expect(services.writeFile).toHaveBeenCalledWith('/导出/三年级2班-分组名单.xlsx', new Uint8Array([0x50, 0x4b]))
    expect(services.writeFile.mock.calls[0]).toHaveLength(2)
    expect(state.dirty.value).toBe(true)

    const [message, options] = toasts.notifySuccess.mock.calls[0]!
    expect(message).toBe('分组名单已导出')
    expect(options.action.label).toBe('打开')
    expect(services.openExportedFile).not.toHaveBeenCalled()
    options.action.onClick()
    expect(services.openExportedFile).toHaveBeenCalledWith('/导出/三年级2班-分组名单.xlsx')
  })

  test('a cancelled dialog does nothing', async () => {
    services.saveDialog.mockResolvedValue(null)
    await generated().exportGrouping()
    expect(services.buildGroupListWorkbook).not.toHaveBeenCalled()
    expect(services.writeFile).not.toHaveBeenCalled()
    expect(toasts.notifySuccess).not.toHaveBeenCalled()
    expect(toasts.notify).not.toHaveBeenCalled()
  })

  test.each([
    ['the dialog', () => services.saveDialog.mockRejectedValue('dialog refused')],
    ['the building', () => services.buildGroupListWorkbook.mockRejectedValue(new Error('writer failed'))],
    ['the writing', () => services.writeFile.mockRejectedValue('Permission denied')],
  ])('a failure of %s is logged with the class and shown as a plain message', async (_step, fail) => {
    fail()
    await generated().exportGrouping()
    expect(toasts.notify).toHaveBeenCalledWith(EXPORT_FAILED_MESSAGE)
    expect(toasts.notifySuccess).not.toHaveBeenCalled()
    expect(errorLog).toHaveBeenCalledTimes(1)
    const [line, context] = errorLog.mock.calls[0]!
    expect(line).toMatch(/\[error\] 导出分组 Excel 失败$/)
    expect(context).toMatchObject({ classId: 1 })
  })

  test('without the class or without groups nothing happens', async () => {
    await makeState().exportGrouping()
    currentClass = undefined
    await generated().exportGrouping()
    expect(services.saveDialog).not.toHaveBeenCalled()
  })

  test('a second click while the dialog is open asks no second time', async () => {
    const pending = deferred<string | null>()
    services.saveDialog.mockReturnValueOnce(pending.promise)
    const state = generated()
    const first = state.exportGrouping()
    await state.exportGrouping()
    pending.resolve('/a.xlsx')
    await first
    expect(services.saveDialog).toHaveBeenCalledTimes(1)
    expect(services.writeFile).toHaveBeenCalledTimes(1)
    // A failed export frees the button too.
    services.writeFile.mockRejectedValueOnce('disk full')
    await state.exportGrouping()
    await state.exportGrouping()
    expect(services.writeFile).toHaveBeenCalledTimes(3)
  })
})

test('a reopened grouping shows as saved and leaves the settings alone', () => {
  const state = generated()
  const reopened: GroupList = [[2, 99], [5]]
  state.showReopened(reopened)
  expect(state.groups.value).toEqual(reopened)
  expect(state.dirty.value).toBe(false)
  expect(state.settings).toEqual({ groupSize: 4, strategy: 'random', remainder: 'new_group' })
})
