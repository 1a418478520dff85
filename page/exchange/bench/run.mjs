// Loads the TypeScript benchmark through Vite's module runner, so it needs no extra tool.
import { fileURLToPath } from 'node:url'
import { runnerImport } from 'vite'

const entry = fileURLToPath(new URL('./importBench.ts', import.meta.url))
const { module } = await runnerImport(entry, { configFile: false, logLevel: 'error' })
// The runner is closed once the entry is loaded, so the workbook library is loaded here, with its
// code-page tables as the page loads them for reading, and handed over.
const library = await import('@e965/xlsx')
library.set_cptable(await import('@e965/xlsx/dist/cpexcel.full.mjs'))
await module.main(library)
