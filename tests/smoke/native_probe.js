// Installed by the font probe into the program's window: opens the home page's 新建班级 dialog, has
// its 讲台方位 select clicked like a mouse would ("probe|click"), then asks the probe what the select's
// native GTK pop-up draws ("probe|native") and reports that answer through "probe|report":
//   native <answer of probe|native>   or   native error <what went wrong>
;(() => {
  if (window.top !== window) return
  const call = (command, body) =>
    fetch(`ipc://localhost/${encodeURIComponent(command)}`, { method: 'POST', body }).then((r) => r.text())
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
  async function until(find, what) {
    for (let i = 0; i < 300; i++) {
      const found = find()
      if (found) return found
      await sleep(50)
    }
    throw new Error(`${what} did not appear`)
  }

  async function popup() {
    const create = await until(
      () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '新建班级'),
      'the 新建班级 button',
    )
    create.click()
    const select = await until(() => document.getElementById('create-class-podium'), 'the 讲台方位 select')
    select.scrollIntoView({ block: 'center' })
    await sleep(300)
    const box = select.getBoundingClientRect()
    await call('probe|click', JSON.stringify({ x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) }))
    for (let i = 0; i < 50; i++) {
      if ((await call('probe|native', '')) !== 'no pop-up') {
        // Asked again once the pop-up has had time to paint, so that its picture shows it.
        await sleep(500)
        return call('probe|native', '')
      }
      await sleep(100)
    }
    return 'error no pop-up appeared'
  }

  addEventListener('load', () => {
    popup()
      .catch((error) => `error ${error}`)
      .then((answer) => call('probe|report', `native ${answer}`))
  })
})()
