import { computed, onScopeDispose, reactive, ref } from 'vue'
import { useStudentStore } from '../../data/studentStore'
import { MAX_ROSTER_FILE_BYTES, ROSTER_FILE_TOO_LARGE } from '../../exchange/rosterLimits'
import { startRosterReader } from '../../exchange/rosterWorker'
import { isFileTooLarge, openDialog, readFile } from '../../foundation/ipc'
import { logger } from '../../foundation/logger'
import type { Result } from '../../foundation/result'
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
  // A second click on the file button while a choice is open or a file is read starts nothing.
  let choosing = false
  // True while a chosen file is read and checked: the file button shows it.
  const reading = ref(false)
  // Counts cancellations: a file still being read when the dialog was cleared no longer shows.
  let generation = 0
  // The dialog's worker: started by a file choice, kept for the next one, ended when the dialog is
  // cleared (or its file's reading failed).
  let reader: ReturnType<typeof startRosterReader> | null = null
  const endReader = () => {
    reader?.end()
    reader = null
  }
  onScopeDispose(endReader)

  const canConfirm = computed(
    () => preview.value !== null && preview.value.rows.length > 0 && preview.value.errors.length === 0,
  )

  async function chooseRosterFile(): Promise<void> {
    if (choosing) return
    choosing = true
    const started = generation
    let path: string | null = null
    try {
      let bytes: Uint8Array
      try {
        if (!reader || reader.ended) reader = startRosterReader()
        path = await openDialog({ filters: ROSTER_FILE_FILTERS, multiple: false })
        if (path === null) return
        reading.value = true
        bytes = await readFile(path, { maxBytes: MAX_ROSTER_FILE_BYTES })
      } catch (cause) {
        if (started !== generation) return
        if (path !== null && isFileTooLarge(cause)) {
          fileName.value = fileNameOf(path)
          loadError.value = ROSTER_FILE_TOO_LARGE
          preview.value = null
          return
        }
        logger.error('读取导入文件失败', cause, path === null ? {} : { path })
        loadError.value = '读取文件失败，请重试'
        return
      }
      if (started !== generation || !reader) return
      fileName.value = fileNameOf(path)
      loadError.value = ''
      // The last file's preview (and its confirm button) must not stand beside this file's name.
      preview.value = null
      let parsed: Result<RosterParseResult>
      try {
        parsed = await reader.read(bytes)
      } catch (cause) {
        if (started !== generation) return
        logger.error('读取导入文件失败', cause, { path })
        loadError.value = '读取文件失败，请重试'
        return
      }
      if (started !== generation) return
      if (parsed.ok) preview.value = parsed.value
      else loadError.value = parsed.error.message
    } finally {
      if (started === generation) {
        choosing = false
        reading.value = false
      }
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
    endReader()
    events.imported(result.imported)
  }

  function cancelImport(): void {
    generation++
    endReader()
    choosing = false
    reading.value = false
    preview.value = null
    fileName.value = ''
    loadError.value = ''
    events.close()
  }

  return reactive({ preview, fileName, loadError, importing, reading, canConfirm, chooseRosterFile, confirmImport, cancelImport })
}
