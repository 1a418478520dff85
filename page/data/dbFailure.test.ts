import { expect, test } from 'vitest'
import { isUniqueViolation } from './dbFailure'

const sqlite = 'UNIQUE constraint failed: exclusions.class_id, exclusions.student_a_id, exclusions.student_b_id'

test.each<[string, unknown, boolean]>([
  ['plain text from a failed call', sqlite, true],
  ['an exception', new Error(`error returned from database: ${sqlite}`), true],
  ['an error record', { kind: 'db', message: sqlite }, true],
  ['another constraint', 'FOREIGN KEY constraint failed', false],
  ['a CHECK failure', 'CHECK constraint failed: row_count BETWEEN 1 AND 15', false],
  ['a record without a text message', { message: 42 }, false],
  ['nothing', undefined, false],
])('a unique-key clash is recognised in %s', (_, cause, expected) => {
  expect(isUniqueViolation(cause)).toBe(expected)
})
