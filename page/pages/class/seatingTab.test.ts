import { beforeEach, describe, expect, test, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { layoutGroupSeating } from '../../engine/grouping'
import { useSeatingStore } from '../../engine/seatingStore'
import { errResult, notFoundError, dbError, okResult, validationError } from '../../foundation/result'
import type { ClassInfo, Exclusion, SeatingRecord, Student } from '../../foundation/types'
import { createSeatingTab, recordIdFromQuery, type SeatingServices, type SeatingTabContext } from './seatingTab'
import { makeClass, makeStudent } from '../../foundation/testing/fixtures'

function student(id: number, over: Partial<Student> = {}): Student {
  const gender = id % 2 ? 'male' : 'female'
  return makeStudent(id, { studentNo: String(id).padStart(3, '0'), name: `生${id}`, gender, heightCm: 150 + id, ...over })
}

function classInfo(over: Partial<ClassInfo> = {}): ClassInfo {
  return makeClass(1, { name: '一班', rowCount: 2, colCount: 3, layoutMode: 'group', podiumSide: 'left', ...over })
}

function record(id: number, seats: string, rulesSnapshot = '{"showName":true}', name = `记录${id}`): SeatingRecord {
  return { id, classId: 1, name, seats, rulesSnapshot, createdAt: '2025-03-01T06:05:09.123Z' }
}

const range = (n: number) => Array.from({ length: n }, (_, i) => i + 1)

let cls: ClassInfo | undefined
let roster: Student[]
let store: ReturnType<typeof useSeatingStore>
let services: SeatingServices
let ctx: SeatingTabContext
let tab: ReturnType<typeof createSeatingTab>
const fake = {
  recordError: null as string | null,
  notifySuccess: vi.fn(),
  notify: vi.fn(),
  notifyError: vi.fn(),
  logError: vi.fn(),
}

beforeEach(() => {
  setActivePinia(createPinia())
  store = useSeatingStore()
  store.loadExclusions = vi.fn(async () => {})
  cls = classInfo()
  roster = range(4).map((id) => student(id))
  fake.recordError = null
  for (const f of [fake.notifySuccess, fake.notify, fake.notifyError, fake.logError]) f.mockReset()
  services = {
    recordStore: {
      save: vi.fn(async (_classId: number, r: { name?: string }) => record(100, '[]', '{}', r.name ?? '2025-03-01 14:05 排座')),
      get error() {
        return fake.recordError
      },
    },
    getRecord: vi.fn(async (id: number) => errResult<SeatingRecord>(notFoundError(`排座记录不存在 ${id}`))),
    updateRecord: vi.fn(async (id: number) => okResult(record(id, '[]', '{}', '原记录'))),
    saveRuleConfig: vi.fn(async (classId: number, config) => okResult({ ...config, classId })),
    createExclusion: vi.fn(async (classId: number, a: number, b: number) =>
      okResult<Exclusion>({ id: 9, classId, studentAId: Math.min(a, b), studentBId: Math.max(a, b) }),
    ),
    listExclusions: vi.fn(async () => okResult<Exclusion[]>([])),
    deleteExclusion: vi.fn(async () => okResult()),
    layoutGroupSeating: vi.fn(layoutGroupSeating),
    saveDialog: vi.fn(async () => '/tmp/out.xlsx'),
    writeFile: vi.fn(async () => {}),
    buildGridSeatingWorkbook: vi.fn(() => new Uint8Array([1])),
    buildGroupSeatingWorkbook: vi.fn(async () => new Uint8Array([2])),
    exportFileName: (name: string, suffix: string) => `${name}${suffix}`,
    openExportedFile: vi.fn(async () => {}),
    notifySuccess: fake.notifySuccess,
    notify: fake.notify,
    notifyError: fake.notifyError,
    logger: { error: fake.logError },
  }
  ctx = {
    classId: 1,
    currentClass: () => cls,
    students: () => roster,
    store,
    setActiveTab: vi.fn(),
    showGrouping: vi.fn(),
  }
  tab = createSeatingTab(ctx, services)
})

const messages = (f: typeof fake.notify) => f.mock.calls.map((call) => call[0])
const seatsOf = () => tab.groupAreas!.flatMap((a) => a.seats.map((s) => [a.group, s.row, s.col, s.studentId]))

describe('generating', () => {
  test('the grid chart uses the class grid and the store, and nothing happens without a class', () => {
    cls = undefined
    tab.generateChart()
    expect(store.hasResult).toBe(false)
    expect(fake.notifySuccess).not.toHaveBeenCalled()

    cls = classInfo()
    tab.generateChart()
    expect(store.assignments.map((a) => a.studentId).sort()).toEqual([1, 2, 3, 4])
    expect(store.assignments.every((a) => a.seat.row <= 2 && a.seat.col <= 3)).toBe(true)
    expect(store.dirty).toBe(true)
    expect(store.chartClassId).toBe(1)
    expect(tab.hasChart).toBe(true)
    expect(messages(fake.notifySuccess)).toEqual(['已生成座位表'])
    // The toggle starts at the grid layout, whatever the class's own layout mode says.
    expect(tab.seatingLayout).toBe('grid')
  })

  test('an empty roster gives an empty, unsaved grid chart and still the toast', () => {
    roster = []
    tab.generateChart()
    expect(tab.hasChart).toBe(false)
    expect(tab.chartUnsaved).toBe(true)
    expect(messages(fake.notifySuccess)).toEqual(['已生成座位表'])
  })

  test('the group layout is the same for the same input, and marks itself unsaved', () => {
    cls = classInfo({ rowCount: 7, colCount: 8 })
    roster = range(36).map((id) => student(id))
    tab.seatingLayout = 'group'
    tab.generateChart()
    const first = seatsOf()
    expect(tab.groupAreas!.map((a) => [a.bounds.topRow, a.bounds.leftCol])).toEqual([
      [0, 0], [0, 3], [0, 6], [3, 0], [3, 3], [3, 6],
    ])
    expect(tab.groupLayoutDirty).toBe(true)
    tab.generateChart()
    expect(seatsOf()).toEqual(first)
    expect(messages(fake.notifySuccess)).toEqual(['已生成小组式座位表', '已生成小组式座位表'])
    // The grid chart is another chart: the group layout leaves the store alone.
    expect(store.hasResult).toBe(false)
  })

  test.each([
    [7, 8, 42, 3, '座位区域不足：需要 9 行，当前仅 7 行'],
    [7, 4, 10, 3, '座位区域不足：需要 5 列，当前仅 4 列'],
    [2, 4, 10, 3, '座位区域不足：需要 5 列，当前仅 4 列'],
  ])('%i×%i with %i students and %i per band does not fit: %s', (rows, cols, count, layoutCols, message) => {
    cls = classInfo({ rowCount: rows, colCount: cols })
    roster = range(count).map((id) => student(id))
    tab.seatingLayout = 'group'
    tab.groupSeatingOptions.layoutCols = layoutCols
    tab.generateGroupLayout()
    expect(messages(fake.notify)).toEqual([message])
    expect(tab.groupAreas).toBeNull()
    expect(tab.groupLayoutDirty).toBe(false)
  })

  test('7×11 holds the 42 students that 7×8 cannot', () => {
    cls = classInfo({ rowCount: 7, colCount: 11 })
    roster = range(42).map((id) => student(id))
    tab.generateGroupLayout()
    expect(tab.groupAreas).toHaveLength(7)
    expect(tab.groupAreas![0]!.bounds).toEqual({ topRow: 0, leftCol: 0, width: 3, height: 2 })
  })

  test.each([
    ['', 3, '每组人数须为 2 到 20 之间的整数'],
    [4.5, 3, '每组人数须为 2 到 20 之间的整数'],
    [1, 3, '每组人数须为 2 到 20 之间的整数'],
    [21, 3, '每组人数须为 2 到 20 之间的整数'],
    [6, '', '每排小组数须为 1 到 6 之间的整数'],
    [6, 0, '每排小组数须为 1 到 6 之间的整数'],
    [6, 7, '每排小组数须为 1 到 6 之间的整数'],
    [6, 1.5, '每排小组数须为 1 到 6 之间的整数'],
  ])('group size %o with %o per band is refused and the layout kept', (groupSize, layoutCols, message) => {
    cls = classInfo({ rowCount: 7, colCount: 8 })
    tab.generateGroupLayout()
    const kept = tab.groupAreas
    expect(kept).not.toBeNull()
    tab.groupLayoutDirty = false
    tab.groupSeatingOptions = { ...tab.groupSeatingOptions, groupSize, layoutCols }
    expect(() => tab.generateGroupLayout()).not.toThrow()
    expect(messages(fake.notify)).toEqual([message])
    expect(tab.groupAreas).toBe(kept)
    expect(tab.groupLayoutDirty).toBe(false)
    expect(services.layoutGroupSeating).toHaveBeenCalledTimes(1)
  })

  test('an empty roster is refused in the group layout', () => {
    roster = []
    tab.generateGroupLayout()
    expect(messages(fake.notify)).toEqual(['名单为空，请先添加学生'])
    expect(services.layoutGroupSeating).not.toHaveBeenCalled()
  })
})

describe('swapping', () => {
  test('the grid store refuses two empty seats and changes nothing; a move marks the chart unsaved', () => {
    store.assignments = [{ seat: { row: 1, col: 1 }, studentId: 1 }]
    store.dirty = false
    tab.swapGridSeats({ row: 2, col: 2 }, { row: 2, col: 3 })
    expect(messages(fake.notify)).toEqual(['无法交换两个空位'])
    expect(store.dirty).toBe(false)
    tab.swapGridSeats({ row: 1, col: 1 }, { row: 2, col: 3 })
    expect(store.assignments).toEqual([{ seat: { row: 2, col: 3 }, studentId: 1 }])
    expect(store.dirty).toBe(true)
    expect(messages(fake.notifySuccess)).toEqual(['已交换座位'])
  })

  test('a group swap moves a student into another group; two empty seats swap too', () => {
    cls = classInfo({ rowCount: 2, colCount: 5 })
    roster = range(5).map((id) => student(id))
    tab.groupSeatingOptions = { ...tab.groupSeatingOptions, groupSize: 3, layoutCols: 2 }
    tab.generateGroupLayout()
    tab.groupLayoutDirty = false
    const before = tab.groupAreas!
    const [a, b] = before
    // Group 1 is full (2×2 seats hold 3 students, one empty); group 2 has two students and two empty seats.
    const emptyA = a!.seats.find((s) => s.studentId === null)!
    const memberB = b!.seats.find((s) => s.studentId !== null)!
    tab.swapGroupSeats({ row: memberB.row, col: memberB.col }, { row: emptyA.row, col: emptyA.col })
    expect(tab.groupAreas).not.toBe(before)
    expect(tab.groupAreas![0]!.seats.find((s) => s.row === emptyA.row && s.col === emptyA.col)!.studentId).toBe(
      memberB.studentId,
    )
    expect(tab.groupAreas![1]!.seats.filter((s) => s.studentId !== null)).toHaveLength(1)
    expect(tab.groupAreas![0]!.group).toBe(1)
    expect(tab.groupLayoutDirty).toBe(true)

    tab.groupLayoutDirty = false
    const empties = tab.groupAreas![1]!.seats.filter((s) => s.studentId === null)
    tab.swapGroupSeats(empties[0]!, empties[1]!)
    expect(tab.groupLayoutDirty).toBe(true)
    expect(messages(fake.notifySuccess).slice(-2)).toEqual(['已交换座位', '已交换座位'])
  })

  test('a gap or a missing layout does nothing', () => {
    tab.swapGroupSeats({ row: 0, col: 0 }, { row: 0, col: 1 })
    cls = classInfo({ rowCount: 2, colCount: 5 })
    tab.groupSeatingOptions.layoutCols = 2
    tab.generateGroupLayout()
    tab.groupLayoutDirty = false
    tab.swapGroupSeats({ row: 0, col: 0 }, { row: 0, col: 2 }) // column 2 separates the areas
    expect(tab.groupLayoutDirty).toBe(false)
    expect(messages(fake.notifySuccess)).toEqual(['已生成小组式座位表'])
  })
})

describe('saving a record', () => {
  beforeEach(() => {
    store.assignments = [
      { seat: { row: 1, col: 1 }, studentId: 2 },
      { seat: { row: 1, col: 2 }, studentId: 1 },
    ]
    store.dirty = true
  })

  test('a blank name saves without a name; the record becomes the open one and both flags clear', async () => {
    tab.groupLayoutDirty = true
    tab.showName = false
    tab.requestSaveRecord()
    expect(tab.nameDialogOpen).toBe(true)
    tab.recordName = '   '
    await tab.saveNamedRecord()
    expect(services.recordStore.save).toHaveBeenCalledWith(1, {
      seats: '[{"row":1,"col":1,"student_id":2},{"row":1,"col":2,"student_id":1}]',
      rulesSnapshot:
        '{"classId":0,"sortRule":"height_asc","focusFrontEnabled":true,"genderAlternate":true,"isolatedIds":[],"showName":false}',
    })
    expect(tab.nameDialogOpen).toBe(false)
    expect(tab.openRecordId).toBe(100)
    expect([store.dirty, tab.groupLayoutDirty]).toEqual([false, false])
    expect(messages(fake.notifySuccess)).toEqual(['已保存记录「2025-03-01 14:05 排座」'])
  })

  test('a typed name is trimmed; a double click on 保存 makes one record', async () => {
    tab.requestSaveRecord()
    tab.recordName = '  期中后调整 '
    await Promise.all([tab.saveNamedRecord(), tab.saveNamedRecord()])
    expect(services.recordStore.save).toHaveBeenCalledTimes(1)
    expect(vi.mocked(services.recordStore.save).mock.calls[0]![1].name).toBe('期中后调整')
  })

  test('a failed save shows the store message and keeps the chart unsaved and the open record', async () => {
    tab.openRecordId = null
    vi.mocked(services.recordStore.save).mockImplementation(async () => {
      fake.recordError = '保存排座记录失败'
      return null
    })
    tab.requestSaveRecord()
    await tab.saveNamedRecord()
    expect(fake.notifyError).toHaveBeenCalledWith({ message: '保存排座记录失败' })
    expect(store.dirty).toBe(true)
    expect(tab.openRecordId).toBeNull()
  })

  test('an open record is offered for overwriting only while the chart is unsaved', async () => {
    tab.openRecordId = 7
    store.dirty = false
    tab.requestSaveRecord()
    expect([tab.nameDialogOpen, tab.overwriteDialogOpen]).toEqual([true, false])
    tab.nameDialogOpen = false

    store.dirty = true
    tab.requestSaveRecord()
    tab.requestSaveRecord()
    expect([tab.nameDialogOpen, tab.overwriteDialogOpen]).toEqual([false, true])
    await Promise.all([tab.overwriteRecord(), tab.overwriteRecord()])
    expect(services.updateRecord).toHaveBeenCalledTimes(1)
    expect(vi.mocked(services.updateRecord).mock.calls[0]![0]).toBe(7)
    expect(tab.overwriteDialogOpen).toBe(false)
    expect(store.dirty).toBe(false)
    expect(tab.openRecordId).toBe(7)
    expect(messages(fake.notifySuccess)).toEqual(['已覆盖记录「原记录」'])
  })

  test('"另存为新记录" opens the name dialog emptied', () => {
    tab.openRecordId = 7
    tab.recordName = '旧名'
    tab.requestSaveRecord()
    tab.saveAsNewRecord()
    tab.saveAsNewRecord()
    expect([tab.overwriteDialogOpen, tab.nameDialogOpen, tab.recordName]).toEqual([false, true, ''])
  })

  test('a vanished record turns the overwrite into a save as new, which then becomes the open record', async () => {
    tab.openRecordId = 7
    vi.mocked(services.updateRecord).mockResolvedValue(errResult(notFoundError('排座记录不存在')))
    tab.requestSaveRecord()
    await tab.overwriteRecord()
    expect(messages(fake.notify)).toEqual(['原记录已不存在，转为另存新记录'])
    expect(tab.nameDialogOpen).toBe(true)
    expect(tab.openRecordId).toBe(7)
    expect(store.dirty).toBe(true)
    await tab.saveNamedRecord()
    expect(tab.openRecordId).toBe(100)
    expect(store.dirty).toBe(false)
  })

  test('another overwrite failure shows its message and keeps the chart unsaved', async () => {
    tab.openRecordId = 7
    vi.mocked(services.updateRecord).mockResolvedValue(errResult(dbError('更新排座记录失败')))
    tab.requestSaveRecord()
    await tab.overwriteRecord()
    expect(fake.notifyError).toHaveBeenCalledWith({ kind: 'db', message: '更新排座记录失败' })
    expect(tab.nameDialogOpen).toBe(false)
    expect(store.dirty).toBe(true)
  })

  test('a group layout is saved in its own form, whatever the grid chart holds', async () => {
    cls = classInfo({ rowCount: 1, colCount: 2 })
    roster = [student(1)]
    tab.seatingLayout = 'group'
    tab.groupSeatingOptions = { groupSize: 2, layoutCols: 1, strategy: 'random', remainder: 'new_group' }
    tab.generateGroupLayout()
    tab.requestSaveRecord()
    await tab.saveNamedRecord()
    expect(vi.mocked(services.recordStore.save).mock.calls[0]![1].seats).toBe(
      '{"layout":"group","areas":[{"group":1,"bounds":{"topRow":0,"leftCol":0,"width":2,"height":1},' +
        '"seats":[{"row":0,"col":0,"studentId":1},{"row":0,"col":1,"studentId":null}]}]}',
    )
    expect(tab.groupLayoutDirty).toBe(false)
  })
})

describe('exporting', () => {
  beforeEach(() => {
    store.assignments = [{ seat: { row: 1, col: 1 }, studentId: 2 }]
    store.dirty = true
  })

  test('the grid chart goes to the chosen path; the toast opens it; nothing else changes', async () => {
    await tab.exportChart()
    expect(services.saveDialog).toHaveBeenCalledWith({
      defaultPath: '一班-座位表.xlsx',
      filters: [{ name: 'Excel', extensions: ['xlsx'] }],
    })
    expect(services.buildGridSeatingWorkbook).toHaveBeenCalledWith({ rows: 2, cols: 3 }, store.assignments, roster, 'left')
    expect(services.writeFile).toHaveBeenCalledWith('/tmp/out.xlsx', new Uint8Array([1]))
    const [message, options] = fake.notifySuccess.mock.calls[0]!
    expect(message).toBe('座位表已导出')
    expect(options.action.label).toBe('打开')
    options.action.onClick()
    expect(services.openExportedFile).toHaveBeenCalledWith('/tmp/out.xlsx')
    expect(store.dirty).toBe(true)
  })

  test('the group layout has its own name and builder', async () => {
    cls = classInfo({ rowCount: 7, colCount: 8 })
    tab.seatingLayout = 'group'
    await tab.exportChart()
    expect(services.saveDialog).not.toHaveBeenCalled()
    tab.generateGroupLayout()
    await tab.exportChart()
    expect(vi.mocked(services.saveDialog).mock.calls[0]![0].defaultPath).toBe('一班-小组座位表.xlsx')
    expect(services.buildGroupSeatingWorkbook).toHaveBeenCalledWith(tab.groupAreas, roster, 'left')
    expect(fake.notifySuccess.mock.calls.at(-1)![0]).toBe('小组座位表已导出')
  })

  test('a cancelled dialog does nothing; a double click opens one dialog', async () => {
    vi.mocked(services.saveDialog).mockResolvedValue(null)
    await Promise.all([tab.exportChart(), tab.exportChart()])
    expect(services.saveDialog).toHaveBeenCalledTimes(1)
    expect(services.buildGridSeatingWorkbook).not.toHaveBeenCalled()
    expect(fake.notifySuccess).not.toHaveBeenCalled()
    expect(fake.notify).not.toHaveBeenCalled()
  })

  test.each([
    ['the dialog', 'grid'],
    ['the building', 'grid'],
    ['the writing', 'grid'],
    ['the writing', 'group'],
  ])('a failure of %s in the %s layout is logged with the class and told plainly', async (step, layout) => {
    if (layout === 'group') {
      cls = classInfo({ rowCount: 7, colCount: 8 })
      tab.seatingLayout = 'group'
      tab.generateGroupLayout()
    }
    const cause = 'Permission denied'
    if (step === 'the dialog') vi.mocked(services.saveDialog).mockRejectedValue(cause)
    if (step === 'the building') vi.mocked(services.buildGridSeatingWorkbook).mockImplementation(() => {
      throw new Error(cause)
    })
    if (step === 'the writing') vi.mocked(services.writeFile).mockRejectedValue(cause)
    await tab.exportChart()
    expect(fake.logError).toHaveBeenCalledWith(
      layout === 'group' ? '导出小组座位 Excel 失败' : '导出 Excel 失败',
      step === 'the building' ? expect.any(Error) : cause,
      { classId: 1 },
    )
    expect(messages(fake.notify)).toEqual(['导出失败：目标路径不可写或磁盘错误'])
    expect(fake.notifySuccess.mock.calls.filter((c) => String(c[0]).includes('导出'))).toEqual([])
    // The guard is released: the next click exports again.
    vi.mocked(services.saveDialog).mockResolvedValue(null)
    await tab.exportChart()
    expect(services.saveDialog).toHaveBeenCalledTimes(2)
  })
})

describe('the rule drawer host', () => {
  test('saved rules carry the page class id even when the store held another class', async () => {
    store.rules = { classId: 99, sortRule: 'height_asc', focusFrontEnabled: true, genderAlternate: true, isolatedIds: [] }
    tab.rulePanelOpen = true
    const draft = { ...store.rules, sortRule: 'random' as const, isolatedIds: [3] }
    await tab.saveRules(draft)
    expect(services.saveRuleConfig).toHaveBeenCalledWith(1, expect.objectContaining({ sortRule: 'random', isolatedIds: [3] }))
    expect(store.rules.classId).toBe(1)
    expect(store.rules.isolatedIds).not.toBe(draft.isolatedIds)
    expect(messages(fake.notifySuccess)).toEqual(['规则已保存'])
    expect(tab.rulePanelOpen).toBe(false)
  })

  test('a failed rule save keeps the new rules in the store and the drawer open', async () => {
    vi.mocked(services.saveRuleConfig).mockResolvedValue(errResult(dbError('保存规则配置失败')))
    tab.rulePanelOpen = true
    await tab.saveRules({ ...store.rules, sortRule: 'score_desc' })
    expect(store.rules.sortRule).toBe('score_desc')
    expect(fake.notifyError).toHaveBeenCalledWith({ kind: 'db', message: '保存规则配置失败' })
    expect(tab.rulePanelOpen).toBe(true)
  })

  test('a stored pair reloads the pairs; a refused one shows its message and does not', async () => {
    await tab.onAddExclusion(3, 1)
    expect(services.createExclusion).toHaveBeenCalledWith(1, 3, 1)
    expect(store.loadExclusions).toHaveBeenCalledWith(1)
    vi.mocked(services.createExclusion).mockResolvedValue(errResult(validationError('不能将同一学生设为打散对')))
    await tab.onAddExclusion(2, 2)
    expect(fake.notifyError).toHaveBeenCalledWith(expect.objectContaining({ message: '不能将同一学生设为打散对' }))
    expect(store.loadExclusions).toHaveBeenCalledTimes(1)
    expect(fake.notifySuccess).not.toHaveBeenCalled()
  })

  test('removing finds the stored pair in either order; an unreadable list stops quietly', async () => {
    vi.mocked(services.listExclusions).mockResolvedValue(
      okResult([
        { id: 4, classId: 1, studentAId: 1, studentBId: 2 },
        { id: 5, classId: 1, studentAId: 2, studentBId: 3 },
      ]),
    )
    await tab.onRemoveExclusion(3, 2)
    expect(services.deleteExclusion).toHaveBeenCalledWith(5)
    expect(store.loadExclusions).toHaveBeenCalledTimes(1)
    await tab.onRemoveExclusion(1, 3)
    vi.mocked(services.listExclusions).mockResolvedValue(errResult(dbError('查询打散规则失败')))
    await tab.onRemoveExclusion(1, 2)
    expect(services.deleteExclusion).toHaveBeenCalledTimes(1)
    expect(store.loadExclusions).toHaveBeenCalledTimes(1)
    expect([fake.notify, fake.notifyError, fake.notifySuccess].every((f) => f.mock.calls.length === 0)).toBe(true)
  })
})

describe('reopening a record', () => {
  test.each([
    [undefined, null],
    ['', null],
    ['0', null],
    ['abc', null],
    ['-3', null],
    ['2.5', null],
    ['12', 12],
    [['8', '9'], 8],
  ])('the address value %o names record %o', (query, id) => {
    expect(recordIdFromQuery(query)).toBe(id)
  })

  test('nothing happens without an id or when the record cannot be read', async () => {
    await tab.reopenRecord('0')
    expect(services.getRecord).not.toHaveBeenCalled()
    await tab.reopenRecord('5')
    expect(services.getRecord).toHaveBeenCalledWith(5)
    expect(tab.openRecordId).toBeNull()
    expect(ctx.setActiveTab).not.toHaveBeenCalled()
  })

  test('a grid record fills the store in its order, saved, on the seating tab; names follow the snapshot', async () => {
    store.report = { unsatisfiedExclusions: [], focusFrontViolatedIds: [], overflowStudentIds: [9], isolationViolatedIds: [] }
    tab.groupAreas = []
    const seats = '[{"row":2,"col":1,"student_id":4},{"row":1,"col":1,"student_id":3}]'
    vi.mocked(services.getRecord).mockResolvedValue(okResult(record(5, seats, '{"classId":1,"showName":false}')))
    await tab.reopenRecord('5')
    expect(store.assignments).toEqual([
      { seat: { row: 2, col: 1 }, studentId: 4 },
      { seat: { row: 1, col: 1 }, studentId: 3 },
    ])
    expect([store.dirty, tab.seatingLayout, tab.openRecordId, tab.showName]).toEqual([false, 'grid', 5, false])
    expect(store.chartClassId).toBe(1)
    expect(ctx.setActiveTab).toHaveBeenCalledWith('seating')
    // What a reopen leaves alone: the report of the last generation and the other layout's chart.
    expect(store.report.overflowStudentIds).toEqual([9])
    expect(tab.groupAreas).toEqual([])
  })

  test('a group layout reopens in the group layout with its areas and default settings', async () => {
    const payloadAreas =
      '{"layout":"group","areas":[{"group":1,"bounds":{"topRow":0,"leftCol":0,"width":1,"height":1},' +
      '"seats":[{"row":0,"col":0,"studentId":null}]}]}'
    vi.mocked(services.getRecord).mockResolvedValue(okResult(record(6, payloadAreas, '{"group":{"groupSize":4}}')))
    await tab.reopenRecord('6')
    expect(tab.groupAreas).toEqual([
      { group: 1, bounds: { topRow: 0, leftCol: 0, width: 1, height: 1 }, seats: [{ row: 0, col: 0, studentId: null }] },
    ])
    expect([tab.seatingLayout, tab.groupLayoutDirty, tab.showName]).toEqual(['group', false, true])
    expect(tab.groupSeatingOptions.groupSize).toBe(6)
    expect(store.hasResult).toBe(false)
    expect(ctx.setActiveTab).toHaveBeenCalledWith('seating')
  })

  test('a grouping goes to the grouping tab', async () => {
    vi.mocked(services.getRecord).mockResolvedValue(okResult(record(7, '{"groups":[[2,1],[3]]}')))
    await tab.reopenRecord('7')
    expect(ctx.showGrouping).toHaveBeenCalledWith([[2, 1], [3]])
    expect(ctx.setActiveTab).not.toHaveBeenCalled()
    expect(tab.openRecordId).toBe(7)
  })

  test('malformed seats are logged with the record id; the record stays open, nothing is shown', async () => {
    tab.showName = false
    vi.mocked(services.getRecord).mockResolvedValue(okResult(record(8, '[{"row":1,"col":1}]', '{"showName":true}')))
    await tab.reopenRecord('8')
    expect(fake.logError).toHaveBeenCalledWith('解析历史排座记录失败', expect.any(Error), { recordId: 8 })
    expect(tab.openRecordId).toBe(8)
    expect(ctx.setActiveTab).not.toHaveBeenCalled()
    expect(store.hasResult).toBe(false)
    // The snapshot is not read after a failed seats text.
    expect(tab.showName).toBe(false)
  })

  test('a malformed snapshot is logged; the chart shows and the names toggle keeps its value', async () => {
    tab.showName = false
    vi.mocked(services.getRecord).mockResolvedValue(okResult(record(9, '[{"row":1,"col":1,"student_id":2}]', 'not json')))
    await tab.reopenRecord('9')
    expect(fake.logError).toHaveBeenCalledWith('解析记录规则快照失败', expect.any(SyntaxError), { recordId: 9 })
    expect(store.assignments).toHaveLength(1)
    expect(tab.showName).toBe(false)
  })
})

describe('discarding', () => {
  test('drops the group layout and the open record', () => {
    cls = classInfo({ rowCount: 7, colCount: 8 })
    tab.generateGroupLayout()
    expect(tab.groupAreas).not.toBeNull()
    tab.openRecordId = 3
    tab.discardChart()
    expect([tab.groupAreas, tab.groupLayoutDirty, tab.openRecordId]).toEqual([null, false, null])
  })
})
