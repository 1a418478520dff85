import type { Page } from 'playwright-core'

export type Row = Record<string, unknown>

/** Runs a statement through the page's own IPC bridge, on the same connection the page uses. */
export async function sql(
  p: Page,
  command: 'select' | 'execute',
  query: string,
  values: unknown[] = [],
): Promise<unknown> {
  return p.evaluate(
    async ({ command, query, values }) => {
      const res = await fetch(`/ipc/${encodeURIComponent(`plugin:sql|${command}`)}`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ db: 'sqlite:seating.db', query, values }),
      })
      const body = (res.headers.get('content-type') ?? '').includes('json') ? await res.json() : await res.text()
      if (!res.ok) throw new Error(String(body))
      return body
    },
    { command, query, values },
  )
}

export const select = (p: Page, query: string, values: unknown[] = []) =>
  sql(p, 'select', query, values) as Promise<Row[]>

export const execute = (p: Page, query: string, values: unknown[] = []) => sql(p, 'execute', query, values)

/** Queues the answers of the test host's next dialogs (a path, or null for a cancelled one). */
export async function queueDialogAnswers(hostUrl: string, answers: (string | null)[]): Promise<void> {
  const response = await fetch(new URL('__test/dialog', hostUrl), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ answers }),
  })
  if (response.status !== 200) throw new Error(`dialog queue answered ${response.status}: ${await response.text()}`)
}
