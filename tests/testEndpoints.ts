// The test host's own endpoints, for every test layer that drives it: the answers its dialogs give
// next, and what its opener was asked to open.

/** What the recording opener was handed, in order. */
export interface Opened {
  command: string
  target: string
}

/** Queues the answers that the test host's open and save dialogs give next (null: cancelled). */
export async function queueDialogAnswers(hostUrl: string, answers: (string | null)[]): Promise<void> {
  const response = await fetch(new URL('__test/dialog', hostUrl), {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ answers }),
  })
  if (!response.ok) throw new Error(`dialog queue: ${response.status} ${await response.text()}`)
}

/** Everything the test host's opener was asked to open so far. */
export async function openedOnHost(hostUrl: string): Promise<Opened[]> {
  const response = await fetch(new URL('__test/opened', hostUrl))
  if (!response.ok) throw new Error(`opened list: ${response.status} ${await response.text()}`)
  return (await response.json()) as Opened[]
}
