// Installed into every page of the window: a primary-button click on a link meant for a new window
// (target "_blank", or Ctrl or Shift held) to a web, mail or phone address goes to the system's
// default handler through the opener instead of navigating inside the program.
;(() => {
  const handled = new Set(['http:', 'https:', 'mailto:', 'tel:'])
  // HTML links carry strings; SVG links carry animated strings with the value in baseVal.
  const text = (value) =>
    typeof value === 'string' ? value : value && typeof value.baseVal === 'string' ? value.baseVal : ''
  const ipcBase = () => (location.protocol === 'app:' ? 'ipc://localhost' : `${location.origin}/ipc`)

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return
    const link = event
      .composedPath()
      .find((node) => typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A')
    if (!link) return
    const href = text(link.href)
    if (!href) return
    if (text(link.target) !== '_blank' && !event.ctrlKey && !event.shiftKey) return
    let url
    try {
      url = new URL(href, document.baseURI)
    } catch {
      return
    }
    if (!handled.has(url.protocol)) return
    event.preventDefault()
    fetch(`${ipcBase()}/${encodeURIComponent('plugin:opener|open_url')}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ url: url.href }),
    }).catch(() => {})
  })
})()
