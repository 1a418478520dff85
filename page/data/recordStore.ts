import { defineStore } from 'pinia'
import { ref } from 'vue'
import { logger } from '../foundation/logger'
import type { RecordSummary, SeatingRecord } from '../foundation/types'
import { createRecord, deleteRecord, listRecords, type NewRecord } from './recordRepository'

/** Saved records for the records page, newest first, without their charts; also saves new records for the class page. */
export const useRecordStore = defineStore('record', () => {
  const records = ref<RecordSummary[]>([])
  const loading = ref(false)
  const error = ref<string | null>(null)

  async function refresh(classId?: number): Promise<void> {
    loading.value = true
    error.value = null
    const result = await listRecords(classId)
    loading.value = false
    if (!result.ok) {
      error.value = result.error.message
      logger.error('加载排座记录失败', result.error, { classId })
      return
    }
    records.value = result.value
  }

  /** The new record; the list is left as it is until the next refresh. */
  async function save(classId: number, record: NewRecord): Promise<SeatingRecord | null> {
    const result = await createRecord(classId, record)
    if (!result.ok) {
      error.value = result.error.message
      logger.error('保存排座记录失败', result.error, { classId })
      return null
    }
    return result.value
  }

  /** Drops the record from the list at once, without a reload. */
  async function remove(id: number): Promise<boolean> {
    const result = await deleteRecord(id)
    if (!result.ok) {
      error.value = result.error.message
      logger.error('删除排座记录失败', result.error, { id })
      return false
    }
    records.value = records.value.filter((record) => record.id !== id)
    return true
  }

  return { records, loading, error, refresh, save, remove }
})
