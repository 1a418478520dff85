// Reads a roster file away from the page's thread: whatever the file holds, the window stays
// responsive, and the page can end this worker (and free all it built) when reading takes too long.
import { readRoster } from './rosterReading'
import { loadSheetReader } from './sheetLibrary'

self.onmessage = (event: MessageEvent<Uint8Array | null>) => {
  // null: the file is still being chosen; the library is loaded meanwhile.
  if (event.data === null) {
    loadSheetReader().catch(() => {})
    return
  }
  // A failure (the library cannot load) is reported as uncaught, which the page hears as the
  // worker's error; a rejection left unhandled here would leave the page waiting out its budget.
  readRoster(event.data).then((answer) => self.postMessage(answer), reportError)
}
