import { logger } from '../foundation/logger'
import { errResult, validationError, type Result } from '../foundation/result'
import type { RosterParseResult } from '../foundation/types'
import { ROSTER_CONTENT_TOO_LARGE } from './rosterLimits'
import { parseRosterWorkbook, UNREADABLE_WORKBOOK } from './rosterWorkbook'
import { loadSheetReader } from './sheetLibrary'
import { checkWorkbookContainer } from './workbookGuard'

/**
 * Reads and checks a roster file's bytes: the container is walked first, so that a file whose parts
 * would inflate past any roster, or whose structure would keep the workbook library going round in
 * circles, is refused before the library sees it. Runs in the roster worker.
 */
export async function readRoster(bytes: Uint8Array): Promise<Result<RosterParseResult>> {
  const refusal = await checkWorkbookContainer(bytes)
  if (refusal === null) return parseRosterWorkbook(bytes, await loadSheetReader())
  if (refusal === 'tooLarge') return errResult(validationError(ROSTER_CONTENT_TOO_LARGE))
  logger.error('解析 Excel 文件失败', new Error(REFUSAL_CAUSES[refusal]))
  return errResult(validationError(UNREADABLE_WORKBOOK))
}

const REFUSAL_CAUSES = {
  unreadable: 'the zip or compound file structure is broken, or its headers disagree',
  // An OpenDocument or Numbers file, an .xlsb, or a zip of other files, named .xlsx.
  notWorkbook: 'the zip package is no .xlsx workbook',
}
