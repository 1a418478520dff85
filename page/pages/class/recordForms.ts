import type {
  AreaSeat,
  GroupArea,
  GroupingStrategy,
  GroupList,
  RecordPayload,
  RemainderPolicy,
  RuleConfig,
  SeatAssignment,
} from '../../foundation/types'

// The two JSON texts of a seating record. They are written key by key rather than by stringifying
// the page's objects: stored records have one fixed key order, and a store or draft object may hold
// its keys in another order (or carry extra ones). A record's text is read back as outside input
// (a restored backup can hold anything), so reading checks every value it uses.

/** The settings of the seating tab's group layout, as its fields hold them. */
export interface GroupLayoutSettings {
  groupSize: number | string
  layoutCols: number | string
  strategy: GroupingStrategy
  remainder: RemainderPolicy
}

/** The settings of the grouping tab, as its fields hold them. */
export interface GroupingSettings {
  groupSize: number | string
  strategy: GroupingStrategy
  remainder: RemainderPolicy
}

/** The rule fields a snapshot keeps. */
export type SnapshotRules = Pick<
  RuleConfig,
  'classId' | 'sortRule' | 'focusFrontEnabled' | 'genderAlternate' | 'isolatedIds'
>

// A number field that was emptied holds text; it is kept as the field held it, never as invalid JSON.
function value(v: number | string | boolean | null): string {
  if (typeof v === 'boolean') return v ? 'true' : 'false'
  if (typeof v === 'number') return Number.isFinite(v) ? String(v) : 'null'
  if (typeof v === 'string') return JSON.stringify(v)
  return 'null'
}

const flag = (v: boolean): string => (v ? 'true' : 'false')
const ids = (list: readonly number[]): string => `[${list.map(value).join(',')}]`
const list = <T>(items: readonly T[], write: (item: T) => string): string => `[${items.map(write).join(',')}]`

/** Grid chart: one object per occupied seat in the chart's order, rows and columns from 1. */
export function gridRecordSeatsText(assignments: readonly SeatAssignment[]): string {
  return list(
    assignments,
    ({ seat, studentId }) => `{"row":${value(seat.row)},"col":${value(seat.col)},"student_id":${value(studentId)}}`,
  )
}

function areaSeatText(seat: AreaSeat): string {
  return `{"row":${value(seat.row)},"col":${value(seat.col)},"studentId":${value(seat.studentId)}}`
}

/** Group layout: every seat of every area, from 0, null for an empty seat. */
export function groupLayoutRecordSeatsText(areas: readonly GroupArea[]): string {
  const area = ({ group, bounds, seats }: GroupArea) =>
    `{"group":${value(group)},"bounds":{"topRow":${value(bounds.topRow)},"leftCol":${value(bounds.leftCol)},` +
    `"width":${value(bounds.width)},"height":${value(bounds.height)}},"seats":${list(seats, areaSeatText)}}`
  return `{"layout":"group","areas":${list(areas, area)}}`
}

export function groupingRecordSeatsText(groups: GroupList): string {
  return `{"groups":${list(groups, ids)}}`
}

function ruleFieldsText(rules: SnapshotRules): string {
  return (
    `"sortRule":${value(rules.sortRule)},"focusFrontEnabled":${flag(rules.focusFrontEnabled)},` +
    `"genderAlternate":${flag(rules.genderAlternate)},"isolatedIds":${ids(rules.isolatedIds)}`
  )
}

export function gridRulesSnapshotText(rules: SnapshotRules, showName: boolean): string {
  return `{"classId":${value(rules.classId)},${ruleFieldsText(rules)},"showName":${flag(showName)}}`
}

export function groupLayoutRulesSnapshotText(
  settings: GroupLayoutSettings,
  rules: SnapshotRules,
  showName: boolean,
): string {
  const group =
    `{"groupSize":${value(settings.groupSize)},"layoutCols":${value(settings.layoutCols)},` +
    `"strategy":${value(settings.strategy)},"remainder":${value(settings.remainder)}}`
  return `{"layout_mode":"group","group":${group},${ruleFieldsText(rules)},"showName":${flag(showName)}}`
}

export function groupingRulesSnapshotText(settings: GroupingSettings, showName: boolean): string {
  return (
    `{"layout_mode":"group","groupSize":${value(settings.groupSize)},"strategy":${value(settings.strategy)},` +
    `"remainder":${value(settings.remainder)},"showName":${flag(showName)}}`
  )
}

/** What the seating tab's current chart is made of. */
export interface ChartSource {
  layout: 'grid' | 'group'
  assignments: readonly SeatAssignment[]
  groupAreas: readonly GroupArea[] | null
  groupSettings: GroupLayoutSettings
  rules: SnapshotRules
  showName: boolean
}

/** The record texts of the current chart, or null when the current layout has no chart. */
export function buildRecordPayload(source: ChartSource): RecordPayload | null {
  if (source.layout === 'group') {
    if (!source.groupAreas) return null
    return {
      seats: groupLayoutRecordSeatsText(source.groupAreas),
      rulesSnapshot: groupLayoutRulesSnapshotText(source.groupSettings, source.rules, source.showName),
    }
  }
  if (source.assignments.length === 0) return null
  return {
    seats: gridRecordSeatsText(source.assignments),
    rulesSnapshot: gridRulesSnapshotText(source.rules, source.showName),
  }
}

/** A record's seats as read back, by kind of record. */
export type RecordSeats =
  | { kind: 'grouping'; groups: GroupList }
  | { kind: 'group'; areas: GroupArea[] }
  | { kind: 'grid'; assignments: SeatAssignment[] }

export type Parsed<T> = { ok: true; value: T } | { ok: false; cause: unknown }

/** Rows and columns of a class run from 1 to 15, so no stored area can reach beyond index 14. */
const GRID_LIMIT = 15

class ShapeError extends Error {
  override name = 'ShapeError'
}

type Json = unknown
type JsonObject = Record<string, Json>

function isObject(v: Json): v is JsonObject {
  return typeof v === 'object' && v !== null && !Array.isArray(v)
}

function whole(v: Json, where: string): number {
  if (typeof v !== 'number' || !Number.isInteger(v)) throw new ShapeError(`${where} is not a whole number`)
  return v
}

// Area positions stay inside the largest grid: a huge or negative index would make the group
// chart's workbook allocate or address rows that no class has.
function position(v: Json, where: string): number {
  const n = whole(v, where)
  if (n < 0 || n >= GRID_LIMIT) throw new ShapeError(`${where} is outside 0 to ${GRID_LIMIT - 1}`)
  return n
}

function extent(v: Json, where: string): number {
  const n = whole(v, where)
  if (n < 1 || n > GRID_LIMIT) throw new ShapeError(`${where} is outside 1 to ${GRID_LIMIT}`)
  return n
}

function array(v: Json, where: string): Json[] {
  if (!Array.isArray(v)) throw new ShapeError(`${where} is not an array`)
  return v
}

function object(v: Json, where: string): JsonObject {
  if (!isObject(v)) throw new ShapeError(`${where} is not an object`)
  return v
}

function readGroups(v: Json): GroupList {
  return array(v, 'groups').map((group, g) =>
    array(group, `groups[${g}]`).map((id, k) => whole(id, `groups[${g}][${k}]`)),
  )
}

function readAreas(v: Json): GroupArea[] {
  return array(v, 'areas').map((item, a) => {
    const at = `areas[${a}]`
    const area = object(item, at)
    const bounds = object(area.bounds, `${at}.bounds`)
    return {
      group: whole(area.group, `${at}.group`),
      bounds: {
        topRow: position(bounds.topRow, `${at}.bounds.topRow`),
        leftCol: position(bounds.leftCol, `${at}.bounds.leftCol`),
        width: extent(bounds.width, `${at}.bounds.width`),
        height: extent(bounds.height, `${at}.bounds.height`),
      },
      seats: array(area.seats, `${at}.seats`).map((entry, s) => {
        const seat = object(entry, `${at}.seats[${s}]`)
        const id = seat.studentId
        return {
          row: position(seat.row, `${at}.seats[${s}].row`),
          col: position(seat.col, `${at}.seats[${s}].col`),
          studentId: id === null ? null : whole(id, `${at}.seats[${s}].studentId`),
        }
      }),
    }
  })
}

function readGridSeats(v: Json): SeatAssignment[] {
  return array(v, 'seats').map((entry, i) => {
    const seat = object(entry, `seats[${i}]`)
    return {
      seat: { row: whole(seat.row, `seats[${i}].row`), col: whole(seat.col, `seats[${i}].col`) },
      studentId: whole(seat.student_id, `seats[${i}].student_id`),
    }
  })
}

/**
 * Reads a record's seats text and decides its kind by shape, in this order: an object with
 * "groups" is a grouping, an object whose "layout" is "group" a group layout, anything else must be
 * a grid chart's array. Whatever does not fit its kind is a failure, never a partial chart.
 */
export function parseRecordSeats(text: unknown): Parsed<RecordSeats> {
  try {
    if (typeof text !== 'string') throw new ShapeError('the seats are not text')
    const parsed: Json = JSON.parse(text)
    let seats: RecordSeats
    if (isObject(parsed) && 'groups' in parsed) seats = { kind: 'grouping', groups: readGroups(parsed.groups) }
    else if (isObject(parsed) && parsed.layout === 'group') seats = { kind: 'group', areas: readAreas(parsed.areas) }
    else seats = { kind: 'grid', assignments: readGridSeats(parsed) }
    return { ok: true, value: seats }
  } catch (cause) {
    return { ok: false, cause }
  }
}

/** Names are shown unless the snapshot says false; a snapshot without the key shows them. */
export function readSnapshotShowName(text: unknown): Parsed<boolean> {
  try {
    if (typeof text !== 'string') throw new ShapeError('the rules snapshot is not text')
    const parsed: Json = JSON.parse(text)
    return { ok: true, value: !(isObject(parsed) && parsed.showName === false) }
  } catch (cause) {
    return { ok: false, cause }
  }
}
