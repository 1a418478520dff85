import { openPath } from '../foundation/ipc'
import { logger } from '../foundation/logger'
import { notify } from '../foundation/notify'

export const OPEN_FAILED_MESSAGE = '无法打开文件：可能已被移动或删除'

/**
 * Opens a written workbook or backup with the system's default application. Every failure (moved or
 * deleted file, no handler, a refused path) ends here as a log entry and a plain toast; it never rejects.
 */
export async function openExportedFile(path: string): Promise<void> {
  try {
    await openPath(path)
  } catch (cause) {
    logger.error('打开导出文件失败', cause, { path })
    notify(OPEN_FAILED_MESSAGE)
  }
}
