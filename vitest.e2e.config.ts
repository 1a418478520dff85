import { defineConfig } from 'vitest/config'

// Browser tests: Playwright drives Debian's Chromium against the built page.
export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
})
