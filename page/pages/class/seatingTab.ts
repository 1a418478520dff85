import { computed, reactive, ref, shallowRef } from 'vue'
import { EXPORT_FILE_SUFFIX } from '../../exchange/exportFileName'
import type { LogContext } from '../../foundation/logger'
import type { SaveDialogOptions } from '../../foundation/ipc'
import type { Result } from '../../foundation/result'
import type { ToastAction } from '../../foundation/notify'
import { shownText } from '../../foundation/shownText'
import type {
  ClassInfo,
  Exclusion,
  ExclusionPair,
  GridSize,
  GroupArea,
  GroupLayoutResult,
  GroupList,
  GroupSeatingOptions,
  PodiumSide,
  RecordPayload,
  RuleConfig,
  Seat,
  SeatAssignment,
  SeatingRecord,
  SeatingReport,
  Student,
  SwapOutcome,
} from '../../foundation/types'
import {
  buildRecordPayload,
  parseRecordSeats,
  readSnapshotShowName,
  type GroupLayoutSettings,
} from './recordForms'
import { capacityMessage, groupSettingsProblem, reportLines } from './seatingText'

export type SeatingLayout = 'grid' | 'group'
export type ClassTab = 'roster' | 'seating' | 'grouping'

/** The members of the seating store that the tab reads and writes. */
export interface SeatingChartStore {
  rules: RuleConfig
  assignments: SeatAssignment[]
  report: SeatingReport | null
  exclusions: ExclusionPair[]
  dirty: boolean
  readonly hasResult: boolean
  generate(classId: number, students: readonly Student[], grid: GridSize): void
  /** Shows a reopened grid record's seats as the class's saved chart. */
  showRecordChart(classId: number, seats: SeatAssignment[]): void
  swap(first: Seat, second: Seat): SwapOutcome
  loadExclusions(classId: number): Promise<void>
}

/** What the tab calls outside itself; the page passes the real ones, tests their stand-ins. */
export interface SeatingServices {
  recordStore: {
    save(classId: number, record: RecordPayload & { name?: string }): Promise<SeatingRecord | null>
    readonly error: string | null
  }
  getRecord(id: number): Promise<Result<SeatingRecord>>
  updateRecord(id: number, payload: RecordPayload): Promise<Result<SeatingRecord>>
  saveRuleConfig(classId: number, config: Omit<RuleConfig, 'classId'>): Promise<Result<RuleConfig>>
  createExclusion(classId: number, aId: number, bId: number): Promise<Result<Exclusion>>
  listExclusions(classId: number): Promise<Result<Exclusion[]>>
  deleteExclusion(id: number): Promise<Result<void>>
  layoutGroupSeating(students: readonly Student[], options: GroupSeatingOptions): GroupLayoutResult
  saveDialog(options: SaveDialogOptions): Promise<string | null>
  writeFile(path: string, bytes: Uint8Array): Promise<void>
  buildGridSeatingWorkbook(
    grid: GridSize,
    assignments: readonly SeatAssignment[],
    students: readonly Student[],
    podiumSide: PodiumSide,
  ): Uint8Array | Promise<Uint8Array>
  buildGroupSeatingWorkbook(
    areas: readonly GroupArea[],
    students: readonly Student[],
    podiumSide: PodiumSide,
  ): Uint8Array | Promise<Uint8Array>
  /** The suggested file name of an export: the class's name followed by the suffix. */
  exportFileName(className: string, suffix: string): string
  openExportedFile(path: string): Promise<void>
  notifySuccess(message: string, options?: { action?: ToastAction }): void
  notify(message: string): void
  notifyError(error: { message: string }): void
  logger: { error(message: string, cause?: unknown, context?: LogContext): void }
}

/** The class page's side of the tab: which class, its roster, and where the page shows a record. */
export interface SeatingTabContext {
  /** The route's class id, read once by the page. */
  classId: number
  currentClass(): ClassInfo | undefined
  students(): readonly Student[]
  store: SeatingChartStore
  setActiveTab(tab: ClassTab): void
  /** Shows a reopened grouping on the grouping tab, marked saved. */
  showGrouping(groups: GroupList): void
}

export function initialGroupSettings(): GroupLayoutSettings {
  return { groupSize: 6, layoutCols: 3, strategy: 'random', remainder: 'new_group' }
}

const EXCEL_FILTERS = [{ name: 'Excel', extensions: ['xlsx'] }]
const EXPORT_FAILED = '导出失败：目标路径不可写或磁盘错误'

/**
 * The seating tab's state and operations. The page creates it once per visit so that the group
 * layout, the open record and the toggles outlive the tab's own component when tabs change.
 * Its fields read and write as plain values (a reactive object).
 */
export function createSeatingTab(ctx: SeatingTabContext, services: SeatingServices) {
  const { store } = ctx
  const seatingLayout = ref<SeatingLayout>('grid')
  const groupSeatingOptions = ref<GroupLayoutSettings>(initialGroupSettings())
  // Replaced, never changed in place: a swap builds new areas, so every reader sees the change.
  const groupAreas = shallowRef<GroupArea[] | null>(null)
  const groupLayoutDirty = ref(false)
  const showName = ref(true)
  const openRecordId = ref<number | null>(null)
  const rulePanelOpen = ref(false)
  const overwriteDialogOpen = ref(false)
  const nameDialogOpen = ref(false)
  const recordName = ref('')

  const hasChart = computed(() => (seatingLayout.value === 'group' ? groupAreas.value !== null : store.hasResult))
  const chartUnsaved = computed(() => (seatingLayout.value === 'group' ? groupLayoutDirty.value : store.dirty))
  const reportText = computed(() => reportLines(store.report, ctx.students()))

  // A second click while a save, an overwrite or an export runs is ignored: one dialog, one record.
  let saving = false
  let exporting = false

  function generateChart(): void {
    if (seatingLayout.value === 'group') return generateGroupLayout()
    const cls = ctx.currentClass()
    if (!cls) return
    store.generate(ctx.classId, ctx.students(), { rows: cls.rowCount, cols: cls.colCount })
    services.notifySuccess('已生成座位表')
  }

  function generateGroupLayout(): void {
    const cls = ctx.currentClass()
    if (!cls) return
    const students = ctx.students()
    if (students.length === 0) return services.notify('名单为空，请先添加学生')
    const { groupSize, layoutCols, strategy, remainder } = groupSeatingOptions.value
    const problem = groupSettingsProblem(groupSize, layoutCols)
    if (problem) return services.notify(problem)
    // No seed: the engine's fixed one gives the same layout for the same roster and settings.
    const result = services.layoutGroupSeating(students, {
      rows: cls.rowCount,
      cols: cls.colCount,
      groupSize: groupSize as number,
      layoutCols: layoutCols as number,
      strategy,
      remainder,
    })
    if (!result.ok) {
      if (result.reason === 'capacity') {
        services.notify(capacityMessage(result.needed, result.available, cls.colCount, layoutCols as number))
      }
      return
    }
    groupAreas.value = result.areas
    groupLayoutDirty.value = true
    services.notifySuccess('已生成小组式座位表')
  }

  function swapGridSeats(first: Seat, second: Seat): void {
    const outcome = store.swap(first, second)
    if (!outcome.ok) return services.notify(outcome.message || '无法交换')
    services.notifySuccess('已交换座位')
  }

  /** Exchanges two area seats' students, across groups too; two empty seats count as a change. */
  function swapGroupSeats(first: Seat, second: Seat): void {
    const areas = groupAreas.value
    if (!areas || (first.row === second.row && first.col === second.col)) return
    // Where areas of a stored record overlap, the grid draws the later one; swap what is drawn.
    const find = (seat: Seat) => {
      for (let a = areas.length - 1; a >= 0; a--) {
        const s = areas[a]!.seats.findIndex((entry) => entry.row === seat.row && entry.col === seat.col)
        if (s >= 0) return { a, s }
      }
      return null
    }
    const x = find(first)
    const y = find(second)
    if (!x || !y) return
    const idX = areas[x.a]!.seats[x.s]!.studentId
    const idY = areas[y.a]!.seats[y.s]!.studentId
    const next = areas.map((area) => ({ ...area, seats: area.seats.slice() }))
    next[x.a]!.seats[x.s] = { ...next[x.a]!.seats[x.s]!, studentId: idY }
    next[y.a]!.seats[y.s] = { ...next[y.a]!.seats[y.s]!, studentId: idX }
    groupAreas.value = next
    groupLayoutDirty.value = true
    services.notifySuccess('已交换座位')
  }

  async function saveRules(config: RuleConfig): Promise<void> {
    // The page's class, not the one the rules were copied from: after a failed load the store may
    // still hold another class's rules, and the drawer's draft copies their classId.
    const rules: RuleConfig = { ...config, classId: ctx.classId, isolatedIds: [...config.isolatedIds] }
    store.rules = rules
    const result = await services.saveRuleConfig(ctx.classId, rules)
    if (!result.ok) return services.notifyError(result.error)
    services.notifySuccess('规则已保存')
    rulePanelOpen.value = false
  }

  async function onAddExclusion(aId: number, bId: number): Promise<void> {
    const result = await services.createExclusion(ctx.classId, aId, bId)
    if (!result.ok) return services.notifyError(result.error)
    await store.loadExclusions(ctx.classId)
  }

  async function onRemoveExclusion(aId: number, bId: number): Promise<void> {
    const stored = await services.listExclusions(ctx.classId)
    if (!stored.ok) return
    const pair = stored.value.find(
      (p) => (p.studentAId === aId && p.studentBId === bId) || (p.studentAId === bId && p.studentBId === aId),
    )
    if (!pair) return
    await services.deleteExclusion(pair.id)
    await store.loadExclusions(ctx.classId)
  }

  function currentPayload(): RecordPayload | null {
    return buildRecordPayload({
      layout: seatingLayout.value,
      assignments: store.assignments,
      groupAreas: groupAreas.value,
      groupSettings: groupSeatingOptions.value,
      rules: store.rules,
      showName: showName.value,
    })
  }

  function openNameDialog(): void {
    recordName.value = ''
    nameDialogOpen.value = true
  }

  function requestSaveRecord(): void {
    if (saving || nameDialogOpen.value || overwriteDialogOpen.value) return
    if (openRecordId.value !== null && chartUnsaved.value) overwriteDialogOpen.value = true
    else openNameDialog()
  }

  function markChartSaved(): void {
    groupLayoutDirty.value = false
    store.dirty = false
  }

  async function saveNamedRecord(): Promise<void> {
    // Acts only from the open dialog: a second click lands after the first one closed it.
    if (saving || !nameDialogOpen.value) return
    const name = recordName.value.trim()
    nameDialogOpen.value = false
    const payload = currentPayload()
    if (!payload) return
    saving = true
    try {
      const record = await services.recordStore.save(ctx.classId, name ? { ...payload, name } : payload)
      if (!record) {
        // The store has logged the failure and kept its message; say it rather than nothing.
        services.notifyError({ message: services.recordStore.error ?? '保存排座记录失败' })
        return
      }
      openRecordId.value = record.id
      markChartSaved()
      services.notifySuccess(`已保存记录「${shownText(record.name)}」`)
    } finally {
      saving = false
    }
  }

  function saveAsNewRecord(): void {
    if (saving || !overwriteDialogOpen.value) return
    overwriteDialogOpen.value = false
    openNameDialog()
  }

  async function overwriteRecord(): Promise<void> {
    if (saving || !overwriteDialogOpen.value) return
    overwriteDialogOpen.value = false
    const id = openRecordId.value
    const payload = currentPayload()
    if (id === null || !payload) return
    saving = true
    try {
      const result = await services.updateRecord(id, payload)
      if (!result.ok) {
        if (result.error.kind !== 'not_found') return services.notifyError(result.error)
        // Deleted meanwhile (on the records page): offer to keep the chart as a new record; the
        // open record stays until that save succeeds.
        services.notify('原记录已不存在，转为另存新记录')
        openNameDialog()
        return
      }
      markChartSaved()
      services.notifySuccess(`已覆盖记录「${shownText(result.value.name)}」`)
    } finally {
      saving = false
    }
  }

  async function exportChart(): Promise<void> {
    const cls = ctx.currentClass()
    if (exporting || !cls) return
    const group = seatingLayout.value === 'group'
    const areas = groupAreas.value
    const assignments = store.assignments
    if (group ? !areas : assignments.length === 0) return
    exporting = true
    try {
      const path = await services.saveDialog({
        defaultPath: services.exportFileName(
          cls.name,
          group ? EXPORT_FILE_SUFFIX.groupSeating : EXPORT_FILE_SUFFIX.gridSeating,
        ),
        filters: EXCEL_FILTERS,
      })
      if (path === null) return
      const students = ctx.students()
      const bytes = group
        ? await services.buildGroupSeatingWorkbook(areas!, students, cls.podiumSide)
        : await services.buildGridSeatingWorkbook(
            { rows: cls.rowCount, cols: cls.colCount },
            assignments,
            students,
            cls.podiumSide,
          )
      await services.writeFile(path, bytes)
      services.notifySuccess(group ? '小组座位表已导出' : '座位表已导出', {
        action: { label: '打开', onClick: () => void services.openExportedFile(path) },
      })
    } catch (cause) {
      services.logger.error(group ? '导出小组座位 Excel 失败' : '导出 Excel 失败', cause, { classId: cls.id })
      services.notify(EXPORT_FAILED)
    } finally {
      exporting = false
    }
  }

  /** The unsaved-chart dialog's "不保存": the group layout and the open record go with the grid chart. */
  function discardChart(): void {
    groupAreas.value = null
    groupLayoutDirty.value = false
    openRecordId.value = null
  }

  /**
   * Opens the record named in the address, once, at the end of the page's mount. A missing or
   * unreadable record changes nothing; a record whose texts do not fit is logged and left unshown.
   */
  async function reopenRecord(query: unknown): Promise<void> {
    const id = recordIdFromQuery(query)
    if (id === null) return
    const loaded = await services.getRecord(id)
    if (!loaded.ok) return
    const record = loaded.value
    openRecordId.value = id
    const seats = parseRecordSeats(record.seats)
    if (!seats.ok) {
      services.logger.error('解析历史排座记录失败', seats.cause, { recordId: id })
      return
    }
    const parsed = seats.value
    if (parsed.kind === 'grouping') {
      ctx.showGrouping(parsed.groups)
    } else if (parsed.kind === 'group') {
      groupAreas.value = parsed.areas
      groupLayoutDirty.value = false
      seatingLayout.value = 'group'
      ctx.setActiveTab('seating')
    } else {
      store.showRecordChart(ctx.classId, parsed.assignments)
      seatingLayout.value = 'grid'
      ctx.setActiveTab('seating')
    }
    const shown = readSnapshotShowName(record.rulesSnapshot)
    if (!shown.ok) {
      services.logger.error('解析记录规则快照失败', shown.cause, { recordId: id })
      return
    }
    showName.value = shown.value
  }

  return reactive({
    seatingLayout,
    groupSeatingOptions,
    groupAreas,
    groupLayoutDirty,
    showName,
    openRecordId,
    rulePanelOpen,
    overwriteDialogOpen,
    nameDialogOpen,
    recordName,
    hasChart,
    chartUnsaved,
    reportText,
    generateChart,
    generateGroupLayout,
    swapGridSeats,
    swapGroupSeats,
    saveRules,
    onAddExclusion,
    onRemoveExclusion,
    requestSaveRecord,
    saveNamedRecord,
    saveAsNewRecord,
    overwriteRecord,
    markChartSaved,
    exportChart,
    discardChart,
    reopenRecord,
  })
}

export type SeatingTab = ReturnType<typeof createSeatingTab>

/** The record id of the address's query value; null for a missing, non-numeric or zero value. */
export function recordIdFromQuery(query: unknown): number | null {
  const text = Array.isArray(query) ? query[0] : query
  if (typeof text !== 'string' || text.trim() === '') return null
  const id = Number(text)
  return Number.isInteger(id) && id > 0 ? id : null
}
