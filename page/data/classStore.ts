import { defineStore } from 'pinia'
import { ref } from 'vue'
import { logger } from '../foundation/logger'
import type { ClassInfo, ClassInput } from '../foundation/types'
import { createClass, deleteClass, listClasses, updateClass, type ClassChange } from './classRepository'

/** The class list, newest first, for every page that shows classes. */
export const useClassStore = defineStore('class', () => {
  const classes = ref<ClassInfo[]>([])
  const loading = ref(false)
  const error = ref<string | null>(null)

  async function refresh(): Promise<void> {
    loading.value = true
    error.value = null
    const result = await listClasses()
    loading.value = false
    if (!result.ok) {
      error.value = result.error.message
      logger.error('加载班级列表失败', result.error)
      return
    }
    classes.value = result.value
  }

  async function create(input: ClassInput): Promise<ClassInfo | null> {
    const result = await createClass(input)
    if (!result.ok) {
      error.value = result.error.message
      logger.error('创建班级失败', result.error)
      return null
    }
    await refresh()
    return result.value
  }

  async function update(id: number, change: ClassChange): Promise<boolean> {
    const result = await updateClass(id, change)
    if (!result.ok) {
      error.value = result.error.message
      logger.error('更新班级失败', result.error)
      return false
    }
    await refresh()
    return true
  }

  async function remove(id: number): Promise<boolean> {
    const result = await deleteClass(id)
    if (!result.ok) {
      error.value = result.error.message
      logger.error('删除班级失败', result.error)
      return false
    }
    await refresh()
    return true
  }

  return { classes, loading, error, refresh, create, update, remove }
})
