import { graphemeStart } from './graphemes'

/**
 * The most graphemes of a stored text that a list, card, cell, seat, option, toast or caption draws. A
 * teacher's name, number or note stays far below it; a longer text (a pasted page, or one restored from
 * a backup) is cut, so that drawing a page costs the same whatever its texts hold. The stored text
 * stays whole: edit fields show it and exports write it.
 */
export const SHOWN_GRAPHEMES = 200

// A grapheme is at most a few code units as typed (an emoji sequence); one of thousands of combining
// marks is cut with the rest.
const SHOWN_UNITS = 4 * SHOWN_GRAPHEMES

/** `text` as drawn: whole, or its first SHOWN_GRAPHEMES graphemes followed by "…". */
export function shownText(text: string): string {
  if (text.length <= SHOWN_GRAPHEMES) return text
  const start = graphemeStart(text, SHOWN_UNITS, (_start, graphemes) => graphemes <= SHOWN_GRAPHEMES)
  return start.length === text.length ? text : `${start}…`
}
