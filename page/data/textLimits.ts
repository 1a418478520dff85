/**
 * The longest text a teacher types in a name, a student number, a note or a record's name, and the
 * longest roster cell the import takes. No real name or note comes near it.
 */
export const MAX_TEXT_CHARS = 10_000

// What a restore takes is chosen from what the pages can open: each page must show within 5 s, its web
// process under 1 GiB, in WebKitGTK (`npm run bench:pages` builds the worst backup these bounds take and
// opens every page). The slowest text to draw is of control characters: each is looked up in every font,
// and the plugin's JSON answer writes it as six bytes. Measured so, the home, class and records pages
// draw about 110 KiB of it a second (2 MiB of class names took 18.6 s, 2 MiB of student texts 18 s), and
// a thousand class cards without names took 2.5 s. Every bound below is in UTF-8 bytes: SQLite counts
// the characters of a text only up to its first NUL.

/**
 * The most text the home page draws at once (every class's name, each row counted with ROW_DRAW_BYTES),
 * and the records page (the names of its first rows and of their classes). With half of the 5 s left as
 * margin: 256 KiB, about 2.5 s. The largest real backup draws far less (50 class names, a hundred record
 * names of 27 bytes), and so does each long text earlier builds wrote: an 11,000-character class name is
 * 33 KB, a 15,000-character record name 45 KB.
 */
export const PAGE_DRAW_BYTES = 256 * 1024

/**
 * The most text a class page draws at once: its students' numbers, names and notes, each row counted
 * with ROW_DRAW_BYTES, and the names once more, which a reopened chart draws again in its seats after
 * the roster (the class's rules, read, count too). At PAGE_DRAW_BYTES a reopened chart took 4.5 to
 * 5.3 s; 160 KiB still holds a student typed to the limit in every field (120 KB, the name counted
 * twice) beside 69 others, and a 12,000-character note of 36 KB.
 */
export const CLASS_PAGE_DRAW_BYTES = 160 * 1024

/** What drawing one row costs beyond its texts, as bytes of text: a thousand class cards took 2.5 s. */
export const ROW_DRAW_BYTES = 256

/** The records page draws this many rows at first, and as many more when the teacher scrolls near their end. */
export const RECORD_ROWS_DRAWN_AT_ONCE = 100

/**
 * The most that the records page loads to list every record: their names, each counted with
 * RECORD_LIST_ROW_BYTES for its id, class, time and keys in the plugin's answer. 10,000 records whose
 * names are 4 MiB of control characters listed in 2.0 s; the largest real backup's 10,000 records count
 * 1.5 MB.
 */
export const RECORD_LIST_BYTES = 2 * 1024 * 1024
export const RECORD_LIST_ROW_BYTES = 128

/**
 * The longest text a restore takes in any column; a page's whole budget caps the texts it draws, and
 * this caps what no page draws: a record's chart, read when the record is opened, and a class's rules.
 * The largest chart the program writes is 12 KB; the longest text earlier builds wrote is the
 * 15,000-character record name of 45 KB.
 */
export const MAX_STORED_TEXT_BYTES = 64 * 1024
