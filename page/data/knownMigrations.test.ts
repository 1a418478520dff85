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

  // The native list gives each version the text of the file with the same number; the embedded text
  // is named after the file without its number.
  const numberOf = new Map(files.map((name) => [name.slice(5, -'.sql'.length), Number(name.slice(0, 4))]))
  const source = readFileSync(new URL('migrations.cpp', folder), 'utf8')
  const pairs = [...source.matchAll(/\{(\d+), "[a-z_]+", std::string\(migration_texts::([a-z_]+)\)/g)]
  expect(pairs.map(([, version, text]) => [Number(version), numberOf.get(text ?? '')])).toEqual(
    embedded.map(({ version }) => [version, version]),
  )
})
