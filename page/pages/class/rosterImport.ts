import { computed, reactive, ref } from 'vue'
import { useStudentStore } from '../../data/studentStore'
import { parseRosterWorkbook } from '../../exchange/rosterWorkbook'
import { loadSheetReader } from '../../exchange/sheetLibrary'
import { openDialog, readFile } from '../../foundation/ipc'
import { logger } from '../../foundation/logger'
import type { RosterParseResult } from '../../foundation/types'

export const ROSTER_FILE_FILTERS = [{ name: 'Excel', extensions: ['xlsx', 'xls'] }]

export interface RosterImportEvents {
  /** The dialog asks to be hidden. */
  close: () => void
  /** A batch was imported, with the number of students. */
  imported: (count: number) => void
}

/** The last segment of a path, or the whole path when it has no "/". */
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1)
}

/**
 * The import dialog's state and its three operations: choose and check a file, import the checked
 * lines as one batch, cancel. Nothing is written before the teacher confirms.
 */
export function useRosterImport(classId: () => number, events: RosterImportEvents) {
  const store = useStudentStore()
  const preview = ref<RosterParseResult | null>(null)
  const fileName = ref('')
  const loadError = ref('')
  const importing = ref(false)
  // A second click on the file button while a choice is open must not open a second chooser.
  let choosing = false

  const canConfirm = computed(
    () => preview.value !== null && preview.value.rows.length > 0 && preview.value.errors.length === 0,
  )

  async function chooseRosterFile(): Promise<void> {
    if (choosing) return
    choosing = true
    let path: string | null = null
    try {
      let bytes: Uint8Array
      let library: Awaited<ReturnType<typeof loadSheetReader>>
      try {
        path = await openDialog({ filters: ROSTER_FILE_FILTERS, multiple: false })
        if (path === null) return
        bytes = await readFile(path)
        library = await loadSheetReader()
      } catch (cause) {
        logger.error('读取导入文件失败', cause, path === null ? {} : { path })
        loadError.value = '读取文件失败，请重试'
        return
      }
      fileName.value = fileNameOf(path)
      loadError.value = ''
      const parsed = parseRosterWorkbook(bytes, library)
      if (parsed.ok) {
        preview.value = parsed.value
      } else {
        loadError.value = parsed.error.message
        preview.value = null
      }
    } finally {
      choosing = false
    }
  }

  async function confirmImport(): Promise<void> {
    const checked = preview.value
    // The button is disabled while importing, but a second click may land before it is redrawn.
    if (checked === null || checked.rows.length === 0 || importing.value) return
    importing.value = true
    let result: Awaited<ReturnType<typeof store.importBatch>>
    try {
      result = await store.importBatch(classId(), checked.rows)
    } finally {
      importing.value = false
    }
    // A database failure: the store's message shows on the roster tab; the preview stays.
    if (result === null) return
    if (result.errors.length > 0 && result.imported === 0) {
      // These reasons belong to the file that was imported: after a cancel or a new file they are dropped.
      if (preview.value === checked) {
        preview.value = { rows: checked.rows, errors: [...checked.errors, ...result.errors] }
      }
      return
    }
    preview.value = null
    fileName.value = ''
    events.imported(result.imported)
  }

  function cancelImport(): void {
    preview.value = null
    fileName.value = ''
    loadError.value = ''
    events.close()
  }

  return reactive({ preview, fileName, loadError, importing, canConfirm, chooseRosterFile, confirmImport, cancelImport })
}
