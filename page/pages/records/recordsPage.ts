import type { RouteLocationRaw } from 'vue-router'
import { shownText } from '../../foundation/shownText'
import { formatDateTime } from '../../foundation/time'
import type { ClassInfo, RecordSummary } from '../../foundation/types'

/** The rows drawn at first, and added each time the end of the drawn rows nears the window. */
export const DRAWN_ROWS_STEP = 100

/** The value of the filter's "全部班级" option. */
export const ALL_CLASSES = ''

/**
 * The class id chosen in the filter, or null for "全部班级". A select hands over its option's value as
 * text, while records carry numeric class ids: compared as text, no record would ever match.
 */
export function parseClassFilter(value: string): number | null {
  if (value === ALL_CLASSES) return null
  const id = Number(value)
  return Number.isInteger(id) ? id : null
}

/** The records of the chosen class, or all of them; the store's order (newest first) is kept. */
export function visibleRecords(records: readonly RecordSummary[], classFilter: number | null): RecordSummary[] {
  return classFilter === null ? [...records] : records.filter((record) => record.classId === classFilter)
}

/** A class missing from the list (a failed load, or one deleted since) is named by its id. */
export function classNameOf(classes: readonly ClassInfo[], classId: number): string {
  return classes.find((cls) => cls.id === classId)?.name ?? `班级 ${classId}`
}

/** The small line under a record's name: its class and when it was saved, in Shanghai time. */
export function recordCaption(record: RecordSummary, classes: readonly ClassInfo[]): string {
  return `${shownText(classNameOf(classes, record.classId))} · ${formatDateTime(record.createdAt)}`
}

/** The class page with the record named in its address; the class page reopens it on the right tab. */
export function recordLocation(record: RecordSummary): RouteLocationRaw {
  return { name: 'class-detail', params: { id: record.classId }, query: { recordId: record.id } }
}
