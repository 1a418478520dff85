import { spawnSync } from 'node:child_process'
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, expect, test } from 'vitest'

// The script writes next to itself: a copy in a folder of its own shows what a run would write there,
// and the committed workbooks are never at risk.
const folder = mkdtempSync(join(tmpdir(), 'sedorin-fixture-script-'))
copyFileSync(fileURLToPath(new URL('./fixtures/make.py', import.meta.url)), join(folder, 'make.py'))
afterAll(() => rmSync(folder, { recursive: true, force: true }))

// Run without a search path, so that a LibreOffice on this machine is not found and the Excel 95
// workbook is written without the read-back that LibreOffice would give.
const python = spawnSync('python3', ['-c', 'import sys; print(sys.executable)'], { encoding: 'utf8' }).stdout.trim()
const run = (...args: string[]) =>
  spawnSync(python, [join(folder, 'make.py'), ...args], { encoding: 'utf8', env: { PATH: '' } })

// Four runs of Python take a few seconds on a loaded machine.
test('the fixture script answers --help, unasked writes nothing, asked writes what is named', { timeout: 30_000 }, () => {
  const help = run('--help')
  expect([help.status, help.stderr]).toEqual([0, ''])
  expect(help.stdout).toContain('--write')
  const bare = run()
  expect(bare.status).toBe(2)
  expect(run('--write', 'no-such-workbook').status).toBe(2)
  expect(readdirSync(folder).filter((name) => name !== '__pycache__')).toEqual(['make.py'])

  // The Excel 95 workbook is put together by the script itself.
  const written = run('--write', 'excel95-cp936')
  expect(written.status, written.stderr).toBe(0)
  expect(readdirSync(folder).sort()).toEqual(['excel95-cp936.xls', 'make.py'])
  // The committed fixture is what the script writes.
  const committed = readFileSync(fileURLToPath(new URL('./fixtures/excel95-cp936.xls', import.meta.url)))
  expect(readFileSync(join(folder, 'excel95-cp936.xls')).equals(committed)).toBe(true)
})
