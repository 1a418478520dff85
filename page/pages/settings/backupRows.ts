import { MAX_STUDENTS_PER_CLASS } from '../../data/studentRepository'
import { CLASS_ROW_BYTES, MAX_STORED_TEXT_BYTES, PAGE_LOAD_BYTES, RECORD_ROW_BYTES } from '../../data/textLimits'
import type { SqlConnection } from '../../foundation/ipc'

/**
 * The largest id or sequence a backup may hold: far more rows than a teacher's database ever makes,
 * and far enough below 2^53 that every id SQLite gives after it is still an exact number on the page.
 */
const MAX_ID = 2 ** 32

const TABLES = ['classes', 'students', 'exclusions', 'seating_records', 'seating_rule_configs'] as const
type Table = (typeof TABLES)[number]

/** A text that must not be blank ("filled"), any text, or any text or NULL ("text?"). */
type TextKind = 'filled' | 'text' | 'text?'

/**
 * The columns that hold texts a teacher typed or imported, or JSON the page wrote and stores as it is.
 * The page reads a record's JSON and a rule configuration's isolated ids whatever they hold, so these
 * are judged as texts. Earlier builds stored NUL characters from a roster cell's _x0000_ in them.
 */
function textColumns(migrations: number): Record<Table, [string, TextKind][]> {
  return {
    classes: [['name', 'text']],
    students: [
      ['student_no', 'filled'],
      ['name', 'filled'],
      ['note', 'text?'],
    ],
    exclusions: [],
    seating_records: [
      ['name', 'text'],
      ['rules_snapshot', 'text'],
      ['seats', 'text'],
    ],
    seating_rule_configs: [
      ['sort_rule', 'text'],
      ...(migrations >= 2 ? ([['isolated_ids', 'text']] as [string, TextKind][]) : []),
    ],
  }
}

// Each rule is a condition that every row of its table meets. A text's length is counted in bytes:
// SQLite counts its characters only up to the first NUL.
const key = (column: string) => `typeof(${column}) = 'integer' AND ${column} BETWEEN 1 AND ${MAX_ID}`
const bytes = (column: string) => `length(CAST(${column} AS BLOB))`
const text = (column: string) => `typeof(${column}) = 'text' AND ${bytes(column)} <= ${MAX_STORED_TEXT_BYTES}`
const TEXT_RULES: Record<TextKind, (column: string) => string> = {
  text,
  // A NUL counts as a character here; dropping it must not leave the text blank (see dropNulCharacters).
  filled: (column) => `${text(column)} AND trim(${column}, char(32, 9, 10, 11, 12, 13)) <> ''`,
  'text?': (column) => `${column} IS NULL OR (${text(column)})`,
}
const oneOf = (column: string, values: string[]) =>
  `typeof(${column}) = 'text' AND ${column} IN (${values.map((v) => `'${v}'`).join(', ')})`
const number = (column: string) =>
  `typeof(${column}) IN ('integer', 'real') AND abs(${column}) <= 1.7976931348623157e308`
const flag = (column: string) => `typeof(${column}) = 'integer' AND ${column} IN (0, 1)`
// The form of strftime('%Y-%m-%dT%H:%M:%fZ'), the only time stamp the program stores. GLOB stops at a
// NUL, so the length is checked too.
const stamp = (column: string) =>
  `typeof(${column}) = 'text' AND ${bytes(column)} = 24 AND ${column} GLOB ` +
  "'[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9].[0-9][0-9][0-9]Z'"

const AUDIT: [string, string][] = [
  ['created_by', "created_by = 'local'"],
  ['created_at', stamp('created_at')],
  ['updated_by', "updated_by = 'local'"],
  ['updated_at', stamp('updated_at')],
]

const studentOfClass = (column: string) =>
  `EXISTS (SELECT 1 FROM students s WHERE s.id = ${column} AND s.class_id = exclusions.class_id)`

function tableRules(migrations: number): Record<Table, [string, string][]> {
  const texts = textColumns(migrations)
  const textRules = (table: Table): [string, string][] =>
    texts[table].map(([column, kind]) => [column, TEXT_RULES[kind](column)])
  return {
    classes: [
      ['id', key('id')],
      ...textRules('classes'),
      ['row_count', `typeof(row_count) = 'integer' AND row_count BETWEEN 1 AND 15`],
      ['col_count', `typeof(col_count) = 'integer' AND col_count BETWEEN 1 AND 15`],
      ['layout_mode', oneOf('layout_mode', ['grid', 'group'])],
      ['podium_side', oneOf('podium_side', ['top', 'bottom', 'left', 'right'])],
      ...AUDIT,
    ],
    students: [
      ['id', key('id')],
      ['class_id', key('class_id')],
      ...textRules('students'),
      ['gender', oneOf('gender', ['male', 'female'])],
      // A whole height too large for SQLite's integers (1e20 passes the student rules) is kept as a REAL.
      ['height_cm', `height_cm IS NULL OR (${number('height_cm')} AND height_cm > 0 AND height_cm = round(height_cm))`],
      ['score', `score IS NULL OR (${number('score')})`],
      ['focus_front', flag('focus_front')],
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
    seating_records: [['id', key('id')], ['class_id', key('class_id')], ...textRules('seating_records'), ...AUDIT],
    seating_rule_configs: [
      ['id', key('id')],
      ['class_id', key('class_id')],
      ['focus_front_enabled', flag('focus_front_enabled')],
      ['gender_alternate', flag('gender_alternate')],
      ...textRules('seating_rule_configs'),
      ...AUDIT,
    ],
  }
}

// The names of the count of rows whose text in `column` holds a NUL, and of the bytes of those texts.
const nulCount = (column: string) => `nul ${column}`
const nulBytes = (column: string) => `nul bytes ${column}`

/**
 * The most texts holding a NUL that a restore mends, and their most bytes together. Earlier builds
 * stored NUL characters only from roster cells, in the student numbers and names they imported (the
 * page's forms cannot hold one, and JSON.stringify writes one in a record as an escape): a large real
 * database, 50 classes of 70 students, holds at most 7,000 such texts. The bound takes ten times that.
 * At the import's 10,000 characters to a cell, those 7,000 could hold 210 MB, but the mend takes up to
 * 77 ms a MiB (texts of control characters, each of which it handles as six bytes) and about 3 µs a text
 * (node tests/bench/large-restore nul): with 16 MiB, more than two full classes of numbers and names at
 * 10,000 characters of three bytes hold, the most it takes on is mended and checked in 1.5 s.
 */
export const MAX_NUL_TEXTS = 70_000
export const MAX_NUL_TEXT_BYTES = 16 * 1024 * 1024

// One pass over a table: for each rule, the number of rows that break it, and for each text column the
// number of rows whose text holds a NUL and their bytes (null for an empty table).
function countingQuery(table: string, rules: [string, string][], texts: [string, TextKind][]): string {
  const counts = rules.map(([name, rule]) => `sum(NOT coalesce((${rule}), 0)) AS "${name}"`)
  const nuls = texts.flatMap(([column]) => [
    `sum(instr(${column}, char(0)) > 0) AS "${nulCount(column)}"`,
    `sum(iif(instr(${column}, char(0)) > 0, ${bytes(column)}, 0)) AS "${nulBytes(column)}"`,
  ])
  return `SELECT ${[...counts, ...nuls].join(', ')} FROM ${table}`
}

/** A text column of which some rows hold a NUL character, and how it may hold a text. */
export interface NulTexts {
  table: Table
  column: string
  kind: TextKind
}

/** What the row check found: what the program could not have written, or the texts holding a NUL. */
export type RowCheck = { problem: string } | { problem: null; nulTexts: NulTexts[] }

/**
 * What in a backup's rows this program could not have written, for the log, or else the text columns
 * that hold NUL characters, which earlier builds stored. The file's catalogue must already be known to
 * be the one `migrations` migrations build, so that every table and column named here is a plain table
 * of ours. One query per table, each a single pass.
 */
export async function checkRows(check: SqlConnection, migrations: number): Promise<RowCheck> {
  const texts = textColumns(migrations)
  const nulTexts: NulTexts[] = []
  let nulCounted = 0
  let nulByteCount = 0
  for (const [table, rules] of Object.entries(tableRules(migrations)) as [Table, [string, string][]][]) {
    const [counts] = await check.select<Record<string, number | null>>(countingQuery(table, rules, texts[table]))
    if (!counts) return { problem: `${table}: no answer to the row check` }
    for (const [name] of rules) {
      const broken = counts[name]
      if (broken) return { problem: `${table}.${name}: ${broken} row(s) the program could not have written` }
    }
    for (const [column, kind] of texts[table]) {
      if (!counts[nulCount(column)]) continue
      nulTexts.push({ table, column, kind })
      nulCounted += counts[nulCount(column)]!
      nulByteCount += counts[nulBytes(column)] ?? 0
    }
    // Refused as soon as it is known, before the slower checks of the tables together.
    if (nulCounted > MAX_NUL_TEXTS || nulByteCount > MAX_NUL_TEXT_BYTES) {
      return {
        problem:
          `NUL characters in ${nulCounted} texts of ${nulByteCount} bytes or more, more than ` +
          `${MAX_NUL_TEXTS} texts or ${MAX_NUL_TEXT_BYTES} bytes`,
      }
    }
  }

  const problem = (await tableProblem(check)) ?? (await pageProblem(check, migrations))
  return problem ? { problem } : { problem: null, nulTexts }
}

/**
 * What the page budget already rules out by the number of rows alone, read before the slower checks
 * so that a file of millions of small rows is refused in a moment: every class counts CLASS_ROW_BYTES
 * against PAGE_LOAD_BYTES and every record RECORD_ROW_BYTES; a class holds at most
 * MAX_STUDENTS_PER_CLASS students, a pair of them per exclusion and one rule configuration.
 */
export async function countProblem(check: SqlConnection): Promise<string | null> {
  const [n] = await check.select<Record<Table, number>>(
    `SELECT ${TABLES.map((table) => `(SELECT count(*) FROM ${table}) AS ${table}`).join(', ')}`,
  )
  if (!n) return 'no answer to the row count'
  const pairs = (MAX_STUDENTS_PER_CLASS * (MAX_STUDENTS_PER_CLASS - 1)) / 2
  const most: Record<Table, number> = {
    classes: Math.floor(PAGE_LOAD_BYTES / CLASS_ROW_BYTES),
    students: n.classes * MAX_STUDENTS_PER_CLASS,
    exclusions: n.classes * pairs,
    seating_records: Math.floor(PAGE_LOAD_BYTES / RECORD_ROW_BYTES),
    seating_rule_configs: n.classes,
  }
  const over = TABLES.find((table) => n[table] > most[table])
  return over ? `${over}: ${n[over]} rows, more than ${most[over]}` : null
}

// What the rows of the tables together break: the class cap, the sequences, the foreign keys.
async function tableProblem(check: SqlConnection): Promise<string | null> {
  const [crowded] = await check.select<{ class_id: number; n: number }>(
    'SELECT class_id, count(*) AS n FROM students GROUP BY class_id HAVING n > $1 LIMIT 1',
    [MAX_STUDENTS_PER_CLASS],
  )
  if (crowded) return `students: class ${crowded.class_id} holds ${crowded.n}, more than ${MAX_STUDENTS_PER_CLASS}`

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

/**
 * What a page would load at once past PAGE_LOAD_BYTES (see textLimits.ts): every page the class names,
 * a class page also its students' texts and rules, the records page every record's name.
 */
async function pageProblem(check: SqlConnection, migrations: number): Promise<string | null> {
  const rules = `${bytes('sort_rule')}${migrations >= 2 ? ` + coalesce(${bytes('isolated_ids')}, 0)` : ''}`
  const classTexts =
    `SELECT class_id, ${bytes('student_no')} + ${bytes('name')} + coalesce(${bytes('note')}, 0) AS texts ` +
    `FROM students UNION ALL SELECT class_id, ${rules} FROM seating_rule_configs`
  const [load] = await check.select<Record<'classNames' | 'classTexts' | 'recordNames', number | null>>(
    `SELECT (SELECT sum(${bytes('name')} + ${CLASS_ROW_BYTES}) FROM classes) AS classNames, ` +
      `(SELECT max(texts) FROM (SELECT sum(texts) AS texts FROM (${classTexts}) GROUP BY class_id)) AS classTexts, ` +
      `(SELECT sum(${bytes('name')} + ${RECORD_ROW_BYTES}) FROM seating_records) AS recordNames`,
  )
  if (!load) return 'no answer to the page check'
  const classNames = load.classNames ?? 0
  const over: [string, number][] = [
    ['a class page loads', classNames + (load.classTexts ?? 0)],
    ['the records page loads', classNames + (load.recordNames ?? 0)],
  ]
  for (const [page, amount] of over) {
    if (amount > PAGE_LOAD_BYTES) return `pages: ${page} ${amount} bytes, more than ${PAGE_LOAD_BYTES}`
  }
  return null
}

// What String.prototype.trim removes, by which the page tells a blank number or name: the blanks and
// line ends of Unicode.
const PAGE_BLANKS = `char(${[
  9, 10, 11, 12, 13, 32, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, 8200, 8201, 8202, 8232, 8233,
  8239, 8287, 12288, 65279,
].join(', ')})`

// The text of `column` less its NUL characters, computed by SQLite row by row. replace() cannot look for
// a NUL (it takes a pattern that starts with one for an empty pattern), but json_quote writes each NUL
// as the escape \u0000. Once every escaped backslash is written as the escape \u005c, each backslash
// opens an escape, so \u0000 is found only where a NUL was; json_extract reads the rest back byte for
// byte, invalid UTF-8 included.
const withoutNul = (column: string) =>
  `json_extract(replace(replace(json_quote(${column}), '\\\\', '\\u005c'), '\\u0000', ''), '$')`

// The one text in a unique key, UNIQUE (class_id, student_no): a number mended into another student's
// is refused, and only that number keeps its NUL.
const UNIQUE_TEXTS = new Set(['students.student_no'])

// `column` set to its text less its NUL characters where it holds one, and, when it may not be blank,
// where that leaves something.
function mended({ column, kind }: NulTexts): string {
  const kept = kind === 'filled' ? ` AND trim(${withoutNul(column)}, ${PAGE_BLANKS}) <> ''` : ''
  return `${column} = CASE WHEN instr(${column}, char(0)) > 0${kept} THEN ${withoutNul(column)} ELSE ${column} END`
}

const holdsNul = (texts: readonly NulTexts[]) =>
  texts.map(({ column }) => `instr(${column}, char(0)) > 0`).join(' OR ')
// The connection's own table of the ids of a table's rows that the mend may write; it goes with the
// connection and is never in the file.
const mendedIds = (table: Table) => `temp."mended ${table}"`

/**
 * Drops the NUL characters of the texts found by `checkRows`, on a writable connection to the file it
 * accepted, inside the caller's transaction: one statement for the texts of each table, a single pass
 * over it, however many rows hold a NUL and however long their texts; the student number has a statement
 * of its own. A text keeps them where dropping them would leave blank what the program never stores
 * blank, or give a student the number another student of the class holds: the page reads it as before.
 *
 * Then it checks what it wrote, and gives what breaks a rule, for the log, or null. That is all that can
 * have changed since `checkRows` accepted the file: only these updates run on it (its catalogue is ours,
 * without a trigger), they write only the texts found here, only in rows that held a NUL, and these rows
 * are checked again against the rules of those texts. Every other rule reads columns it did not write.
 * Of the rules of the tables together, the texts of a class only shrink, and ids, sequences and foreign
 * keys stay as they were; SQLite keeps the unique keys itself (OR IGNORE skips such a row).
 */
export async function dropNulCharacters(db: SqlConnection, found: readonly NulTexts[]): Promise<string | null> {
  const statements = new Map<string, NulTexts[]>()
  const tables = new Map<Table, NulTexts[]>()
  for (const text of found) {
    const own = `${text.table}.${text.column}`
    const key = UNIQUE_TEXTS.has(own) ? own : text.table
    statements.set(key, [...(statements.get(key) ?? []), text])
    tables.set(text.table, [...(tables.get(text.table) ?? []), text])
  }
  for (const [table, texts] of tables) {
    await db.execute(`CREATE TEMP TABLE ${mendedIds(table)} (id INTEGER PRIMARY KEY)`)
    await db.execute(`INSERT INTO ${mendedIds(table)} SELECT id FROM ${table} WHERE ${holdsNul(texts)}`)
  }
  for (const texts of statements.values()) {
    await db.execute(
      `UPDATE OR IGNORE ${texts[0]!.table} SET ${texts.map(mended).join(', ')} WHERE ${holdsNul(texts)}`,
    )
  }
  for (const [table, texts] of tables) {
    const rules = texts.map(({ column, kind }): [string, string] => [column, TEXT_RULES[kind](column)])
    const [counts] = await db.select<Record<string, number | null>>(
      `${countingQuery(table, rules, [])} WHERE id IN (SELECT id FROM ${mendedIds(table)})`,
    )
    for (const [column] of rules) {
      const broken = counts?.[column]
      if (broken) return `${table}.${column}: ${broken} row(s) the program could not have written once mended`
    }
  }
  return null
}
