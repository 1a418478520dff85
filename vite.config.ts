import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

const root = fileURLToPath(new URL('./page', import.meta.url))

export default defineConfig({
  root,
  base: '/',
  plugins: [vue(), tailwindcss()],
  build: {
    outDir: fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    assetsDir: 'assets',
    // The shell serves the page from embedded files; one script keeps the table small.
    modulePreload: false,
  },
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['page/**/*.test.ts', 'tests/integration/**/*.test.ts'],
    environment: 'node',
  },
})
