import type { ClassInput, LayoutMode, PodiumSide } from '../../foundation/types'

/**
 * The create dialog's values. The number fields keep whatever the field held when it did not parse
 * as a number (an emptied field stays ''), so the database's checks see and refuse it.
 */
export interface CreateClassForm {
  name: string
  rowCount: number | string
  colCount: number | string
  layoutMode: LayoutMode
  podiumSide: PodiumSide
}

export function initialCreateForm(): CreateClassForm {
  return { name: '', rowCount: 7, colCount: 8, layoutMode: 'grid', podiumSide: 'top' }
}

/** What "创建" sends to the store, or null when the trimmed name is empty and nothing should happen. */
export function classInputFromForm(form: CreateClassForm): ClassInput | null {
  const name = form.name.trim()
  if (!name) return null
  return {
    name,
    // Passed on unchanged: the table's CHECKs are the one place that decides what a valid count is,
    // and an emptied field must reach them as text to be refused there.
    rowCount: form.rowCount as number,
    colCount: form.colCount as number,
    layoutMode: form.layoutMode,
    podiumSide: form.podiumSide,
  }
}

export interface CardDecoration {
  kind: 'student' | 'book' | 'star'
  color: string
}

const CARD_DECORATIONS: readonly CardDecoration[] = [
  { kind: 'student', color: '#19c8b9' },
  { kind: 'book', color: '#e59266' },
  { kind: 'star', color: '#f7cd67' },
]

/** The drawing follows the card's position, not the class: it shifts when a newer class is added in front. */
export function cardDecoration(index: number): CardDecoration {
  return CARD_DECORATIONS[index % CARD_DECORATIONS.length]!
}

const PODIUM_WORDS: Record<PodiumSide, string> = { top: '前', bottom: '后', left: '左', right: '右' }

export function podiumWord(side: PodiumSide): string {
  return PODIUM_WORDS[side]
}

export function layoutWord(mode: LayoutMode): string {
  return mode === 'grid' ? '网格布局' : '小组布局'
}

export const LAYOUT_OPTIONS: readonly { value: LayoutMode; label: string }[] = [
  { value: 'grid', label: '网格布局' },
  { value: 'group', label: '小组布局' },
]

export const PODIUM_OPTIONS: readonly { value: PodiumSide; label: string }[] = [
  { value: 'top', label: '前（上方）' },
  { value: 'bottom', label: '后（下方）' },
  { value: 'left', label: '左' },
  { value: 'right', label: '右' },
]

export const DELETE_CONFIRM_TEXT =
  '该操作会同步删除班级下的学生名单、打散规则与全部排座记录，且不可恢复。确认删除？'
