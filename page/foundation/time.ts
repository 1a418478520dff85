export const APP_TIME_ZONE = 'Asia/Shanghai'

/** The current instant as stored: ISO-8601 UTC with milliseconds and the suffix Z. */
export function nowIso(): string {
  return new Date().toISOString()
}

const displayFormat = new Intl.DateTimeFormat('en-CA', {
  timeZone: APP_TIME_ZONE,
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23',
})

/** YYYY-MM-DD HH:mm in Shanghai time; text that is no date comes back unchanged. */
export function formatDateTime(text: string): string {
  const instant = new Date(text)
  if (typeof text !== 'string' || text.trim() === '' || Number.isNaN(instant.getTime())) return text
  const parts: Record<string, string> = {}
  for (const part of displayFormat.formatToParts(instant)) parts[part.type] = part.value
  return `${parts.year}-${parts.month}-${parts.day} ${parts.hour}:${parts.minute}`
}

export function defaultRecordName(): string {
  return `${formatDateTime(nowIso())} 排座`
}
