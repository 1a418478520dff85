import { MAX_STUDENTS_PER_CLASS } from '../../data/studentRepository'
import { MAX_TEXT_CHARS } from '../../data/textLimits'
import type { SqlConnection } from '../../foundation/ipc'


/**
 * The longest JSON text of a record or a rule configuration. The largest the program writes, a group
 * layout of 15 × 15 seats, stays under 12,000 characters.
 */
export const MAX_JSON_CHARS = 100_000

/**
 * The largest id or sequence a backup may hold: far more rows than a teacher's database ever makes,
 * and far enough below 2^53 that every id SQLite gives after it is still an exact number on the page.
 */
const MAX_ID = 2 ** 32

const TABLES = ['classes', 'students', 'exclusions', 'seating_records', 'seating_rule_configs'] as const

// Each rule is a condition that every row of its table meets. json_type raises on malformed JSON and
// SQLite may evaluate both sides of an AND, so the JSON rules guard it with CASE.
const key = (column: string) => `typeof(${column}) = 'integer' AND ${column} BETWEEN 1 AND ${MAX_ID}`
const text = (column: string) =>
  `typeof(${column}) = 'text' AND length(${column}) <= ${MAX_TEXT_CHARS} AND instr(${column}, char(0)) = 0`
const filled = (column: string) => `${text(column)} AND trim(${column}, char(32, 9, 10, 11, 12, 13)) <> ''`
const oneOf = (column: string, values: string[]) =>
  `typeof(${column}) = 'text' AND ${column} IN (${values.map((v) => `'${v}'`).join(', ')})`
const number = (column: string) =>
  `typeof(${column}) IN ('integer', 'real') AND abs(${column}) <= 1.7976931348623157e308`
const flag = (column: string) => `typeof(${column}) = 'integer' AND ${column} IN (0, 1)`
const json = (column: string, types: string[]) =>
  `CASE WHEN typeof(${column}) = 'text' AND length(${column}) <= ${MAX_JSON_CHARS} ` +
  `AND instr(${column}, char(0)) = 0 AND json_valid(${column}) ` +
  `THEN json_type(${column}) IN (${types.map((t) => `'${t}'`).join(', ')}) ELSE 0 END`
// The form of strftime('%Y-%m-%dT%H:%M:%fZ'), the only time stamp the program stores.
const stamp = (column: string) =>
  `typeof(${column}) = 'text' AND ${column} GLOB ` +
  "'[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9].[0-9][0-9][0-9]Z'"

const AUDIT: [string, string][] = [
  ['created_by', "created_by = 'local'"],
  ['created_at', stamp('created_at')],
  ['updated_by', "updated_by = 'local'"],
  ['updated_at', stamp('updated_at')],
]

const studentOfClass = (column: string) =>
  `EXISTS (SELECT 1 FROM students s WHERE s.id = ${column} AND s.class_id = exclusions.class_id)`

function tableRules(migrations: number): Record<(typeof TABLES)[number], [string, string][]> {
  return {
    classes: [
      ['id', key('id')],
      ['name', text('name')],
      ['row_count', `typeof(row_count) = 'integer' AND row_count BETWEEN 1 AND 15`],
      ['col_count', `typeof(col_count) = 'integer' AND col_count BETWEEN 1 AND 15`],
      ['layout_mode', oneOf('layout_mode', ['grid', 'group'])],
      ['podium_side', oneOf('podium_side', ['top', 'bottom', 'left', 'right'])],
      ...AUDIT,
    ],
    students: [
      ['id', key('id')],
      ['class_id', key('class_id')],
      ['student_no', filled('student_no')],
      ['name', filled('name')],
      ['gender', oneOf('gender', ['male', 'female'])],
      // A whole height too large for SQLite's integers (1e20 passes the student rules) is kept as a REAL.
      ['height_cm', `height_cm IS NULL OR (${number('height_cm')} AND height_cm > 0 AND height_cm = round(height_cm))`],
      ['score', `score IS NULL OR (${number('score')})`],
      ['focus_front', flag('focus_front')],
      ['note', `note IS NULL OR (${text('note')})`],
      ...AUDIT,
    ],
    exclusions: [
      ['id', key('id')],
      ['class_id', key('class_id')],
      ['student_a_id', key('student_a_id')],
      ['student_b_id', key('student_b_id')],
      // The program stores the smaller id first, and pairs only students of the pair's class.
      ['pair order', 'student_a_id < student_b_id'],
      ['pair class', `${studentOfClass('student_a_id')} AND ${studentOfClass('student_b_id')}`],
      ...AUDIT,
    ],
    seating_records: [
      ['id', key('id')],
      ['class_id', key('class_id')],
      ['name', text('name')],
      ['rules_snapshot', json('rules_snapshot', ['object'])],
      ['seats', json('seats', ['array', 'object'])],
      ...AUDIT,
    ],
    seating_rule_configs: [
      ['id', key('id')],
      ['class_id', key('class_id')],
      ['sort_rule', text('sort_rule')],
      ['focus_front_enabled', flag('focus_front_enabled')],
      ['gender_alternate', flag('gender_alternate')],
      ...AUDIT,
      ...(migrations >= 2 ? ([['isolated_ids', json('isolated_ids', ['array'])]] as [string, string][]) : []),
    ],
  }
}

// One pass over a table: for each rule, the number of rows that break it (null for an empty table).
function countingQuery(table: string, rules: [string, string][]): string {
  const counts = rules.map(([name, rule]) => `sum(NOT coalesce((${rule}), 0)) AS "${name}"`)
  return `SELECT ${counts.join(', ')} FROM ${table}`
}

/**
 * What in a backup's rows this program could not have written, for the log, or null. The file's
 * catalogue must already be known to be the one `migrations` migrations build, so that every table
 * and column named here is a plain table of ours. One query per table, each a single pass.
 */
export async function rowProblem(check: SqlConnection, migrations: number): Promise<string | null> {
  for (const [table, rules] of Object.entries(tableRules(migrations))) {
    const [counts] = await check.select<Record<string, number | null>>(countingQuery(table, rules))
    if (!counts) return `${table}: no answer to the row check`
    for (const [name] of rules) {
      const broken = counts[name]
      if (broken) return `${table}.${name}: ${broken} row(s) the program could not have written`
    }
  }

  const [crowded] = await check.select<{ class_id: number; n: number }>(
    'SELECT class_id, count(*) AS n FROM students GROUP BY class_id HAVING count(*) > $1 LIMIT 1',
    [MAX_STUDENTS_PER_CLASS],
  )
  if (crowded) {
    return `students: class ${crowded.class_id} holds ${crowded.n}, more than ${MAX_STUDENTS_PER_CLASS}`
  }

  // SQLite gives the next row max(seq, largest id) + 1. It keeps seq at the largest id ever given, which
  // may be above the largest id left; a seq beyond any id the program could have given would make
  // every new row fail.
  const [sequence] = await check.select<{ broken: number | null; repeated: number }>(
    `SELECT sum(NOT coalesce(name IN (${TABLES.map((t) => `'${t}'`).join(', ')}) AND typeof(seq) = 'integer' ` +
      `AND seq BETWEEN 0 AND ${MAX_ID}, 0)) AS broken, count(*) - count(DISTINCT name) AS repeated ` +
      'FROM sqlite_sequence',
  )
  if (!sequence) return 'sqlite_sequence: no answer to the row check'
  if (sequence.broken || sequence.repeated) {
    return `sqlite_sequence: ${sequence.broken ?? 0} row(s) out of range, ${sequence.repeated} repeated`
  }

  const [dangling] = await check.select<{ table: string; rowid: number; parent: string }>(
    'SELECT "table", rowid, parent FROM pragma_foreign_key_check LIMIT 1',
  )
  if (dangling) return `foreign key: ${dangling.table} row ${dangling.rowid} names a missing ${dangling.parent} row`
  return null
}
