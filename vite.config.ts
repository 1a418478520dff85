import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

const root = fileURLToPath(new URL('./page', import.meta.url))

export default defineConfig({
  root,
  base: '/',
  plugins: [vue(), tailwindcss()],
  // The roster worker is started as a module worker; as a module it may share chunks with the page.
  worker: { format: 'es' },
  build: {
    outDir: fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    assetsDir: 'assets',
    // The shell serves the page from embedded files; one script keeps the table small.
    modulePreload: false,
    // Font subsets under 4 KiB (the three smallest Noto Sans SC subsets) travel inside the stylesheet
    // as data URLs; every larger one stays a file of its own, fetched only when its characters show.
    assetsInlineLimit: 4096,
  },
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    projects: [
      { extends: true, test: { name: 'page', include: ['page/**/*.test.ts'], environment: 'node' } },
      // The built page (dist/): run after `npm run build`.
      { extends: true, test: { name: 'built', include: ['tests/built/**/*.test.ts'], environment: 'node' } },
      {
        // Repositories and stores against the real SQL plugin: each file starts its own test host.
        extends: true,
        test: {
          name: 'integration',
          include: ['tests/integration/**/*.test.ts'],
          environment: 'node',
          globalSetup: ['tests/integration/globalSetup.ts'],
          testTimeout: 30_000,
          hookTimeout: 30_000,
        },
      },
    ],
  },
})
