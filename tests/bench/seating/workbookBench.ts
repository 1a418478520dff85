// Times the three workbook builders on the largest class: building the .xlsx bytes, library loaded.

import {
  buildGridSeatingWorkbook,
  buildGroupListWorkbook,
  buildGroupSeatingWorkbook,
} from '../../../page/exchange/workbookExport'
import { benchChart, benchGroups, benchRoster, GRID } from './fixture'
import { summarize, type Row } from './stats'

async function time(name: string, runs: number, build: () => Promise<Uint8Array>): Promise<Row & { bytes: number }> {
  let bytes = 0
  for (let i = 0; i < 20; i++) bytes = (await build()).length
  const times: number[] = []
  for (let i = 0; i < runs; i++) {
    const start = performance.now()
    await build()
    times.push(performance.now() - start)
  }
  return { ...summarize(name, times), bytes }
}

export async function run(runs = 200): Promise<(Row & { bytes: number })[]> {
  const students = benchRoster(70)
  const chart = benchChart(students)
  const { areas, groups } = benchGroups(students)
  return [
    await time(`grid chart 15×15, ${chart.length} seated`, runs, () =>
      buildGridSeatingWorkbook(GRID, chart, students, 'top'),
    ),
    await time(`group chart, ${areas.length} groups`, runs, () => buildGroupSeatingWorkbook(areas, students, 'top')),
    await time(`group list, ${groups.flat().length} students`, runs, () => buildGroupListWorkbook(groups, students)),
  ]
}
