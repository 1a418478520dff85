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

/**
 * The most text, in UTF-8 bytes, that the students of one class may hold together in their numbers,
 * names and notes, which the class page loads at once. A full class of 70 typed to the limit holds
 * 70 × 3 × 30,000 bytes (a UTF-16 code unit is at most 3 bytes), 6.3 MB; no earlier build's class comes
 * near the bound either. Without it a backup of 70 notes of 1 MiB restores, and the plugin's JSON answer
 * of that roster, which writes a control character as six bytes, takes seconds and gigabytes.
 */
export const MAX_CLASS_TEXT_BYTES = 16 * 1024 * 1024
