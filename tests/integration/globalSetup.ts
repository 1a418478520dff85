import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import type { TestProject } from 'vitest/node'

declare module 'vitest' {
  export interface ProvidedContext {
    /** The test host program. */
    testhost: string
    /** A folder for this run; each test file makes its hosts' data folders inside it. */
    tempRoot: string
  }
}

// The test command builds the host before the page tests; a missing binary is a failure, not a skip,
// so a broken build can never pass as "nothing to test".
export default function setup(project: TestProject): () => void {
  const testhost = resolve(process.env.SEDORIN_TESTHOST ?? 'build/sedorin-testhost')
  if (!existsSync(testhost)) {
    throw new Error(
      `integration tests need the test host at ${testhost}: build it with ` +
        '`cmake --build build --target sedorin-testhost` or point SEDORIN_TESTHOST at one',
    )
  }
  const tempRoot = mkdtempSync(join(tmpdir(), 'sedorin-integration-'))
  // These tests call only /ipc; the host still wants a page folder to serve.
  mkdirSync(join(tempRoot, 'dist'))
  writeFileSync(join(tempRoot, 'dist', 'index.html'), '<!doctype html><title>Sedorin</title>\n')
  project.provide('testhost', testhost)
  project.provide('tempRoot', tempRoot)
  return () => rmSync(tempRoot, { recursive: true, force: true })
}
