import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { expect, test } from 'vitest'
import { isFileTooLarge, openDialog, readFile } from '../../page/foundation/ipc'
import { useTestHost } from './host'
import { queueDialogAnswers } from '../testEndpoints'

const ctx = useTestHost()

test('a chosen file over maxBytes is refused by the file plugin in words the page recognises', async () => {
  const chosen = join(ctx.host.dataDir, '全校名单.xlsx')
  writeFileSync(chosen, new Uint8Array(2048).fill(7))
  await queueDialogAnswers(ctx.host.url, [chosen])
  expect(await openDialog({ filters: [{ name: 'Excel', extensions: ['xlsx', 'xls'] }], multiple: false })).toBe(chosen)

  expect(await readFile(chosen, { maxBytes: 2048 })).toEqual(new Uint8Array(2048).fill(7))
  const refusal = await readFile(chosen, { maxBytes: 2047 }).then(
    () => 'read',
    (cause: unknown) => cause,
  )
  expect(isFileTooLarge(refusal)).toBe(true)
  // Any other failure is not taken for one.
  const missing = await readFile(join(ctx.host.dataDir, 'gone.xlsx'), { maxBytes: 2047 }).catch((cause: unknown) => cause)
  expect(isFileTooLarge(missing)).toBe(false)
})
