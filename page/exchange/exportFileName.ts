/** What the save dialogs of the exports suggest after the class's name. */
export const EXPORT_FILE_SUFFIX = {
  gridSeating: '-座位表.xlsx',
  groupSeating: '-小组座位表.xlsx',
  groupList: '-分组名单.xlsx',
} as const

// A class name is free text. A path separator in it would make the suggested name a path into another
// folder; a control character (a NUL, a line break, a tab) has no place in a file name; and a
// bidirectional override or isolate would let the name show its characters in another order than
// they are stored in, so that "…‮xslx.exe" reads as something it is not.
const UNFIT_IN_FILE_NAME = /[/\\\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028\u2029\u202a-\u202e\u2066-\u2069]/gu

// Most file systems (ext4, btrfs, APFS) take at most 255 bytes for a name.
const MAX_FILE_NAME_BYTES = 255

const utf8Length = (text: string) => new TextEncoder().encode(text).length

/**
 * The suggested file name of an export: the class's name with its path separators, control and
 * bidirectional-control characters replaced by "_", cut (between characters, never inside one) so that
 * the whole name with the suffix fits a file system's 255 bytes, then the suffix.
 */
export function exportFileName(className: string, suffix: string): string {
  const characters = [...className.replace(UNFIT_IN_FILE_NAME, '_')]
  let room = MAX_FILE_NAME_BYTES - utf8Length(suffix)
  let kept = 0
  for (const character of characters) {
    room -= utf8Length(character)
    if (room < 0) break
    kept++
  }
  return characters.slice(0, kept).join('') + suffix
}
