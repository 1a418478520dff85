/**
 * The longest text the program stores in a name, a student number, a note or a record's name. The
 * typed fields stop at it and the roster import refuses longer cells, so a backup holding a longer
 * text is not one this program wrote. No real name or note comes near it.
 */
export const MAX_TEXT_CHARS = 10_000
