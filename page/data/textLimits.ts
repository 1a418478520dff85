/**
 * The longest text a teacher types in a name, a student number, a note or a record's name, and the
 * longest roster cell the import takes. No real name or note comes near it.
 */
export const MAX_TEXT_CHARS = 10_000

/**
 * The longest text, in UTF-8 bytes, that a restore takes in any column. Earlier builds stored typed
 * texts without a limit and the page stores a record's JSON as it is, so the bound sits far above what
 * either wrote (a pasted note of 12,000 characters is 36 KB, the largest record 12 KB): 1 MiB is at
 * least 262,144 characters of any kind, 26 times MAX_TEXT_CHARS. It is counted in bytes because SQLite
 * counts the characters of a text only up to its first NUL.
 */
export const MAX_STORED_TEXT_BYTES = 1024 * 1024
