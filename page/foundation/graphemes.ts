const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' })

/**
 * The longest start of `text` that is made of whole graphemes (what a reader takes for one character:
 * a letter with its accents, an emoji sequence, a flag), at most `maxUnits` UTF-16 code units long and
 * accepted by `fits`, which is asked about each longer start in turn (given the start and its number
 * of graphemes) and ends the walk at its first refusal.
 *
 * Only the first `maxUnits` code units and the character after them are segmented, so the work is
 * bounded whatever the length of `text`: a boundary before the end of that piece is one of the whole
 * text, as it depends only on what stands before it and on the character right after it.
 */
export function graphemeStart(
  text: string,
  maxUnits: number,
  fits: (start: string, graphemes: number) => boolean = () => true,
): string {
  // The character after the cut is taken whole: half of it would make a boundary the text lacks.
  const next = text.charCodeAt(maxUnits)
  const piece = text.slice(0, next >= 0xd800 && next <= 0xdbff ? maxUnits + 2 : maxUnits + 1)
  let end = 0
  let count = 0
  for (const { index, segment } of segmenter.segment(piece)) {
    const next = index + segment.length
    // Past maxUnits, the last grapheme of the piece may go on beyond it.
    if (next > maxUnits) break
    if (!fits(piece.slice(0, next), count + 1)) break
    end = next
    count++
  }
  return piece.slice(0, end)
}

/** The start of `text` of at most `maxUnits` code units, cut between code points. */
export function codePointStart(text: string, maxUnits: number): string {
  if (text.length <= maxUnits) return text
  const last = text.charCodeAt(maxUnits - 1)
  // Half of a surrogate pair is no character.
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? maxUnits - 1 : maxUnits)
}
