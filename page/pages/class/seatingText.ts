import { shownText } from '../../foundation/shownText'
import type { SeatingReport, Student } from '../../foundation/types'

/** A student's name from the roster, or the id itself for a student the roster lacks. */
function nameOf(byId: ReadonlyMap<number, Student>, id: number): string {
  return shownText(byId.get(id)?.name ?? String(id))
}

/** The report box's lines: one per non-empty list, in a fixed order. */
export function reportLines(report: SeatingReport | null, students: readonly Student[]): string[] {
  if (!report) return []
  const byId = new Map(students.map((student) => [student.id, student]))
  const names = (ids: readonly number[]) => ids.map((id) => nameOf(byId, id)).join('、')
  const lines: string[] = []
  if (report.overflowStudentIds.length > 0) {
    const overflow = report.overflowStudentIds
    lines.push(`座位不足，${overflow.length} 名学生未能安排：${names(overflow)}`)
  }
  if (report.unsatisfiedExclusions.length > 0) {
    const pair = ({ aId, bId }: { aId: number; bId: number }) => `${nameOf(byId, aId)}↔${nameOf(byId, bId)}`
    lines.push(`以下打散对仍相邻：${report.unsatisfiedExclusions.map(pair).join('、')}`)
  }
  if (report.focusFrontViolatedIds.length > 0) {
    lines.push(`以下重点关注学生未能进入前 3 排：${names(report.focusFrontViolatedIds)}`)
  }
  if (report.isolationViolatedIds.length > 0) {
    lines.push(`以下学生的隔离要求无法满足（无可用空位腾空）：${names(report.isolationViolatedIds)}`)
  }
  return lines
}

/** The bounds of the group size (both tabs) and of the group layout's groups per row. */
export const GROUP_SIZE_RANGE = { min: 2, max: 20 } as const
export const LAYOUT_COLS_RANGE = { min: 1, max: 6 } as const

export const INVALID_GROUP_SIZE_MESSAGE = `每组人数须为 ${GROUP_SIZE_RANGE.min} 到 ${GROUP_SIZE_RANGE.max} 之间的整数`

function inRange(value: unknown, range: { min: number; max: number }): boolean {
  return typeof value === 'number' && Number.isInteger(value) && value >= range.min && value <= range.max
}

/**
 * A number field's bounds limit only its arrows, so an emptied field (''), a fraction or a typed 0 or
 * 50 reaches us as it is; such a size is refused before anything is computed.
 */
export function isUsableGroupSize(value: unknown): value is number {
  return inRange(value, GROUP_SIZE_RANGE)
}

/**
 * Why the group settings cannot be used, or null when they can. A number field may hold an emptied
 * value (text), a fraction or a number beyond its bounds: its arrows are its only limit.
 */
export function groupSettingsProblem(groupSize: unknown, layoutCols: unknown): string | null {
  if (!isUsableGroupSize(groupSize)) return INVALID_GROUP_SIZE_MESSAGE
  if (!inRange(layoutCols, LAYOUT_COLS_RANGE)) {
    return `每排小组数须为 ${LAYOUT_COLS_RANGE.min} 到 ${LAYOUT_COLS_RANGE.max} 之间的整数`
  }
  return null
}

/**
 * The message for a group layout that does not fit the class. The engine counts columns when the
 * class cannot hold layoutCols areas side by side (each at least one seat wide, one empty column
 * between neighbours), and rows otherwise; the message says which.
 */
export function capacityMessage(needed: number, available: number, cols: number, layoutCols: number): string {
  const unit = cols < 2 * layoutCols - 1 ? '列' : '行'
  return `座位区域不足：需要 ${needed} ${unit}，当前仅 ${available} ${unit}`
}
