// The page's only road to the native side: one call form over the shell's IPC bridge, and the
// plugin calls built on it.

export type InvokeArgs = Record<string, unknown> | Uint8Array

export interface InvokeOptions {
  /** Extra request headers; only writeFile uses them. */
  headers?: Record<string, string>
}

/** A value that an SQL statement can bind: booleans are passed as 1 and 0 by the callers. */
export type SqlValue = string | number | null

export interface QueryResult {
  lastInsertId: number | null
  rowsAffected: number
}

export interface DialogFilter {
  name: string
  /** Without the dot, e.g. "xlsx". */
  extensions: string[]
}

export interface OpenDialogOptions {
  filters?: DialogFilter[]
  multiple?: boolean
}

export interface SaveDialogOptions {
  defaultPath?: string
  filters?: DialogFilter[]
}

/** Base folders a relative file path can be resolved against. */
export const BaseDirectory = {
  AppData: 14,
} as const
export type BaseDirectory = (typeof BaseDirectory)[keyof typeof BaseDirectory]

export interface FsOptions {
  baseDir?: BaseDirectory
}

export interface ReadFileOptions extends FsOptions {
  /** read_file refuses a file larger than this many bytes before reading it. */
  maxBytes?: number
}

/** How read_file's refusal of a file over `maxBytes` begins. */
const FILE_TOO_LARGE = 'File too large'

/** Whether a failed readFile was refused for being larger than its `maxBytes`. */
export function isFileTooLarge(cause: unknown): boolean {
  return typeof cause === 'string' && cause.startsWith(FILE_TOO_LARGE)
}

// In the program's window the page is served from app://localhost/ and calls the custom ipc
// scheme; served over HTTP (the test host) it calls /ipc on its own origin. Read at each call so
// the page never caches an address it was not served from.
function ipcBase(): string {
  const here = globalThis.location
  if (here.protocol === 'app:') return 'ipc://localhost'
  return `${here.origin}/ipc`
}

// Byte arrays inside an argument record travel as lists of numbers, not as index-keyed objects.
function jsonReplacer(_key: string, value: unknown): unknown {
  return value instanceof Uint8Array ? Array.from(value) : value
}

async function decodeAnswer(response: Response): Promise<unknown> {
  const type = (response.headers.get('content-type') ?? '').split(';')[0]!.trim().toLowerCase()
  if (type === 'application/json') {
    const text = await response.text()
    return text === '' ? null : JSON.parse(text)
  }
  if (type.startsWith('text/')) return response.text()
  return new Uint8Array(await response.arrayBuffer())
}

/**
 * Calls a shell command such as "plugin:sql|select". Resolves with the decoded answer; rejects with
 * the command's error message as plain text, never with an exception object.
 */
export async function invoke<T = unknown>(
  command: string,
  args: InvokeArgs = {},
  options: InvokeOptions = {},
): Promise<T> {
  const raw = args instanceof Uint8Array
  const headers: Record<string, string> = {
    'Content-Type': raw ? 'application/octet-stream' : 'application/json',
    ...options.headers,
  }
  let response: Response
  try {
    response = await fetch(`${ipcBase()}/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers,
      body: raw ? (args as Uint8Array<ArrayBuffer>) : JSON.stringify(args, jsonReplacer),
    })
  } catch (cause) {
    // The bridge itself failed; callers still get text, as they do for a refused command.
    throw cause instanceof Error ? cause.message : String(cause)
  }
  try {
    if (response.status !== 200) throw await response.text()
    return (await decodeAnswer(response)) as T
  } catch (cause) {
    throw cause instanceof Error ? cause.message : cause
  }
}

/** A handle on one database of the SQL plugin; it holds only the URL the plugin answered with. */
export class SqlConnection {
  readonly path: string

  constructor(path: string) {
    this.path = path
  }

  /** Opens the database, creating it, and applying its migrations each time a load opens its file. */
  static async load(url: string): Promise<SqlConnection> {
    const path = await invoke<string>('plugin:sql|load', { db: url })
    return new SqlConnection(path)
  }

  async execute(query: string, values: SqlValue[] = []): Promise<QueryResult> {
    const [rowsAffected, lastInsertId] = await invoke<[number, number | null]>('plugin:sql|execute', {
      db: this.path,
      query,
      values,
    })
    return { lastInsertId, rowsAffected }
  }

  async select<T = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<T[]> {
    return invoke<T[]>('plugin:sql|select', { db: this.path, query, values })
  }

  /** Closes the named database, or every database the plugin holds open when no name is given. */
  async close(name?: string): Promise<boolean> {
    return invoke<boolean>('plugin:sql|close', name === undefined ? {} : { db: name })
  }
}

/** The chosen path, or null when the teacher cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|open', { options })
}

/** The chosen path, or null when the teacher cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options })
}

export async function readFile(path: string, options?: ReadFileOptions): Promise<Uint8Array> {
  const answer = await invoke<Uint8Array | number[]>('plugin:fs|read_file', { path, options })
  return answer instanceof Uint8Array ? answer : Uint8Array.from(answer)
}

// A header carries only ASCII: everything outside the unreserved set is percent-encoded as UTF-8,
// including the few marks that encodeURIComponent lets through.
function encodePathHeader(path: string): string {
  return encodeURIComponent(path).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`)
}

/** Replaces (or creates) the whole file with the given bytes. */
export async function writeFile(path: string, bytes: Uint8Array, options?: FsOptions): Promise<void> {
  const headers: Record<string, string> = { path: encodePathHeader(path) }
  // Without options the header stays out and the plugin applies its defaults (create, replace).
  if (options !== undefined) headers.options = JSON.stringify(options)
  await invoke('plugin:fs|write_file', bytes, { headers })
}

/** Hands a file to the system's default application. */
export async function openPath(path: string): Promise<void> {
  await invoke('plugin:opener|open_path', { path })
}
