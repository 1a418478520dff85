import { flushPromises } from '@vue/test-utils'

const squash = (text: string | null | undefined) => (text ?? '').replace(/\s+/g, '')

/** The first button whose text is `label` (blanks ignored) or matches it; throws when there is none. */
export function findButton(label: string | RegExp, root: ParentNode = document): HTMLButtonElement {
  const found = [...root.querySelectorAll('button')].find((b) =>
    typeof label === 'string' ? squash(b.textContent) === squash(label) : label.test(b.textContent?.trim() ?? ''),
  )
  if (!found) throw new Error(`no button ${label}`)
  return found
}

/** Clicks the element and lets the page's promises settle. */
export async function click(el: Element): Promise<void> {
  ;(el as HTMLElement).click()
  await flushPromises()
}
