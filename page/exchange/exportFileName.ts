import { graphemeStart } from '../foundation/graphemes'

/** What the save dialogs of the exports suggest after the class's name. */
export const EXPORT_FILE_SUFFIX = {
  gridSeating: '-座位表.xlsx',
  groupSeating: '-小组座位表.xlsx',
  groupList: '-分组名单.xlsx',
} as const

// A class name is free text. A path separator in it would make the suggested name a path into another
// folder; a control character (a NUL, a line break, a tab) has no place in a file name; a bidirectional
// override or isolate would let the name show its characters in another order than they are stored in,
// so that "…‮xslx.exe" reads as something it is not; and half of a surrogate pair has no UTF-8 form.
const UNFIT_IN_FILE_NAME =
  /[/\\\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028\u2029\u202a-\u202e\u2066-\u2069\ud800-\udfff]/gu

// Characters that show nothing (zero-width spaces and joiners, the byte order mark, tags, fillers, the
// interlinear annotation marks) would put text in the name that the teacher cannot see. Two kinds stay
// where they do show, matched with what they belong to and kept: a joiner that links two emoji into one
// picture, and variation selectors right after a visible character, which pick its form. (No look
// behind: WebKit's misses a character outside the Basic Multilingual Plane, such as most emoji.)
const INVISIBLE = new RegExp(
  '(\\p{Extended_Pictographic}[\\ufe0f\\p{Emoji_Modifier}]*\\u200d(?=\\p{Extended_Pictographic})' +
    '|[^\\s\\p{Default_Ignorable_Code_Point}][\\u180b-\\u180d\\u180f\\ufe00-\\ufe0f\\u{e0100}-\\u{e01ef}]+)' +
    '|[\\p{Default_Ignorable_Code_Point}\\ufff9-\\ufffb]',
  'gu',
)

// A name starting with a dot is hidden in the file chooser and the file manager.
const LEADING_DOTS = /^\.+/

// Most file systems (ext4, btrfs, APFS) take at most 255 bytes for a name.
const MAX_FILE_NAME_BYTES = 255

const utf8Length = (text: string) => new TextEncoder().encode(text).length

/**
 * The suggested file name of an export: the class's name with its path separators, control and
 * bidirectional-control characters and lone surrogates replaced by "_", its invisible characters
 * removed and its leading dots replaced by "_", cut between whole graphemes (never between a letter and
 * its accents, nor inside an emoji sequence or a flag) so that the whole name with the suffix fits a
 * file system's 255 bytes, then the suffix.
 */
export function exportFileName(className: string, suffix: string): string {
  const visible = className
    .replace(UNFIT_IN_FILE_NAME, '_')
    .replace(INVISIBLE, (_, kept: string | undefined) => kept ?? '')
    .replace(LEADING_DOTS, (dots) => '_'.repeat(dots.length))
  const room = Math.max(0, MAX_FILE_NAME_BYTES - utf8Length(suffix))
  // No character takes fewer UTF-8 bytes than UTF-16 code units, so `room` bounds the code units too.
  return graphemeStart(visible, room, (start) => utf8Length(start) <= room) + suffix
}
