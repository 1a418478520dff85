// Reads a roster file away from the page's thread: whatever the file holds, the window stays
// responsive, and the page can end this worker (and free all it built) when reading takes too long.
import { readRoster } from './rosterReading'
import { loadSheetReader } from './sheetLibrary'

self.onmessage = async (event: MessageEvent<Uint8Array | null>) => {
  // null: the file is still being chosen; the library is loaded meanwhile.
  if (event.data === null) {
    loadSheetReader().catch(() => {})
    return
  }
  self.postMessage(await readRoster(event.data))
}
