// The records that the page's modules pass between them: rows of the database as the page sees
// them, the seating engine's inputs and outputs, and the roster workbook's lines.

export type LayoutMode = 'grid' | 'group'
export type PodiumSide = 'top' | 'bottom' | 'left' | 'right'
export type Gender = 'male' | 'female'
export type SortRule =
  | 'height_asc'
  | 'height_desc'
  | 'score_asc'
  | 'score_desc'
  | 'random'
  | 'gender_balance'
  | 'score_balance'

/** One row of the table classes. */
export interface ClassInfo {
  id: number
  name: string
  rowCount: number
  colCount: number
  layoutMode: LayoutMode
  podiumSide: PodiumSide
  createdAt: string
  updatedAt: string
}

export interface ClassInput {
  name: string
  rowCount: number
  colCount: number
  layoutMode: LayoutMode
  podiumSide?: PodiumSide
}

/** One row of the table students. */
export interface Student {
  id: number
  classId: number
  studentNo: string
  name: string
  gender: Gender
  heightCm: number | null
  score: number | null
  focusFront: boolean
  note: string | null
  createdAt: string
  updatedAt: string
}

export interface StudentInput {
  studentNo: string
  name: string
  gender: Gender
  heightCm: number | null
  score: number | null
  focusFront: boolean
  note: string | null
}

/** One row of the table exclusions; studentAId is the smaller id. */
export interface Exclusion {
  id: number
  classId: number
  studentAId: number
  studentBId: number
}

/** Two students who must not sit in adjacent seats. */
export interface ExclusionPair {
  aId: number
  bId: number
}

/** A class's seating rules (the defaults when it has none stored). */
export interface RuleConfig {
  classId: number
  sortRule: SortRule
  focusFrontEnabled: boolean
  genderAlternate: boolean
  isolatedIds: number[]
}

/** What a list of records shows of each: a record's chart is read only when it is opened. */
export interface RecordSummary {
  id: number
  classId: number
  name: string
  createdAt: string
}

/** One row of the table seating_records; rulesSnapshot and seats are JSON text. */
export interface SeatingRecord extends RecordSummary {
  rulesSnapshot: string
  seats: string
}

export interface RecordPayload {
  seats: string
  rulesSnapshot: string
}

/** A seat of the class grid, both counted from 1; row 1 is the front row. */
export interface Seat {
  row: number
  col: number
}

export interface SeatAssignment {
  seat: Seat
  studentId: number
}

export interface GridSize {
  rows: number
  cols: number
}

export interface SeatingReport {
  unsatisfiedExclusions: ExclusionPair[]
  focusFrontViolatedIds: number[]
  overflowStudentIds: number[]
  isolationViolatedIds: number[]
}

export interface SeatingResult {
  assignments: SeatAssignment[]
  report: SeatingReport
}

export type SwapOutcome = { ok: true } | { ok: false; message: string }

export type GroupingStrategy = 'random' | 'gender_balanced' | 'score_balanced'
export type RemainderPolicy = 'new_group' | 'merge_front'

export interface GroupingOptions {
  groupSize: number
  strategy: GroupingStrategy
  remainder: RemainderPolicy
  seed?: number | null
}

export interface GroupSeatingOptions extends GroupingOptions {
  rows: number
  cols: number
  layoutCols: number
}

/** Groups of student ids, group 1 first. */
export type GroupList = number[][]

/** A group's rectangle; rows and columns count from 0 here. */
export interface AreaBounds {
  topRow: number
  leftCol: number
  width: number
  height: number
}

export interface AreaSeat {
  row: number
  col: number
  studentId: number | null
}

export interface GroupArea {
  group: number
  bounds: AreaBounds
  seats: AreaSeat[]
}

export type GroupLayoutResult =
  | { ok: true; areas: GroupArea[]; groups: GroupList }
  | { ok: false; reason: 'capacity'; needed: number; available: number }
  /** A group size or areas-per-band value that is not a whole number of at least 1 (an emptied field). */
  | { ok: false; reason: 'invalid'; setting: 'groupSize' | 'layoutCols' }

/** One valid line of a roster workbook. */
export interface RosterRow {
  studentNo: string
  name: string
  gender: Gender
  heightCm: number | null
  score: number | null
}

/** A rejected roster line: row 1 is the header, 0 a problem of the whole batch. */
export interface RowError {
  row: number
  reason: string
}

export interface RosterParseResult {
  rows: RosterRow[]
  errors: RowError[]
}

export interface ImportResult {
  imported: number
  errors: RowError[]
}

/** The student fields that the grid seating computation reads. */
export type SeatingStudent = Pick<Student, 'id' | 'gender' | 'heightCm' | 'score' | 'focusFront'>

/** The student fields that grouping reads. */
export type GroupingStudent = Pick<Student, 'id' | 'gender' | 'score'>

/** The rule fields that the grid seating computation reads. */
export type SeatingRules = Pick<RuleConfig, 'sortRule' | 'focusFrontEnabled' | 'genderAlternate'>

export interface SeatingOptions {
  /** Students whose four neighbour seats are to stay empty, in the order they are treated. */
  isolatedIds: number[]
}

/** One occupied seat in flat form, both counted from 1. */
export interface SeatEntry {
  row: number
  col: number
  studentId: number
}

export type SeatSwapResult = { ok: true; value: SeatEntry[] } | { ok: false; message: string }
