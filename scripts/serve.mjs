// Serves the built page (dist/) on 127.0.0.1. Used by scripts/run until the desktop window exists.
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { extname, join, normalize } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = fileURLToPath(new URL('../dist/', import.meta.url))
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
}

const server = createServer(async (req, res) => {
  const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)
  const rel = normalize(path === '/' ? '/index.html' : path)
  if (rel.includes('..') || rel.includes('\0')) {
    res.writeHead(404).end()
    return
  }
  try {
    const body = await readFile(join(root, rel))
    res.writeHead(200, { 'content-type': types[extname(rel)] ?? 'application/octet-stream' }).end(body)
  } catch {
    res.writeHead(404).end()
  }
})

const port = Number(process.argv[2] ?? 0)
server.listen(port, '127.0.0.1', () => {
  const address = server.address()
  console.log(`Sedorin page: http://127.0.0.1:${address.port}/`)
})
