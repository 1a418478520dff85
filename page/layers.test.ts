import { readdirSync, readFileSync } from 'node:fs'
import { dirname, join, relative, resolve, sep } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, test } from 'vitest'

// The page's folders from the bottom up: a file may import from its own layer or a lower one only.
const LAYERS = ['foundation', 'data', 'engine', 'exchange', 'pages', 'app'] as const

const pageRoot = dirname(fileURLToPath(import.meta.url))

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name)
    if (entry.isDirectory()) return sourceFiles(path)
    return /\.(ts|vue)$/.test(entry.name) ? [path] : []
  })
}

function layerOf(path: string): number {
  const top = relative(pageRoot, path).split(sep)[0] ?? ''
  return (LAYERS as readonly string[]).indexOf(top)
}

const IMPORT_FORMS = [
  /\bfrom\s+['"]([^'"]+)['"]/g, // import … from, export … from
  /^\s*import\s+['"]([^'"]+)['"]/gm, // import for effect
  /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g, // lazy chunk
  /\bvi\.mock\(\s*['"]([^'"]+)['"]/g, // a test standing in for a module still depends on it
]

/**
 * What is wrong with the imports of one page file: a reach into a higher layer, or, for the engine's
 * computations (everything but its store and benchmark), any state or data access.
 */
function violationsIn(file: string, text: string): string[] {
  const own = layerOf(file)
  if (own < 0) return []
  const name = relative(pageRoot, file)
  const pureEngine = LAYERS[own] === 'engine' && !/seatingStore/.test(name) && !name.includes(`bench${sep}`)
  const found: string[] = []
  for (const form of IMPORT_FORMS) {
    for (const [, spec = ''] of text.matchAll(form)) {
      if (spec.startsWith('.')) {
        const target = layerOf(resolve(dirname(file), spec))
        if (target > own) found.push(`${name}: ${spec} (${LAYERS[target]} is above ${LAYERS[own]})`)
        else if (pureEngine && LAYERS[target] === 'data') found.push(`${name}: ${spec} (data access in the engine)`)
      } else if (pureEngine && /^(vue|pinia|vue-router)$/.test(spec)) {
        found.push(`${name}: ${spec} (state in the engine)`)
      }
    }
  }
  return found
}

/** Each source file (tests aside) with the page files it imports. */
function importGraph(files: Map<string, string>): Map<string, string[]> {
  const graph = new Map<string, string[]>()
  for (const [file, text] of files) {
    if (/\.test\.ts$/.test(file)) continue
    const targets = new Set<string>()
    for (const form of IMPORT_FORMS) {
      for (const [, spec = ''] of text.matchAll(form)) {
        if (!spec.startsWith('.')) continue
        const path = resolve(dirname(file), spec)
        const target = [path, `${path}.ts`, join(path, 'index.ts')].find((candidate) => files.has(candidate))
        if (target !== undefined) targets.add(target)
      }
    }
    graph.set(file, [...targets])
  }
  return graph
}

/** The files of one loop of imports (the first file again at its end), or null when there is none. */
function importLoop(graph: Map<string, string[]>): string[] | null {
  const done = new Set<string>()
  const path: string[] = []
  const visit = (file: string): string[] | null => {
    const at = path.indexOf(file)
    if (at >= 0) return [...path.slice(at), file]
    if (done.has(file)) return null
    path.push(file)
    for (const target of graph.get(file) ?? []) {
      const loop = visit(target)
      if (loop) return loop
    }
    path.pop()
    done.add(file)
    return null
  }
  for (const file of graph.keys()) {
    const loop = visit(file)
    if (loop) return loop.map((f) => relative(pageRoot, f))
  }
  return null
}

describe('page layers', () => {
  test('no file imports from a layer above its own', () => {
    const files = sourceFiles(pageRoot)
    expect(files.length).toBeGreaterThan(0)
    expect(files.flatMap((file) => violationsIn(file, readFileSync(file, 'utf8')))).toEqual([])
  })

  // Modules that import each other, if only for a type, have no owner between them and load in an
  // order that depends on which one is reached first.
  test('no module imports one that imports it back, however far round', () => {
    const files = new Map(sourceFiles(pageRoot).map((file) => [file, readFileSync(file, 'utf8')]))
    expect(importLoop(importGraph(files))).toBeNull()
    const at = (name: string) => join(pageRoot, name)
    const loop = new Map([
      [at('exchange/a.ts'), "import { b } from './b'"],
      [at('exchange/b.ts'), "import type { C } from '../foundation/c'"],
      [at('foundation/c.ts'), "export { a } from '../exchange/a'"],
      [at('foundation/c.test.ts'), "import { c } from './c'"],
    ])
    expect(importLoop(importGraph(loop))).toEqual(['exchange/a.ts', 'exchange/b.ts', 'foundation/c.ts', 'exchange/a.ts'])
    loop.set(at('foundation/c.ts'), "import { d } from './d'")
    expect(importLoop(importGraph(loop))).toBeNull()
  })

  test('the scan sees each import form and the engine rule', () => {
    const cases: [string, string, number][] = [
      ['foundation/x.ts', "import { a } from '../pages/home/homePage'", 1],
      ['foundation/x.ts', "export { b } from '../data/classStore'", 1],
      ['foundation/x.ts', "import '../app/main'", 1],
      ['data/x.ts', "const r = import('../exchange/rosterImport')", 1],
      ['data/x.test.ts', "vi.mock('../engine/seatingStore', () => ({}))", 1],
      ['pages/home/x.ts', "import { a } from '../../data/classStore'\nimport b from '../../foundation/Dialog.vue'", 0],
      ['engine/grouping.ts', "import { ref } from 'vue'", 1],
      ['engine/grouping.ts', "import { getDb } from '../foundation/db'", 0],
      ['engine/grouping.ts', "import { listExclusions } from '../data/exclusionRepository'", 1],
      ['engine/seatingStore.ts', "import { defineStore } from 'pinia'\nimport { x } from '../data/a'", 0],
    ]
    for (const [file, text, count] of cases) {
      expect(violationsIn(join(pageRoot, file), text), `${file}: ${text}`).toHaveLength(count)
    }
  })
})
