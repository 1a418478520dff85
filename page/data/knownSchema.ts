import KNOWN_SCHEMA from './knownSchema.json'

/** One entry of a database's catalogue (sqlite_master); `sql` is null for SQLite's own indexes. */
export interface SchemaObject {
  type: string
  name: string
  tbl_name: string
  sql: string | null
}

/**
 * The catalogue that the program's migrations build, for a file that has applied the first `count` of
 * them, or null when there is no such number. Generated from the migration runner itself (a native test
 * keeps the table in step), so it lists the bookkeeping table and SQLite's own entries too.
 */
export function expectedSchema(count: number): readonly SchemaObject[] | null {
  return count >= 1 && count <= KNOWN_SCHEMA.length ? KNOWN_SCHEMA[count - 1]!.objects : null
}

const describe = (object: SchemaObject) => `${object.type} ${object.name}`

/**
 * What differs between a file's catalogue and the one `count` migrations build: every entry missing,
 * added (a trigger, a view, an index of its own) or changed (another definition, a view in place of a
 * table), for the log. Empty when they are the same; the order of the entries does not matter.
 */
export function schemaDifferences(found: readonly SchemaObject[], count: number): string[] {
  const expected = expectedSchema(count)
  if (!expected) return [`no schema for ${count} migrations`]
  const wanted = new Map(expected.map((object) => [object.name, object]))
  const differences: string[] = []
  const seen = new Set<string>()
  for (const object of found) {
    const known = wanted.get(object.name)
    if (seen.has(object.name)) differences.push(`duplicate ${describe(object)}`)
    seen.add(object.name)
    if (!known) differences.push(`unexpected ${describe(object)}`)
    else if (object.type !== known.type) differences.push(`${object.name} is a ${object.type}, not a ${known.type}`)
    else if (object.tbl_name !== known.tbl_name || object.sql !== known.sql) differences.push(`changed ${describe(object)}`)
  }
  for (const known of expected) if (!seen.has(known.name)) differences.push(`missing ${describe(known)}`)
  return differences
}
