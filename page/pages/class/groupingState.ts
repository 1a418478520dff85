import { computed, reactive, ref, shallowRef, type ComputedRef, type Ref } from 'vue'
import { formGroups } from '../../engine/grouping'
import { EXPORT_FILE_SUFFIX, exportFileName } from '../../exchange/exportFileName'
import type { SaveDialogOptions } from '../../foundation/ipc'
import { logger } from '../../foundation/logger'
import { notify, notifyError, notifySuccess } from '../../foundation/notify'
import { shownText } from '../../foundation/shownText'
import type { ClassInfo, GroupList, RecordPayload, SeatingRecord, Student } from '../../foundation/types'
import { groupingRecordSeatsText, groupingRulesSnapshotText, type GroupingSettings } from './recordForms'
import { INVALID_GROUP_SIZE_MESSAGE, isUsableGroupSize } from './seatingText'

export const EMPTY_ROSTER_MESSAGE = '名单为空，请先添加学生'
export const EXPORT_FAILED_MESSAGE = '导出失败：目标路径不可写或磁盘错误'

export function initialGroupingSettings(): GroupingSettings {
  return { groupSize: 6, strategy: 'random', remainder: 'new_group' }
}

/** What the grouping reads of the class page it belongs to. */
export interface GroupingPage {
  classId: number
  /** The class as the class list holds it; undefined while the list lacks it. */
  currentClass: () => ClassInfo | undefined
  /** The roster of the student store, ordered by student number. */
  roster: () => readonly Student[]
  /** The seating tab's names toggle, stored with every record. */
  showName: () => boolean
}

/** The grouping's ways out of the page: the record store and the workbook export. */
export interface GroupingServices {
  records: {
    save(classId: number, payload: RecordPayload): Promise<SeatingRecord | null>
    /** The message of the store's last failure. */
    readonly error: string | null
  }
  saveDialog(options: SaveDialogOptions): Promise<string | null>
  writeFile(path: string, bytes: Uint8Array): Promise<void>
  buildGroupListWorkbook(groups: GroupList, students: readonly Student[]): Uint8Array | Promise<Uint8Array>
  openExportedFile(path: string): Promise<void>
}

export interface GroupingState {
  settings: GroupingSettings
  groups: Ref<GroupList | null>
  dirty: Ref<boolean>
  studentById: ComputedRef<ReadonlyMap<number, Student>>
  generateGroups(): void
  saveGrouping(): Promise<void>
  exportGrouping(): Promise<void>
  /** Shows the groups of a reopened record as saved. */
  showReopened(groups: GroupList): void
}

/**
 * The grouping tab's state and operations. The class page creates it once, so the groups outlive a
 * change of tab and end with the page.
 */
export function createGroupingState(page: GroupingPage, services: GroupingServices): GroupingState {
  const settings = reactive(initialGroupingSettings())
  const groups = shallowRef<GroupList | null>(null)
  const dirty = ref(false)
  const studentById = computed(() => new Map(page.roster().map((student) => [student.id, student])))

  function generateGroups(): void {
    const students = page.roster()
    if (students.length === 0) {
      notify(EMPTY_ROSTER_MESSAGE)
      return
    }
    if (!isUsableGroupSize(settings.groupSize)) {
      notify(INVALID_GROUP_SIZE_MESSAGE)
      return
    }
    // No seed: the engine's fixed one makes the same roster and settings give the same groups.
    groups.value = formGroups(students, {
      groupSize: settings.groupSize,
      strategy: settings.strategy,
      remainder: settings.remainder,
    })
    dirty.value = true
    notifySuccess('已生成分组')
  }

  // A second click on 保存记录 or 导出 Excel while the first one's work runs is ignored.
  let saving = false
  let exporting = false

  async function saveGrouping(): Promise<void> {
    const current = groups.value
    if (!current || saving) return
    saving = true
    try {
      const payload = {
        seats: groupingRecordSeatsText(current),
        rulesSnapshot: groupingRulesSnapshotText(settings, page.showName()),
      }
      const record = await services.records.save(page.classId, payload)
      if (!record) {
        // The store has logged the failure and kept its message; the grouping stays unsaved.
        notifyError({ message: services.records.error ?? '保存排座记录失败' })
        return
      }
      // Groups generated while the save ran are not the saved ones.
      if (groups.value === current) dirty.value = false
      notifySuccess(`已保存记录「${shownText(record.name)}」`)
    } finally {
      saving = false
    }
  }

  async function exportGrouping(): Promise<void> {
    const cls = page.currentClass()
    const current = groups.value
    if (!cls || !current || exporting) return
    exporting = true
    try {
      const path = await services.saveDialog({
        defaultPath: exportFileName(cls.name, EXPORT_FILE_SUFFIX.groupList),
        filters: [{ name: 'Excel', extensions: ['xlsx'] }],
      })
      if (path === null) return
      const bytes = await services.buildGroupListWorkbook(current, page.roster())
      await services.writeFile(path, bytes)
      notifySuccess('分组名单已导出', {
        action: { label: '打开', onClick: () => void services.openExportedFile(path) },
      })
    } catch (cause) {
      logger.error('导出分组 Excel 失败', cause, { classId: page.classId })
      notify(EXPORT_FAILED_MESSAGE)
    } finally {
      exporting = false
    }
  }

  function showReopened(reopened: GroupList): void {
    groups.value = reopened
    dirty.value = false
  }

  return { settings, groups, dirty, studentById, generateGroups, saveGrouping, exportGrouping, showReopened }
}
