import { expect, test } from 'vitest'
import { expectedSchema, schemaDifferences, type SchemaObject } from './knownSchema'

const current = expectedSchema(2)!
const without = (name: string) => current.filter((object) => object.name !== name)
const changed = (name: string, change: Partial<SchemaObject>) =>
  current.map((object) => (object.name === name ? { ...object, ...change } : object))
const wipe: SchemaObject = {
  type: 'trigger',
  name: 'wipe',
  tbl_name: 'seating_records',
  sql: 'CREATE TRIGGER wipe AFTER INSERT ON seating_records BEGIN DELETE FROM students; END',
}
const loop: SchemaObject = {
  type: 'view',
  name: 'students',
  tbl_name: 'students',
  sql: 'CREATE VIEW students AS WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r) SELECT i FROM r',
}
const notes: SchemaObject = { type: 'table', name: 'notes', tbl_name: 'notes', sql: 'CREATE TABLE notes (x)' }
const shouted = { ...current.find((object) => object.name === 'students')!, name: 'STUDENTS' }

test.each<[string, readonly SchemaObject[], number, string[]]>([
  ['what the migrations build, in any order', [...current].reverse(), 2, []],
  ['an older file with the first migration only', expectedSchema(1)!, 1, []],
  ['a trigger added', [...current, wipe], 2, ['unexpected trigger wipe']],
  ['a view in place of a table', [...without('students'), loop], 2, ['students is a view, not a table']],
  ['an index dropped', without('idx_students_class'), 2, ['missing index idx_students_class']],
  ['a table of its own', [...current, notes], 2, ['unexpected table notes']],
  ['a table without its CHECKs', changed('classes', { sql: 'CREATE TABLE classes (id)' }), 2, ['changed table classes']],
  ['an index on another table', changed('idx_students_class', { tbl_name: 'classes' }), 2, ['changed index idx_students_class']],
  ['the first migration only, with both recorded', expectedSchema(1)!, 2, ['changed table seating_rule_configs']],
  ['both migrations, with the first recorded', current, 1, ['changed table seating_rule_configs']],
  ['a name twice', [...current, current[0]!], 2, [`duplicate index ${current[0]!.name}`]],
  ['a name in capitals', [...without('students'), shouted], 2, ['unexpected table STUDENTS', 'missing table students']],
  ['no migration recorded', current, 0, ['no schema for 0 migrations']],
])('%s', (_, found, count, differences) => {
  expect(schemaDifferences(found, count)).toEqual(differences)
})

test('the table lists the bookkeeping table and SQLite’s own entries beside the five tables', () => {
  const names = current.map((object) => `${object.type} ${object.name}`)
  const tables = ['classes', 'students', 'exclusions', 'seating_records', 'seating_rule_configs']
  for (const table of [...tables, '_sedorin_migrations', 'sqlite_sequence']) expect(names).toContain(`table ${table}`)
  expect(names.filter((name) => name.startsWith('trigger') || name.startsWith('view'))).toEqual([])
})
