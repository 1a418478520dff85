// Reads a roster file away from the page's thread: whatever the file holds, the window stays
// responsive, and the page can end this worker (and free all it built) when reading takes too long.
import { readRoster } from './rosterReading'

self.onmessage = async (event: MessageEvent<Uint8Array>) => {
  self.postMessage(await readRoster(event.data))
}
