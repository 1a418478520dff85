import { expect, test } from 'vitest'
import { Gate } from './gate'

// A piece of work that records when it starts and ends, and ends only when the test says so.
function step(log: string[], name: string) {
  let finish: () => void = () => {}
  let fail: (cause: unknown) => void = () => {}
  const work = () => {
    log.push(`${name}+`)
    return new Promise<string>((resolve, reject) => {
      finish = () => {
        log.push(`${name}-`)
        resolve(name)
      }
      fail = reject
    })
  }
  return { work, finish: () => finish(), fail: (cause: unknown) => fail(cause) }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

test('shared work runs side by side; work alone waits for it and holds back everything after it', async () => {
  const gate = new Gate()
  const log: string[] = []
  const [a, b, held, c, d] = ['a', 'b', 'held', 'c', 'd'].map((n) => step(log, n))
  const done = [gate.shared(a!.work), gate.shared(b!.work), gate.alone(held!.work), gate.shared(c!.work)]
  await settle()
  expect(log).toEqual(['a+', 'b+'])

  a!.finish()
  await settle()
  // c arrived after the holder: it does not slip in beside b.
  expect(log).toEqual(['a+', 'b+', 'a-'])
  b!.finish()
  await settle()
  expect(log.slice(3)).toEqual(['b-', 'held+'])

  done.push(gate.shared(d!.work))
  await settle()
  expect(log.slice(5)).toEqual([])
  held!.finish()
  await settle()
  expect(log.slice(5)).toEqual(['held-', 'c+', 'd+'])
  c!.finish()
  d!.finish()
  expect(await Promise.all(done)).toEqual(['a', 'b', 'held', 'c', 'd'])
})

test('a failing holder passes its failure on and still lets the next ones in, in arrival order', async () => {
  const gate = new Gate()
  const log: string[] = []
  const [first, second, after] = ['first', 'second', 'after'].map((n) => step(log, n))
  const failed = gate.alone(first!.work)
  const next = gate.alone(second!.work)
  const later = gate.shared(after!.work)
  await settle()
  first!.fail('disk full')
  await expect(failed).rejects.toBe('disk full')
  await settle()
  expect(log).toEqual(['first+', 'second+'])
  second!.finish()
  await settle()
  after!.finish()
  await expect(next).resolves.toBe('second')
  await expect(later).resolves.toBe('after')
  expect(log).toEqual(['first+', 'second+', 'second-', 'after+', 'after-'])
})
