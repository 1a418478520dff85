import { codePointStart, graphemeStart } from '../foundation/graphemes'
import { errResult, okResult, validationError, type Result } from '../foundation/result'
import type { Gender, RosterParseResult, RosterRow, RowError } from '../foundation/types'
import { MAX_ROSTER_CELL_CHARS, MAX_ROSTER_LINES, ROSTER_CONTENT_TOO_LARGE, ROSTER_TOO_MANY_LINES } from './rosterLimits'

/** The columns a roster must have, in the order a missing one is reported. */
export const REQUIRED_ROSTER_HEADERS = ['学号', '姓名', '性别'] as const

// A Map, not an object literal: a cell text such as "constructor" must find nothing.
const GENDERS: ReadonlyMap<string, Gender> = new Map([
  ['男', 'male'],
  ['女', 'female'],
])

/**
 * The number a trimmed cell text stands for, or undefined when it is none. Accepted: a decimal
 * numeral with optional sign and exponent, an unsigned 0x/0o/0b integer, and Infinity with an
 * optional sign; grouping commas, units and the empty text are not numbers.
 */
export function readNumber(text: string): number | undefined {
  if (text === '') return undefined
  // Number() reads exactly these forms once the text has no blanks around it.
  const value = Number(text)
  return Number.isNaN(value) ? undefined : value
}

/**
 * Checks a sheet's rows of trimmed cell texts, the first being the header row. Lines that fail a
 * check become row errors; only a sheet without the needed columns or data lines fails as a whole.
 */
export function checkRoster(rows: readonly (readonly string[])[]): Result<RosterParseResult> {
  // A sheet of thousands of lines or with a cell of a book's length is no roster: refused whole, so
  // that the teacher never waits for, or scrolls through, a reason for each of its lines.
  if (rows.some((row) => row.some((text) => text.length > MAX_ROSTER_CELL_CHARS))) {
    return errResult(validationError(ROSTER_CONTENT_TOO_LARGE))
  }
  const lines = rows.slice(1).filter((row) => row.some((text) => text !== ''))
  if (lines.length > MAX_ROSTER_LINES) return errResult(validationError(ROSTER_TOO_MANY_LINES))

  const columns = new Map<string, number>()
  // forEach skips the holes of a sparse row; a later column with the same header replaces an earlier one.
  rows[0]?.forEach((header, index) => columns.set(header, index))
  for (const header of REQUIRED_ROSTER_HEADERS) {
    if (!columns.has(header)) return errResult(validationError(`Excel 缺少必需列「${header}」`))
  }

  if (lines.length === 0) return errResult(validationError('Excel 文件为空：表头下没有数据行'))

  const cellOf = (line: readonly string[], header: string): string => {
    const index = columns.get(header)
    return index === undefined ? '' : (line[index] ?? '')
  }

  const valid: RosterRow[] = []
  const errors: RowError[] = []
  const taken = new Set<string>()
  lines.forEach((line, index) => {
    const row = index + 2
    const checked = checkLine(
      cellOf(line, '学号'),
      cellOf(line, '姓名'),
      cellOf(line, '性别'),
      cellOf(line, '身高'),
      cellOf(line, '成绩'),
      taken,
    )
    if (typeof checked === 'string') {
      errors.push({ row, reason: checked })
    } else {
      // Only a line that passes every check takes its number.
      taken.add(checked.studentNo)
      valid.push(checked)
    }
  })
  return okResult({ rows: valid, errors })
}

/** The line as a roster row, or the reason of the first check it fails. */
function checkLine(
  studentNo: string,
  name: string,
  genderText: string,
  heightText: string,
  scoreText: string,
  taken: ReadonlySet<string>,
): RosterRow | string {
  if (studentNo === '') return '学号不能为空'
  if (name === '') return '姓名不能为空'
  const gender = GENDERS.get(genderText)
  if (gender === undefined) return `性别「${quote(genderText)}」无效，只能填男或女`

  let heightCm: number | null = null
  if (heightText !== '') {
    const height = readNumber(heightText)
    if (height === undefined || !Number.isInteger(height) || height <= 0) {
      return `身高「${quote(heightText)}」无效，必须为正整数`
    }
    heightCm = height
  }

  let score: number | null = null
  if (scoreText !== '') {
    const value = readNumber(scoreText)
    // An infinite score has no stored form: it would reach the database as null, silently.
    if (value === undefined || !Number.isFinite(value)) return `成绩「${quote(scoreText)}」无效，必须为数字`
    score = value
  }

  if (taken.has(studentNo)) return `学号 ${quote(studentNo)} 在文件中重复`
  return { studentNo, name, gender, heightCm, score }
}

// A reason quotes a cell so that the teacher can find it, not to show it whole: a cell may hold 10,000
// characters, and a thousand reasons of that length, wrapped, keep the web view busy for minutes.
const MAX_QUOTE_GRAPHEMES = 20
// Bounds a quote of long graphemes too (emoji sequences; a letter under a pile of accents).
const MAX_QUOTE_UNITS = 40

// Embeddings, overrides and isolates: inside a quote, an unclosed one would turn the rest of the reason.
const DIRECTION_CONTROLS = /[\u202a-\u202e\u2066-\u2069]/gu
// The blocks of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko and the historic ones),
// their presentation forms, and the right-to-left mark.
const RIGHT_TO_LEFT = /[\u0590-\u08ff\u200f\ufb1d-\ufdff\ufe70-\ufefe\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u
const FIRST_STRONG_ISOLATE = '\u2068'
const POP_DIRECTIONAL_ISOLATE = '\u2069'

/**
 * A cell's text as a reason quotes it: its first graphemes within the bounds above, and "…" when more
 * follows. A quote holding right-to-left text is isolated, so that it is laid out on its own and the
 * Chinese around it keeps its order (a quote of left-to-right text can move nothing, and its reason
 * keeps its plain form). Direction controls in a quote show as "\ufffd".
 */
function quote(text: string): string {
  let start = graphemeStart(text, MAX_QUOTE_UNITS, (_, graphemes) => graphemes <= MAX_QUOTE_GRAPHEMES)
  // A first grapheme longer than a whole quote is cut inside, between code points: it is no letter.
  if (start === '' && text !== '') start = codePointStart(text, MAX_QUOTE_UNITS)
  const shown = start.replace(DIRECTION_CONTROLS, '\ufffd') + (start.length < text.length ? '…' : '')
  return RIGHT_TO_LEFT.test(shown) ? FIRST_STRONG_ISOLATE + shown + POP_DIRECTIONAL_ISOLATE : shown
}
