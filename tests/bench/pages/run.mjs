// Loads the TypeScript benchmark through Vite's module runner, so it needs no extra tool.
import { fileURLToPath } from 'node:url'
import { runnerImport } from 'vite'

const entry = fileURLToPath(new URL('./pagesBench.ts', import.meta.url))
const { module } = await runnerImport(entry, { configFile: false, logLevel: 'error' })
await module.main(process.argv.slice(2))
process.exit(0)
