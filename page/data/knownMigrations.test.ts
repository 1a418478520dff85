import { createHash } from 'node:crypto'
import { readdirSync, readFileSync } from 'node:fs'
import { expect, test } from 'vitest'
import { KNOWN_MIGRATIONS } from './knownMigrations'

const folder = new URL('../../src/migrations/', import.meta.url)

// A migration added or changed natively without this list would make the restore refuse every
// backup of the new version, or accept one that the next start refuses.
test('the list matches the migration texts the program embeds, version by version', () => {
  const files = readdirSync(folder).filter((name) => name.endsWith('.sql')).sort()
  const embedded = files.map((name) => ({
    version: Number(name.slice(0, 4)),
    checksum: createHash('sha384').update(readFileSync(new URL(name, folder))).digest('hex'),
  }))
  expect(KNOWN_MIGRATIONS).toEqual(embedded)

  // The native list gives each version the text of the file with the same number.
  const source = readFileSync(new URL('migrations.cpp', folder), 'utf8')
  const pairs = [...source.matchAll(/\{(\d+), "[a-z_]+", std::string\(embedded_sql::sql_(\d{4})_/g)]
  expect(pairs.map(([, version, file]) => [Number(version), Number(file)])).toEqual(
    embedded.map(({ version }) => [version, version]),
  )
})
