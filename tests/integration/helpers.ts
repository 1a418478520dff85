import { beforeEach, expect, vi } from 'vitest'
import { createClass } from '../../page/data/classRepository'
import { importStudents, listStudents } from '../../page/data/studentRepository'
import type { Result } from '../../page/foundation/result'
import type { ClassInfo, ClassInput, RosterRow, Student } from '../../page/foundation/types'

/** The value of a Result that the test expects to succeed. */
export function valueOf<T>(result: Result<T>): T {
  if (!result.ok) throw new Error(`expected success, got ${result.error.kind} ${result.error.message}`)
  return result.value
}

type LogEntry = [message: string, context: Record<string, unknown>]

/** Error entries written during each test of the file: the message of each line and its context. */
export function captureErrors(): { messages: () => string[]; entries: () => LogEntry[] } {
  const spy = vi.spyOn(console, 'error').mockImplementation(() => {})
  beforeEach(() => {
    spy.mockClear()
  })
  const entries = (): LogEntry[] =>
    spy.mock.calls.map(([line, context]) => {
      const match = /^\[[^\]]+\] \[error\] (.*)$/.exec(String(line))
      expect(match, `log line ${String(line)}`).not.toBeNull()
      return [match![1]!, context as Record<string, unknown>]
    })
  return { messages: () => entries().map(([message]) => message), entries }
}

export async function makeClass(input: Partial<ClassInput> = {}): Promise<ClassInfo> {
  return valueOf(await createClass({ name: '一班', rowCount: 6, colCount: 8, layoutMode: 'grid', ...input }))
}

/** Roster rows numbered from `first`, genders alternating. */
export function rosterRows(count: number, first = 1): RosterRow[] {
  return Array.from({ length: count }, (_, i) => ({
    studentNo: String(first + i).padStart(3, '0'),
    name: `学生${first + i}`,
    gender: i % 2 === 0 ? 'male' : 'female',
    heightCm: 150 + (i % 30),
    score: 60 + (i % 40),
  }))
}

/** A class with `count` students, imported in one batch. */
export async function classWithStudents(count: number, input: Partial<ClassInput> = {}): Promise<{
  cls: ClassInfo
  students: Student[]
}> {
  const cls = await makeClass(input)
  if (count > 0) {
    expect(valueOf(await importStudents(cls.id, rosterRows(count)))).toEqual({ imported: count, errors: [] })
  }
  return { cls, students: valueOf(await listStudents(cls.id)) }
}

/** Lets the clock move on so that consecutive rows get distinct created_at texts. */
export function tick(ms = 5): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms))
}

type Fetch = typeof globalThis.fetch

/**
 * Runs `run` while every call the page sends goes through `through`, which answers it itself or hands
 * it to the real fetch; the real fetch is back afterwards, whatever `run` did.
 */
export async function withFetch<T>(
  through: (input: Parameters<Fetch>[0], init: Parameters<Fetch>[1], real: Fetch) => ReturnType<Fetch>,
  run: () => Promise<T>,
): Promise<T> {
  const real = globalThis.fetch
  const spy = vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => through(input, init, real))
  try {
    return await run()
  } finally {
    spy.mockRestore()
  }
}
