/** The bookkeeping table that the native migration runner keeps inside every database it migrates. */
export const MIGRATIONS_TABLE = '_sedorin_migrations'

export interface KnownMigration {
  version: number
  /** The SHA-384 digest of the migration's text, as lowercase hex: what the bookkeeping row records. */
  checksum: string
}

/**
 * The migrations this program applies to seating.db, oldest first. The runner refuses to open a file
 * that records any other version or another digest, so the restore check refuses such a file before it
 * replaces the database. Append-only, like the migration list it mirrors.
 */
export const KNOWN_MIGRATIONS: readonly KnownMigration[] = [
  {
    version: 1,
    checksum:
      '41f3087cf2851a2e5ed9b4e3331b1280a80f92e48941e5347bf565839f500f20d48036ee8589ed955d173a02a760d78f',
  },
  {
    version: 2,
    checksum:
      '57f5c2895b610fff74d205341138f6dec6f7717e598eee53bd3b3f46ce74d45fa17cda0fb0eafd1c3665e9785663d23a',
  },
]
