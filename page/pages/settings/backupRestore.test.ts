import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { KNOWN_MIGRATIONS } from '../../data/knownMigrations'
import { expectedSchema, type SchemaObject } from '../../data/knownSchema'

// A stand-in for the shell: every plugin call is recorded as "command detail", and answers come from
// the defaults of a healthy database and a valid backup unless a test overrides them.
const fake = vi.hoisted(() => ({ toasts: [] as unknown[][] }))
vi.mock('../../foundation/notify', () => ({
  notifySuccess: (...args: unknown[]) => fake.toasts.push(['success', ...args]),
  notifyError: (error: { message: string }) => fake.toasts.push(['error', error.message]),
  notify: (message: string) => fake.toasts.push(['plain', message]),
}))

const CHOSEN = "/home/老师/it's/备份.db"
const CHECK = `sqlite:${CHOSEN}?mode=ro`
const COPY = '.seating.db.restore'
const SCHEMA = 'SELECT type, name, tbl_name, sql FROM sqlite_master'
const DEST = "/home/老师/it's/新备份.db"

let calls: string[]
// Answers by the start of a recorded call: an Error value fails the call with its message.
let answers: [prefix: string, answer: unknown][]
let logged: [string, Record<string, unknown>][]

function answerFor(call: string, fallback: unknown): unknown {
  const found = answers.find(([prefix]) => call.startsWith(prefix))
  return found ? found[1] : fallback
}

// The row checks' long queries are recorded by what they look at.
function shortQuery(query: string): string {
  if (query.includes('FROM sqlite_sequence')) return 'sqlite_sequence'
  const table = /^SELECT sum\(NOT .* FROM (\w+)$/s.exec(query)
  if (table) return `rows of ${table[1]}`
  if (query.includes('AS recordNames')) return 'page loads'
  if (query.includes('count(*) FROM classes) AS classes')) return 'row counts'
  if (query.includes('GROUP BY class_id')) return 'students per class'
  if (query.includes('pragma_foreign_key_check')) return 'foreign keys'
  return query
}

function defaultSelect(query: string): unknown {
  if (query.includes("name = 'classes'")) return [{ name: 'classes' }]
  // A table's broken rows per rule: none.
  if (shortQuery(query).startsWith('rows of ')) return [{}]
  if (query.includes('FROM sqlite_sequence')) return [{ broken: null, repeated: 0 }]
  // The rows of an empty database, and what each page loads of it.
  if (shortQuery(query) === 'row counts') {
    return [{ classes: 0, students: 0, exclusions: 0, seating_records: 0, seating_rule_configs: 0 }]
  }
  if (shortQuery(query) === 'page loads') return [{ classNames: null, classTexts: null, recordNames: null }]
  if (query === 'PRAGMA wal_checkpoint') return [{ busy: 0, log: 0, checkpointed: 0 }]
  if (query === SCHEMA) return expectedSchema(2)
  if (query.includes('FROM _sedorin_migrations')) return KNOWN_MIGRATIONS.map((m) => ({ ...m, success: 1 }))
  if (query === 'PRAGMA integrity_check') return [{ integrity_check: 'ok' }]
  return []
}

beforeEach(() => {
  calls = []
  answers = []
  logged = []
  fake.toasts = []
  vi.resetModules()
  vi.stubGlobal('location', new URL('http://127.0.0.1:4321/'))
  vi.spyOn(console, 'error').mockImplementation((line: string, context: Record<string, unknown>) => {
    logged.push([line.replace(/^\[[^\]]+\] \[error\] /, ''), context])
  })
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(url.split('/ipc/')[1]!).replace(/^plugin:/, '')
      let call: string
      let fallback: unknown = null
      if (init.body instanceof Uint8Array) {
        const headers = init.headers as Record<string, string>
        call = `${command} ${decodeURIComponent(headers.path!)} ${headers.options ?? ''}`.trim()
      } else {
        const args = JSON.parse(init.body as string) as Record<string, unknown>
        const options = args.options as { baseDir?: number; maxBytes?: number } | undefined
        const detail = args.query !== undefined ? shortQuery(String(args.query)) : (args.path ?? args.db ?? '')
        const limit = options?.maxBytes ? ` at most ${options.maxBytes}` : ''
        call = `${command} ${detail}${options?.baseDir ? ` base ${options.baseDir}` : ''}${limit}`.trim()
        if (command === 'sql|load') fallback = args.db
        if (command === 'sql|execute') fallback = [0, 0]
        if (command === 'sql|select') fallback = defaultSelect(String(args.query))
        if (command === 'sql|close') fallback = true
        if (command === 'fs|read_file') fallback = new Uint8Array([1, 2, 3])
      }
      calls.push(call)
      const answer = answerFor(call, fallback)
      if (answer instanceof Error) return new Response(answer.message, { status: 500 })
      if (answer instanceof Uint8Array) {
        const headers = { 'Content-Type': 'application/octet-stream' }
        return new Response(answer as Uint8Array<ArrayBuffer>, { headers })
      }
      return new Response(JSON.stringify(answer), { headers: { 'Content-Type': 'application/json' } })
    }),
  )
})

afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const OPEN_SHARED = ['sql|load sqlite:seating.db', 'sql|execute PRAGMA foreign_keys = ON']
const VACUUM = `sql|execute VACUUM INTO '/home/老师/it''s/新备份.db'`
const checks = (url: string) => [
  `sql|load ${url}`,
  "sql|select SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'classes'",
  'sql|select PRAGMA wal_checkpoint',
  `sql|select ${SCHEMA}`,
  'sql|select SELECT version, lower(hex(checksum)) AS checksum, success FROM _sedorin_migrations ORDER BY version',
  'sql|select row counts',
  'sql|select PRAGMA integrity_check',
  ...['classes', 'students', 'exclusions', 'seating_records', 'seating_rule_configs'].map(
    (table) => `sql|select rows of ${table}`,
  ),
  'sql|select students per class',
  'sql|select sqlite_sequence',
  'sql|select foreign keys',
  'sql|select page loads',
  `sql|close ${url}`,
]
const CHECKS = checks(CHECK)
// The restore checks the log beside the chosen file there, and everything else on its copy.
const COPY_CHECKS = checks(`sqlite:${COPY}?mode=ro`)
const BESIDE = [...CHECKS.slice(0, 3), CHECKS.at(-1)!]
const COPY_WRITE = `fs|write_file ${COPY} {"baseDir":14}`
// The chosen file is read only up to the size limit, refused before any byte is read past it.
const READ = `fs|read_file ${CHOSEN} at most ${256 * 1024 * 1024}`
// After the chosen file was read: its bytes checked in the copy, put in place, the copy emptied.
const AFTER_READ = [
  COPY_WRITE,
  ...COPY_CHECKS,
  'sql|close',
  'fs|write_file seating.db {"baseDir":14}',
  ...OPEN_SHARED,
  COPY_WRITE,
]

const messages = () => logged.map(([message]) => message)

async function modules() {
  const db = await import('../../foundation/db')
  await db.getDb()
  calls = []
  return {
    backup: await import('./backup'),
    restore: await import('./restore'),
    page: await import('./settingsPage'),
  }
}

describe('backup', () => {
  test('VACUUM INTO the chosen path with its quote doubled; nothing else', async () => {
    const { backup } = await modules()
    expect(await backup.backupDatabase(DEST)).toEqual({ ok: true, value: undefined })
    expect(calls).toEqual([VACUUM])
    expect(logged).toEqual([])
  })

  test.each([
    { failing: [] as string[], result: { ok: true, value: undefined }, log: [] as string[] },
    { failing: ['fs|write_file'], result: 'BACKUP_FAILED', log: ['文件复制备份失败'] },
    { failing: ['fs|read_file'], result: 'BACKUP_FAILED', log: ['文件复制备份失败'] },
  ])('when VACUUM INTO fails, the byte copy with $failing failing closes, copies and reopens', async (c) => {
    const { backup } = await modules()
    answers = [
      [VACUUM, new Error('output file already exists')],
      ...c.failing.map((prefix) => [prefix, new Error('EIO')] as [string, Error]),
    ]
    const result = await backup.backupDatabase(DEST)
    expect(result).toEqual(
      c.result === 'BACKUP_FAILED' ? { ok: false, error: { kind: 'db', message: backup.BACKUP_FAILED } } : c.result,
    )
    const copy = ['sql|close', 'fs|read_file seating.db base 14', `fs|write_file ${DEST}`]
    const tried = c.failing.includes('fs|read_file') ? copy.slice(0, 2) : copy
    expect(calls).toEqual([VACUUM, ...tried, ...OPEN_SHARED])
    expect(messages()).toEqual(['VACUUM INTO 备份失败，降级为文件复制', ...c.log])
    expect(logged[0]![1]).toEqual({ error: 'output file already exists', destPath: DEST })
    for (const [, context] of logged.slice(1)) expect(context).toEqual({ error: 'EIO', destPath: DEST })
  })

  test('a failed reopening after the byte copy raises, logged after the connection failure', async () => {
    const { backup } = await modules()
    answers = [
      [VACUUM, new Error('disk I/O error')],
      ['sql|load', new Error('unable to open database file')],
    ]
    await expect(backup.backupDatabase(DEST)).rejects.toBe('unable to open database file')
    expect(messages()).toEqual(['VACUUM INTO 备份失败，降级为文件复制', '数据库连接失败', '重新打开数据库失败'])
  })
})

describe('restore check', () => {
  const MASTER = "sql|select SELECT name FROM sqlite_master WHERE type = 'table'"
  const migrations = (rows: unknown[]) => [
    'sql|select SELECT version, lower(hex(checksum)) AS checksum, success FROM _sedorin_migrations',
    rows,
  ]
  const [v1, v2] = KNOWN_MIGRATIONS.map((m) => ({ ...m, success: 1 }))
  const schema = (objects: readonly SchemaObject[]) => [`sql|select ${SCHEMA}`, objects]
  const current = expectedSchema(2)!
  const students = current.find((object) => object.name === 'students')!
  const trigger = {
    type: 'trigger',
    name: 'wipe',
    tbl_name: 'seating_records',
    sql: 'CREATE TRIGGER wipe AFTER INSERT ON seating_records BEGIN DELETE FROM students; END',
  }
  const view = { type: 'view', name: 'students', tbl_name: 'students', sql: 'CREATE VIEW students AS SELECT 1' }
  const bookkeeping = (sql: string) =>
    current.map((object) => (object.name === '_sedorin_migrations' ? { ...object, sql } : object))

  test.each([
    ['a file SQLite cannot open', [`sql|load ${CHECK}`, new Error('file is not a database')], 'invalid', 1],
    ['a query that fails', [MASTER, new Error('file is not a database')], 'invalid', 2],
    ['no table classes', [MASTER, []], 'invalid', 2],
    ['an unreadable log', ['sql|select PRAGMA wal_checkpoint', new Error('disk I/O error')], 'journal', 3],
    ['a log with frames', ['sql|select PRAGMA wal_checkpoint', [{ busy: 0, log: 4, checkpointed: 0 }]], 'journal', 3],
    ['no bookkeeping table', schema(current.filter((o) => !o.name.includes('_sedorin_migrations'))), 'invalid', 4],
    ['a bookkeeping table of another shape', schema(bookkeeping('CREATE TABLE _sedorin_migrations (v)')), 'schema', 4],
    ['a trigger', schema([...current, trigger]), 'schema', 5],
    ['students as a view', schema([...current.filter((o) => o !== students), view]), 'schema', 5],
    ['an index missing', schema(current.filter((o) => o.name !== 'idx_students_class')), 'schema', 5],
    ['the schema of one migration with two recorded', schema(expectedSchema(1)!), 'schema', 5],
    ['a newer migration', migrations([v1, v2, { version: 3, checksum: 'ab', success: 1 }]), 'newer', 5],
    ['no migration recorded', migrations([]), 'schema', 5],
    ['version 2 without 1', migrations([v2]), 'schema', 5],
    ['a partial migration', migrations([v1, { ...v2, success: 0 }]), 'schema', 5],
    ['a changed checksum', migrations([v1, { ...v2, checksum: '00'.repeat(48) }]), 'schema', 5],
    [
      'more records than the records page loads',
      ['sql|select row counts', [{ classes: 1, students: 0, exclusions: 0, seating_records: 24_577, seating_rule_configs: 0 }]],
      'content',
      6,
    ],
    ['a failed integrity check', ['sql|select PRAGMA integrity_check', [{ integrity_check: 'row 3 missing' }]], 'damaged', 7],
    ['a damaged file', ['sql|select PRAGMA integrity_check', new Error('database disk image is malformed')], 'damaged', 7],
    // A call that fails for another reason (here: the database was closed meanwhile) is no finding.
    ['a log check that fails', ['sql|select PRAGMA wal_checkpoint', new Error('not loaded')], 'invalid', 3],
    ['an integrity check that fails', ['sql|select PRAGMA integrity_check', new Error('not loaded')], 'invalid', 7],
    ['a blob as a student number', ['sql|select rows of students', [{ id: 0, student_no: 1 }]], 'content', 9],
    ['a class of 71', ['sql|select students per class', [{ class_id: 3, n: 71 }]], 'content', 13],
    ['a sequence past every id', ['sql|select sqlite_sequence', [{ broken: 1, repeated: 0 }]], 'content', 14],
    ['a sequence named twice', ['sql|select sqlite_sequence', [{ broken: 0, repeated: 1 }]], 'content', 14],
    [
      'a row naming a missing one',
      ['sql|select foreign keys', [{ table: 'students', rowid: 4, parent: 'classes' }]],
      'content',
      15,
    ],
    ['a row check that fails', ['sql|select rows of exclusions', new Error('not loaded')], 'invalid', 10],
  ] as const)('%s is refused and the check connection closed by its name', async (_, answer, refusal, steps) => {
    const { restore } = await modules()
    answers = [answer as [string, unknown]]
    const result = await restore.validateBackupFile(CHOSEN)
    expect(result).toEqual({ ok: false, error: { kind: 'db', message: restore.RESTORE_REFUSALS[refusal] } })
    const opened = steps > 1
    expect(calls).toEqual([...CHECKS.slice(0, steps), ...(opened ? [CHECKS.at(-1)] : [])])
    expect(messages()).toEqual(['还原校验失败：不是有效的备份文件'])
    expect(logged[0]![1]).toEqual({ error: expect.anything(), srcPath: CHOSEN })
  })

  test('a backup made before the second migration passes; a failed close of the check is only logged', async () => {
    const { restore } = await modules()
    answers = [
      migrations([v1]) as [string, unknown],
      schema(expectedSchema(1)!) as [string, unknown],
      [`sql|close ${CHECK}`, new Error('not loaded')],
    ]
    expect(await restore.validateBackupFile(CHOSEN)).toEqual({ ok: true, value: undefined })
    expect(calls).toEqual(CHECKS)
    expect(messages()).toEqual(['关闭校验连接失败'])
  })
})

describe('restore', () => {
  test('reads the chosen file once, checks a copy of its bytes, then puts those bytes in place', async () => {
    const { restore } = await modules()
    expect(await restore.restoreDatabase(CHOSEN)).toEqual({ ok: true, value: undefined })
    expect(calls).toEqual([...BESIDE, READ, ...AFTER_READ])
    const written = vi.mocked(fetch).mock.calls.filter(([, init]) => init?.body instanceof Uint8Array)
    expect(written.map(([, init]) => [...(init!.body as Uint8Array)])).toEqual([[1, 2, 3], [1, 2, 3], []])
    expect(logged).toEqual([])
  })

  test('a file past the size limit is refused, by the read itself, before its bytes reach the page', async () => {
    const { restore } = await modules()
    answers = [[READ, new Error('File too large: 1074790400 bytes, at most 268435456')]]
    expect(await restore.restoreDatabase(CHOSEN)).toEqual({
      ok: false,
      error: { kind: 'db', message: '所选备份文件过大（超过 256 MB），无法还原' },
    })
    expect(calls).toEqual([...BESIDE, READ])
    const reason = `larger than ${256 * 1024 * 1024} bytes`
    expect(logged).toEqual([['还原校验失败：不是有效的备份文件', { error: reason, srcPath: CHOSEN }]])
  })

  test.each([
    { failing: READ, after: [] as string[] },
    { failing: COPY_WRITE, after: [COPY_WRITE] },
    { failing: 'fs|write_file seating.db', after: AFTER_READ },
  ])('a failure of $failing ends as 还原失败 and leaves the database open', async ({ failing, after }) => {
    const { restore } = await modules()
    answers = [[failing, new Error('EIO')]]
    expect(await restore.restoreDatabase(CHOSEN)).toEqual({
      ok: false,
      error: { kind: 'db', message: '还原失败：无法写入应用数据目录' },
    })
    expect(calls).toEqual([...BESIDE, READ, ...after])
    expect(logged).toEqual([['还原覆盖数据库文件失败', { error: 'EIO', srcPath: CHOSEN }]])
  })

  test.each([
    { where: 'beside the chosen file', answer: ['sql|select PRAGMA wal_checkpoint', [{ log: 2 }]], calls: BESIDE },
    {
      where: 'in its copy',
      answer: ['sql|select PRAGMA integrity_check', [{ integrity_check: '*** in database main ***' }]],
      // The checks stop at the integrity check: the row checks never read a damaged file.
      calls: [...BESIDE, READ, COPY_WRITE, ...COPY_CHECKS.slice(0, 7), COPY_CHECKS.at(-1)!, COPY_WRITE],
    },
  ])('a file refused $where never reaches seating.db; the shared connection stays open', async (c) => {
    const { restore } = await modules()
    answers = [c.answer as [string, unknown]]
    const result = await restore.restoreDatabase(CHOSEN)
    expect(result.ok).toBe(false)
    expect(calls).toEqual(c.calls)
    expect(logged).toEqual([['还原校验失败：不是有效的备份文件', { error: expect.anything(), srcPath: CHOSEN }]])
  })
})

describe('settings flows', () => {
  async function flows() {
    const { page } = await modules()
    const state = page.initialSettingsState()
    const reload = vi.fn(async () => {})
    return { state, reload, ...page.settingsFlows(state, reload) }
  }

  test('a cancelled save dialog changes nothing; a backup toasts 备份完成 with 打开', async () => {
    const { state, startBackup } = await flows()
    answers = [['dialog|save', null]]
    await startBackup()
    expect(calls).toEqual(['dialog|save'])
    expect(fake.toasts).toEqual([])

    answers = [['dialog|save', DEST]]
    calls = []
    await startBackup()
    expect(state.backingUp).toBe(false)
    expect(calls).toEqual(['dialog|save', VACUUM])
    const action = { label: '打开', onClick: expect.any(Function) }
    expect(fake.toasts).toEqual([['success', '备份完成', { action }]])
    const [, , options] = fake.toasts[0] as [string, string, { action: { onClick: () => void } }]
    options.action.onClick()
    await vi.waitFor(() => expect(calls.at(-1)).toBe(`opener|open_path ${DEST}`))
  })

  test.each([
    {
      what: 'both ways failing',
      answers: [[VACUUM, new Error('x')], ['fs|write_file', new Error('EIO')]],
      toast: '备份失败：目标路径不可写或磁盘错误',
      log: ['VACUUM INTO 备份失败，降级为文件复制', '文件复制备份失败'],
    },
    {
      what: 'the dialog raising',
      answers: [['dialog|save', new Error('no display')]],
      toast: '备份失败，请重试',
      log: ['备份流程异常'],
    },
  ])('a backup with $what shows "$toast"', async (c) => {
    const { state, startBackup } = await flows()
    answers = [['dialog|save', DEST], ...c.answers].reverse() as [string, unknown][]
    await startBackup()
    expect(fake.toasts).toEqual([['error', c.toast]])
    expect(messages()).toEqual(c.log)
    expect(state.backingUp).toBe(false)
  })

  test('a double click opens one save dialog and makes one backup', async () => {
    const { startBackup } = await flows()
    answers = [['dialog|save', DEST]]
    await Promise.all([startBackup(), startBackup()])
    expect(calls).toEqual(['dialog|save', VACUUM])
  })

  test('choosing opens the confirmation with the path; a raising dialog is only logged', async () => {
    const { state, chooseRestoreFile } = await flows()
    answers = [['dialog|open', new Error('no display')]]
    await chooseRestoreFile()
    expect([state.restoreConfirmOpen, messages()]).toEqual([false, ['选择还原文件失败']])
    answers = [['dialog|open', null]]
    await chooseRestoreFile()
    expect(state.restoreConfirmOpen).toBe(false)
    answers = [['dialog|open', CHOSEN]]
    await Promise.all([chooseRestoreFile(), chooseRestoreFile()])
    expect(calls.filter((c) => c === 'dialog|open')).toHaveLength(3)
    expect([state.restorePath, state.restoreConfirmOpen]).toEqual([CHOSEN, true])
    expect(fake.toasts).toEqual([])
  })

  test.each([
    { what: 'a restore', answers: [], toast: ['success', '还原完成，已刷新数据'], log: [], reloads: 1 },
    {
      what: 'a refused file',
      answers: [['sql|select PRAGMA integrity_check', [{ integrity_check: 'bad' }]]],
      toast: ['error', '所选备份文件已损坏，无法还原'],
      log: ['还原校验失败：不是有效的备份文件'],
      reloads: 0,
    },
    {
      what: 'a failed reopening',
      answers: [['sql|load sqlite:seating.db', new Error('unable to open')]],
      toast: ['error', '还原失败，请重试'],
      log: ['数据库连接失败', '重新打开数据库失败', '还原流程异常'],
      reloads: 0,
    },
  ])('confirming $what: one toast, the lists reloaded only after success', async (c) => {
    const { state, reload, confirmRestore } = await flows()
    Object.assign(state, { restorePath: CHOSEN, restoreConfirmOpen: true })
    answers = c.answers as [string, unknown][]
    const first = confirmRestore()
    expect([state.restoreConfirmOpen, state.restoring]).toEqual([false, true])
    await Promise.all([first, confirmRestore()])
    expect(calls.filter((call) => call === `sql|load ${CHECK}`)).toHaveLength(1)
    expect(fake.toasts).toEqual([c.toast])
    expect(messages()).toEqual(c.log)
    expect(reload).toHaveBeenCalledTimes(c.reloads)
    expect([state.restoring, state.restorePath]).toEqual([false, null])
  })
})
