export type ClassPart = string | number | boolean | null | undefined | Record<string, unknown>

/** Joins class names: texts and numbers as they are, records by their truthy keys. */
export function joinClassNames(...parts: ClassPart[]): string {
  const out: string[] = []
  for (const part of parts) {
    if (!part) continue
    if (typeof part === 'string' || typeof part === 'number') out.push(String(part))
    else if (typeof part === 'object') {
      for (const [key, value] of Object.entries(part)) if (value) out.push(key)
    }
  }
  return out.join(' ')
}

/** The label of a button that runs a longer action. */
export function busyLabel(busy: boolean, idleLabel: string, busyText: string): string {
  return busy ? busyText : idleLabel
}
