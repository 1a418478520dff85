/**
 * The longest text a teacher types in a name, a student number, a note or a record's name, and the
 * longest roster cell the import takes. No real name or note comes near it.
 */
export const MAX_TEXT_CHARS = 10_000

// What a restore takes is chosen from what the pages can open: each page must show within 5 s, its web
// process under 1 GiB, in WebKitGTK (`npm run bench:pages` builds the worst backups these bounds take and
// opens every page). A page draws at most SHOWN_GRAPHEMES of each text (foundation/shownText.ts), so
// what is left to grow with the texts is loading them: the plugin's JSON answer, which writes a control
// character as six bytes, its parsing and the page's stores. Every bound below is in UTF-8 bytes:
// SQLite counts the characters of a text only up to its first NUL.

/**
 * The most text one page loads at once. Every page loads the class names; a class page adds its
 * students' numbers, names and notes and its rules, the records page every record's name. Loading is
 * measured with texts of control characters, the slowest, which the plugin's JSON answer writes as
 * six bytes each. At 12 MiB of them in one class, with the longest chart beside it, a class page shows
 * in 2.5 s (0.5 s when empty), a reopened chart in 3.6 s, the web process under 700 MiB; 153
 * class names of 64 KiB show in 2.3 s, 190 record names of 64 KiB in 2.6 s. The budget holds a full
 * class typed to the limit in 4-byte characters (70 × 3 × 40,000 bytes, 8.4 MB), 200 class names of
 * 10,000 such characters, or 3,000 records named with a thousand Chinese characters; the largest real
 * backup loads under 2 MB.
 */
export const PAGE_LOAD_BYTES = 12 * 1024 * 1024

/**
 * What one class counts beyond its name: the home page draws a card for each, and a thousand cards
 * took 2.5 s to draw, about as long as loading 16 MiB of text. The budget holds at most 768 classes;
 * 758 with names of SHOWN_GRAPHEMES control characters showed in 2.9 s.
 */
export const CLASS_ROW_BYTES = 16 * 1024

/**
 * What one record counts beyond its name: its id, class, time and keys in the plugin's answer and its
 * place in the store. The records page draws only its first rows (DRAWN_ROWS_STEP); the
 * budget holds at most 24,576 records, and 24,542 unnamed ones listed in 0.5 s.
 */
export const RECORD_ROW_BYTES = 512

/**
 * The longest text a restore takes in any column; PAGE_LOAD_BYTES caps what the pages load together,
 * and this caps what is read alone: a record's chart and rules snapshot, read when the record is
 * opened. The largest chart the program writes is 12 KB; the longest texts earlier builds wrote are
 * the 15,000-character record name of 45 KB, and a note typed to the limit in 4-byte characters is
 * 40 KB.
 */
export const MAX_STORED_TEXT_BYTES = 64 * 1024
