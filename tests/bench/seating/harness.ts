// A 15 × 15 SeatGrid with 70 students whose swaps go through the seating store, as on the seating
// tab. The benchmark calls window.swapBench.run(count): each swap's second click is made at the start
// of a frame, and the time runs until that frame's rendering (style, layout, paint) has finished.

import { createPinia } from 'pinia'
import { createApp, h, nextTick } from 'vue'
import '../../../page/theme/main.css'
import { useSeatingStore } from '../../../page/engine/seatingStore'
import type { Seat } from '../../../page/foundation/types'
import SeatGrid from '../../../page/pages/class/SeatGrid.vue'
import { benchChart, benchRoster, GRID } from './fixture'

const students = benchRoster(70)
let refused = 0

const app = createApp({
  setup() {
    const store = useSeatingStore()
    store.assignments = benchChart(students)
    const onSwap = (first: Seat, second: Seat) => {
      if (!store.swap(first, second).ok) refused++
    }
    return () =>
      h('div', { style: 'width: 1100px; padding: 16px' }, [
        h(SeatGrid, { ...GRID, podiumSide: 'top', assignments: store.assignments, students, showName: true, onSwap }),
      ])
  },
})
app.use(createPinia()).mount('#app')

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()))
const seatElement = (seat: Seat) => document.querySelector<HTMLElement>(`[data-seat="${seat.row},${seat.col}"]`)!

interface SwapTimes {
  /** Until the grid's DOM shows the swap (the store's swap and the redraw). */
  update: number
  /** Until the frame that shows it has been rendered. */
  frame: number
}

// The click is made at the start of a frame, as input is. A message posted during a frame's callbacks
// is delivered after that frame's rendering steps.
function clickAndTimeFrame(target: HTMLElement): Promise<SwapTimes> {
  return new Promise((resolve) => {
    requestAnimationFrame(() => {
      const start = performance.now()
      let update = Number.NaN
      target.click()
      void nextTick(() => {
        update = performance.now() - start
      })
      const channel = new MessageChannel()
      channel.port1.onmessage = () => resolve({ update, frame: performance.now() - start })
      channel.port2.postMessage(null)
    })
  })
}

let seed = 12345
function random(n: number): number {
  seed = (seed * 1103515245 + 12345) % 2 ** 31
  return seed % n
}

async function run(count: number): Promise<{ times: SwapTimes[]; refused: number; consistent: boolean }> {
  const store = useSeatingStore()
  const times: SwapTimes[] = []
  for (let i = 0; i < count; i++) {
    // An occupied seat first, so the store never refuses the pair as two empty seats.
    const occupied = store.assignments[random(store.assignments.length)]!.seat
    let other: Seat
    do other = { row: 1 + random(GRID.rows), col: 1 + random(GRID.cols) }
    while (other.row === occupied.row && other.col === occupied.col)
    await nextFrame()
    seatElement(occupied).click()
    await nextFrame()
    times.push(await clickAndTimeFrame(seatElement(other)))
    // The two seats fade out and in over 150 ms; the next swap starts once they have settled, as it
    // would under a teacher's hand.
    await new Promise((resolve) => setTimeout(resolve, 250))
  }
  // Once the fades have ended, every seat must show what the store holds.
  await new Promise((resolve) => setTimeout(resolve, 400))
  const names = new Map(students.map((s) => [s.id, s.name]))
  const bySeat = new Map(store.assignments.map((a) => [`${a.seat.row},${a.seat.col}`, names.get(a.studentId)]))
  const consistent = [...document.querySelectorAll<HTMLElement>('[data-seat]')].every((el) => {
    const name = bySeat.get(el.dataset.seat!)
    return name === undefined ? el.textContent?.trim() === '空' : el.textContent?.trim().startsWith(name)
  })
  return { times, refused, consistent }
}

;(window as unknown as { swapBench: { run: typeof run } }).swapBench = { run }
