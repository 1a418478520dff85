import { createExclusion, deleteExclusion, listExclusions } from '../../data/exclusionRepository'
import { getRecord, updateRecord } from '../../data/recordRepository'
import { useRecordStore } from '../../data/recordStore'
import { saveRuleConfig } from '../../data/ruleConfigRepository'
import { layoutGroupSeating } from '../../engine/grouping'
import { exportFileName } from '../../exchange/exportFileName'
import { openExportedFile } from '../../exchange/openExportedFile'
import { buildGridSeatingWorkbook, buildGroupSeatingWorkbook } from '../../exchange/workbookExport'
import { saveDialog, writeFile } from '../../foundation/ipc'
import { logger } from '../../foundation/logger'
import { notify, notifyError, notifySuccess } from '../../foundation/notify'
import type { SeatingServices } from './seatingTab'

/** The seating tab's real collaborators: the repositories, the shell calls and the workbook export. */
export function seatingServices(): SeatingServices {
  return {
    recordStore: useRecordStore(),
    getRecord,
    updateRecord,
    saveRuleConfig,
    createExclusion,
    listExclusions,
    deleteExclusion,
    layoutGroupSeating,
    saveDialog,
    writeFile: (path, bytes) => writeFile(path, bytes),
    buildGridSeatingWorkbook,
    buildGroupSeatingWorkbook,
    exportFileName,
    openExportedFile,
    notifySuccess,
    notify,
    notifyError,
    logger,
  }
}
