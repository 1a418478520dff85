// Loads the TypeScript benchmark through Vite's module runner, so it needs no extra tool.
import { fileURLToPath } from 'node:url'
import { runnerImport } from 'vite'

const entry = fileURLToPath(new URL('./importBench.ts', import.meta.url))
const { module } = await runnerImport(entry, { configFile: false, logLevel: 'error' })
// The runner is closed once the entry is loaded, so the workbook library is loaded here and handed over.
await module.main(await import('@e965/xlsx'))
