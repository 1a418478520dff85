import { openExportedFile } from '../../exchange/openExportedFile'
import { openDialog, saveDialog, type DialogFilter } from '../../foundation/ipc'
import { logger } from '../../foundation/logger'
import { notifyError, notifySuccess } from '../../foundation/notify'
import { backupDatabase } from './backup'
import { restoreDatabase } from './restore'

const DATABASE_FILTER: DialogFilter = { name: 'SQLite 数据库', extensions: ['db'] }
export const BACKUP_DIALOG = { defaultPath: 'Sedorin备份.db', filters: [DATABASE_FILTER] }
export const RESTORE_DIALOG = { filters: [DATABASE_FILTER] }

/** What the settings page shows; it starts afresh on every visit. */
export interface SettingsState {
  backingUp: boolean
  restoring: boolean
  /** The backup file chosen for the restore; it stays through a cancelled confirmation. */
  restorePath: string | null
  restoreConfirmOpen: boolean
  guideOpen: boolean
}

export function initialSettingsState(): SettingsState {
  return { backingUp: false, restoring: false, restorePath: null, restoreConfirmOpen: false, guideOpen: false }
}

export interface SettingsFlows {
  startBackup(): Promise<void>
  chooseRestoreFile(): Promise<void>
  confirmRestore(): Promise<void>
}

/**
 * The page's three actions over its state. `reloadLists` reloads the class and record lists after a
 * restore and never rejects.
 */
export function settingsFlows(state: SettingsState, reloadLists: () => Promise<void>): SettingsFlows {
  // The busy flags are set only once a file is chosen; these keep a second click from opening a second
  // dialog while the first is still open.
  let choosingBackup = false
  let choosingRestore = false

  async function startBackup(): Promise<void> {
    if (state.backingUp || choosingBackup) return
    choosingBackup = true
    try {
      const path = await saveDialog(BACKUP_DIALOG)
      if (!path) return
      state.backingUp = true
      const result = await backupDatabase(path)
      if (!result.ok) notifyError(result.error)
      else notifySuccess('备份完成', { action: { label: '打开', onClick: () => void openExportedFile(path) } })
    } catch (cause) {
      logger.error('备份流程异常', cause)
      notifyError({ message: '备份失败，请重试' })
    } finally {
      state.backingUp = false
      choosingBackup = false
    }
  }

  async function chooseRestoreFile(): Promise<void> {
    if (state.restoring || choosingRestore) return
    choosingRestore = true
    try {
      const path = await openDialog(RESTORE_DIALOG)
      if (!path) return
      state.restorePath = path
      state.restoreConfirmOpen = true
    } catch (cause) {
      logger.error('选择还原文件失败', cause)
    } finally {
      choosingRestore = false
    }
  }

  async function confirmRestore(): Promise<void> {
    const path = state.restorePath
    // A second click on "确认覆盖还原" arrives while the first restore runs.
    if (path === null || state.restoring) return
    state.restoreConfirmOpen = false
    state.restoring = true
    try {
      const result = await restoreDatabase(path)
      if (!result.ok) {
        notifyError(result.error)
        return
      }
      notifySuccess('还原完成，已刷新数据')
      await reloadLists()
    } catch (cause) {
      logger.error('还原流程异常', cause)
      notifyError({ message: '还原失败，请重试' })
    } finally {
      state.restoring = false
      state.restorePath = null
    }
  }

  return { startBackup, chooseRestoreFile, confirmRestore }
}

/** The guide's numbered items: a bold title and its text. */
export const GUIDE_ITEMS: readonly { title: string; text: string }[] = [
  { title: '建班级', text: '：首页「新建班级」，设置行列数与讲台方位（讲台所在边即第 1 排方向）。' },
  {
    title: '录名单',
    text: '：班级详情页逐个添加，或用「Excel 导入」批量导入（需含学号、姓名、性别三列）。身高、成绩、重点关注为选填。',
  },
  {
    title: '智能排座',
    text: '：切到「排座表」点「智能排座」。点「规则」可调整排序方式、重点关注前排、性别间隔与打散对（互斥学生不会相邻）。',
  },
  { title: '手动微调', text: '：点击两个座位即可交换；空位与学生座位互换等于移动。' },
  { title: '保存与导出', text: '：「保存记录」按时间自动命名；「导出 Excel」生成带讲台标注的座位表，适合打印张贴。' },
  { title: '小组分组', text: '：切到「分组」，设置每组人数，选随机 / 性别均衡 / 成绩均衡策略，余数可自成一组或并入前组。' },
  { title: '历史记录', text: '：侧边栏「记录」可查看所有已保存的排座与分组，点击可回看、再次导出。' },
]
