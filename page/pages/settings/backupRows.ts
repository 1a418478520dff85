import { MAX_STUDENTS_PER_CLASS } from '../../data/studentRepository'
import { CLASS_ROW_BYTES, MAX_STORED_TEXT_BYTES, PAGE_LOAD_BYTES, RECORD_ROW_BYTES } from '../../data/textLimits'
import { shaped } from '../../data/rowShape'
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

// The name of a count of rows whose text in `column` holds a NUL.
const nulCount = (column: string) => `nul ${column}`

// One pass over a table: for each rule, the number of rows that break it, and for each text column the
// number of rows whose text holds a NUL (null for an empty table).
function countingQuery(table: string, rules: [string, string][], texts: [string, TextKind][]): string {
  const counts = rules.map(([name, rule]) => `sum(NOT coalesce((${rule}), 0)) AS "${name}"`)
  const nuls = texts.map(([column]) => `sum(instr(${column}, char(0)) > 0) AS "${nulCount(column)}"`)
  return `SELECT ${[...counts, ...nuls].join(', ')} FROM ${table}`
}

/** A text column of which some rows hold a NUL character; `filled` when the column may not be blank. */
export interface NulTexts {
  table: Table
  column: string
  filled: boolean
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
  for (const [table, rules] of Object.entries(tableRules(migrations)) as [Table, [string, string][]][]) {
    const [counts] = await check.select<Record<string, number | null>>(countingQuery(table, rules, texts[table]))
    if (!counts) return { problem: `${table}: no answer to the row check` }
    for (const [name] of rules) {
      const broken = counts[name]
      if (broken) return { problem: `${table}.${name}: ${broken} row(s) the program could not have written` }
    }
    for (const [column, kind] of texts[table]) {
      if (counts[nulCount(column)]) nulTexts.push({ table, column, filled: kind === 'filled' })
    }
  }

  const problem = (await tableProblem(check)) ?? (await pageProblem(check, migrations))
  return problem ? { problem } : { problem: null, nulTexts }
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

// The bytes of texts read by one call. The plugin's JSON answer writes a control character as six
// bytes, so an answer stays within six times this, whatever the texts hold; a longer text is read alone.
const NUL_READ_BYTES = 1024 * 1024
// The sizes of texts listed by one call, a few dozen bytes of answer each.
const NUL_LIST_ROWS = 4096
// The JSON characters of mended texts written by one statement, well within what one call may carry.
const MEND_CHARS = 4 * 1024 * 1024

/**
 * Drops the NUL characters of the texts found by `checkRows`, on a writable connection to the file it
 * accepted. A text keeps them where dropping them would leave blank what the program never stores
 * blank, or give a student the number another student of the class holds: the page reads it as before.
 * Earlier builds may have stored a NUL in every cell of every roster, so one statement writes many rows;
 * a text may also be of a megabyte, so the texts are read by their size, not by their number.
 */
export async function dropNulCharacters(db: SqlConnection, found: readonly NulTexts[]): Promise<void> {
  for (const { table, column, filled } of found) {
    // One JSON object of mended texts by id; SQLite parses it once for the whole statement.
    const update =
      `UPDATE OR IGNORE ${table} SET ${column} = json_extract($1, '$."' || id || '"') ` +
      'WHERE id IN (SELECT CAST(key AS INTEGER) FROM json_each($1))'
    const holdsNul = `instr(${column}, char(0)) > 0`
    let batch: string[] = []
    let size = 0
    const write = async () => {
      if (batch.length > 0) await db.execute(update, [`{${batch.join(',')}}`])
      batch = []
      size = 0
    }
    const mend = async (first: number, last: number) => {
      const rows = shaped<{ id: number; text: string }>(
        await db.select(
          `SELECT id, ${column} AS text FROM ${table} WHERE id BETWEEN $1 AND $2 AND ${holdsNul} ORDER BY id`,
          [first, last],
        ),
        { id: 'integer', text: 'text' },
      )
      for (const row of rows) {
        const text = row.text.replaceAll('\0', '')
        if (filled && text.trim() === '') continue
        const entry = `"${row.id}":${JSON.stringify(text)}`
        if (size + entry.length > MEND_CHARS) await write()
        batch.push(entry)
        size += entry.length
      }
    }

    let after = 0
    for (;;) {
      const sizes = shaped<{ id: number; bytes: number }>(
        await db.select(
          `SELECT id, ${bytes(column)} AS bytes FROM ${table} WHERE ${holdsNul} AND id > $1 ` +
            `ORDER BY id LIMIT ${NUL_LIST_ROWS}`,
          [after],
        ),
        { id: 'integer', bytes: 'integer' },
      )
      if (sizes.length === 0) break
      // Consecutive rows of at most NUL_READ_BYTES together, or one longer row, in each read.
      let start = 0
      let read = 0
      for (const [index, row] of sizes.entries()) {
        if (index > start && read + row.bytes > NUL_READ_BYTES) {
          await mend(sizes[start]!.id, sizes[index - 1]!.id)
          start = index
          read = 0
        }
        read += row.bytes
      }
      await mend(sizes[start]!.id, sizes.at(-1)!.id)
      after = sizes.at(-1)!.id
    }
    await write()
  }
}
