// Calls the probe's commands over ipc:// the way the page's invoke does, and reports what came
// back through one more call, which the probe prints.
const call = (command, init) => fetch(`ipc://localhost/${encodeURIComponent(command)}`, { method: 'POST', ...init })

const results = []
try {
  const json = await call('probe|echo', { headers: { 'Content-Type': 'application/json' }, body: '{"x":1}' })
  results.push(`json ${json.status} ${json.headers.get('content-type')} ${await json.text()}`)
  const bytes = await call('probe|echo', {
    headers: {
      'Content-Type': 'application/octet-stream',
      path: encodeURIComponent('/tmp/名单 1.xlsx'),
      options: '{}',
    },
    body: new Uint8Array([0, 1, 255, 128]),
  })
  results.push(`bytes ${bytes.status} ${bytes.headers.get('content-type')} ${await bytes.text()}`)
  // A file's content larger than the limit of a call goes through whole when its command streams it;
  // any other body that large is refused.
  const before = await (await call('probe|memory', { body: '{}' })).text()
  const size = 70 * 1048576 + 5
  const large = new Uint8Array(size)
  let sum = 0
  for (let i = 0; i < size; i += 997) {
    large[i] = (i >> 10) & 255
    sum = (sum + large[i]) % 4294967296
  }
  const octets = { 'Content-Type': 'application/octet-stream' }
  const streamed = await call('probe|sink', { headers: octets, body: large })
  results.push(`large ${streamed.status} ${await streamed.text()} expected ${size},${sum}`)
  const limited = await call('probe|echo', { headers: octets, body: large })
  results.push(`limit ${limited.status} ${await limited.text()}`)
  results.push(`memory ${before} before, ${await (await call('probe|memory', { body: '{}' })).text()} after`)
  const failed = await call('probe|fail', { body: '{}' })
  results.push(`failure ${failed.status} ${failed.headers.get('content-type')} ${await failed.text()}`)
  const raw = await call('probe|bytes', { body: '{}' })
  const answered = new Uint8Array(await raw.arrayBuffer()).join(',')
  results.push(`answer ${raw.status} ${raw.headers.get('content-type')} ${answered}`)
  // Without a network any fetch fails; only the violation event shows that the policy refused it.
  const violation = new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', (event) => resolve(event.effectiveDirective), { once: true })
    setTimeout(() => resolve('no violation'), 2000)
  })
  const remote = await fetch('https://example.com/').then(
    () => 'allowed',
    () => 'refused',
  )
  results.push(`remote ${remote} by ${await violation}`)

  // The link-click script as the window installs it: a _blank web link goes to the opener, a plain
  // one is left to the page. A listener after the script's keeps this page from navigating away.
  const prevented = []
  window.addEventListener('click', (event) => {
    prevented.push(event.defaultPrevented)
    event.preventDefault()
  })
  for (const [href, target] of [
    ['https://example.com/guide', '_blank'],
    ['https://example.com/plain', ''],
  ]) {
    const link = Object.assign(document.createElement('a'), { href, target, textContent: 'link' })
    document.body.append(link)
    link.click()
  }
  let opened = ''
  for (let i = 0; i < 40 && !opened; i++) {
    await new Promise((resolve) => setTimeout(resolve, 50))
    opened = await (await call('probe|opened', { body: '{}' })).text()
  }
  results.push(`links ${opened} prevented=${prevented.join(',')}`)
} catch (error) {
  results.push(`error ${error}`)
}
await call('probe|report', { body: results.join('\n') })
