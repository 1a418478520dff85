import { spawn, type ChildProcess } from 'node:child_process'

export interface ServerProcess {
  url: string
  /** The server's process id, for figures read from /proc. */
  pid: number
  /** Asks the server to end and waits until it has; a server that ignores the request is killed. */
  stop: () => Promise<void>
  /** Ends the server at once with SIGKILL, as a crash or a power cut would, and waits until it has. */
  kill: () => Promise<void>
}

/**
 * Starts a server that prints its address as http://127.0.0.1:PORT/ when it is ready, and waits for
 * that line. Whatever the server wrote comes with the error when it exits or stays silent.
 */
export async function startServerProcess(command: string, args: string[]): Promise<ServerProcess> {
  const child: ChildProcess = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] })
  let output = ''
  child.stderr?.on('data', (chunk: Buffer) => (output += chunk.toString()))
  const exited = new Promise<void>((done) => child.once('exit', () => done()))
  const url = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL')
      reject(new Error(`${command} did not start: ${output}`))
    }, 20_000)
    child.stdout?.on('data', (chunk: Buffer) => {
      output += chunk.toString()
      const match = /http:\/\/127\.0\.0\.1:\d+\//.exec(output)
      if (match) {
        clearTimeout(timer)
        resolve(match[0])
      }
    })
    child.once('error', (error) => {
      clearTimeout(timer)
      reject(error)
    })
    child.once('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`${command} exited with ${code}: ${output}`))
    })
  })
  return {
    url,
    pid: child.pid!,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM')
      const killer = setTimeout(() => child.kill('SIGKILL'), 5_000)
      await exited
      clearTimeout(killer)
    },
    async kill() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL')
      await exited
    },
  }
}
