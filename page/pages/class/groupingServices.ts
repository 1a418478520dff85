import { useRecordStore } from '../../data/recordStore'
import { openExportedFile } from '../../exchange/openExportedFile'
import { buildGroupListWorkbook } from '../../exchange/workbookExport'
import { saveDialog, writeFile } from '../../foundation/ipc'
import type { GroupingServices } from './groupingState'

/** The real record store, dialogs, files and workbook behind the grouping tab. */
export function groupingServices(): GroupingServices {
  return {
    records: useRecordStore(),
    saveDialog,
    writeFile: (path, bytes) => writeFile(path, bytes),
    buildGroupListWorkbook,
    openExportedFile,
  }
}
