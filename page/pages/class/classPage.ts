import { reactive, ref } from 'vue'
import { useClassStore } from '../../data/classStore'
import { getRuleConfig } from '../../data/ruleConfigRepository'
import { useStudentStore } from '../../data/studentStore'
import { useSeatingStore } from '../../engine/seatingStore'

export type TabKey = 'roster' | 'seating' | 'grouping'

export const TABS: readonly { key: TabKey; label: string }[] = [
  { key: 'roster', label: '名单' },
  { key: 'seating', label: '排座表' },
  { key: 'grouping', label: '分组' },
]

/**
 * What the class page loads when it opens, each step after the one before. A chart that the seating
 * store holds for another class is dropped first, so it never shows over this class's grid.
 */
export async function loadClassPage(classId: number): Promise<void> {
  const classes = useClassStore()
  const students = useStudentStore()
  const seating = useSeatingStore()
  seating.keepOnlyClass(classId)
  if (classes.classes.length === 0) await classes.refresh()
  await students.refresh(classId)
  // A failure is logged by the repository; the store keeps the rules it held.
  const rules = await getRuleConfig(classId)
  if (rules.ok) seating.rules = rules.value
  await seating.loadExclusions(classId)
}

/**
 * The tab bar with its guard: leaving the seating tab while its chart is unsaved asks first.
 * `discardChart` drops the unsaved chart when the teacher chooses "不保存".
 */
export function useTabs(hasUnsavedChart: () => boolean, discardChart: () => void) {
  const activeTab = ref<TabKey>('roster')
  const pendingTab = ref<TabKey | null>(null)
  const leaveDialogOpen = ref(false)

  function switchTab(key: TabKey): void {
    if (activeTab.value === 'seating' && key !== 'seating' && hasUnsavedChart()) {
      pendingTab.value = key
      leaveDialogOpen.value = true
      return
    }
    activeTab.value = key
  }

  /** "继续编辑", the close button or the backdrop: the seating tab and its chart stay. */
  function stayOnSeating(): void {
    leaveDialogOpen.value = false
    pendingTab.value = null
  }

  function discardAndLeave(): void {
    discardChart()
    leaveDialogOpen.value = false
    if (pendingTab.value !== null) {
      activeTab.value = pendingTab.value
      pendingTab.value = null
    }
  }

  return reactive({ activeTab, pendingTab, leaveDialogOpen, switchTab, stayOnSeating, discardAndLeave })
}
