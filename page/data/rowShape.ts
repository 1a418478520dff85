/**
 * What one column of a row must hold: a text, a whole number, any number, one of a few texts; with
 * "?" it may also be NULL. The SQL plugin hands a stored BLOB over as a list of byte values and any
 * value as it is stored, whatever the column's declared type.
 */
export type ColumnShape = 'text' | 'integer' | 'number' | 'text?' | 'integer?' | 'number?' | readonly string[]

export type RowShape<Row> = { readonly [K in keyof Row]: ColumnShape }

/** A row read from the database that the program could not have written. */
export class UnexpectedRow extends Error {}

function fits(value: unknown, shape: ColumnShape): boolean {
  if (typeof shape !== 'string') return typeof value === 'string' && shape.includes(value)
  if (value === null) return shape.endsWith('?')
  if (shape.startsWith('text')) return typeof value === 'string'
  if (shape.startsWith('integer')) return Number.isSafeInteger(value)
  return typeof value === 'number' && Number.isFinite(value)
}

function describe(value: unknown): string {
  const text = JSON.stringify(value) ?? String(value)
  return text.length > 40 ? `${text.slice(0, 40)}…` : text
}

/**
 * The rows, each checked against the shape before the page uses it. Raises `UnexpectedRow` naming the
 * first column that does not fit; a repository's guarded block turns it into its own logged failure,
 * which the page shows, so an unexpected row never travels on as if it were right.
 */
export function shaped<Row>(rows: readonly unknown[], shape: RowShape<Row>): Row[] {
  for (const row of rows) {
    if (row === null || typeof row !== 'object') throw new UnexpectedRow(`a row is ${describe(row)}`)
    for (const [column, wanted] of Object.entries(shape) as [string, ColumnShape][]) {
      const value = (row as Record<string, unknown>)[column]
      if (!fits(value, wanted)) {
        throw new UnexpectedRow(`column ${column} holds ${describe(value)}, not ${String(wanted)}`)
      }
    }
  }
  return rows as Row[]
}
