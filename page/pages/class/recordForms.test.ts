import { describe, expect, test } from 'vitest'
import type { GroupArea, RuleConfig } from '../../foundation/types'
import {
  buildRecordPayload,
  groupingRecordSeatsText,
  groupingRulesSnapshotText,
  parseRecordSeats,
  readSnapshotShowName,
  type ChartSource,
} from './recordForms'

// Objects whose keys stand in another order than the stored forms, as a store or draft may hold them.
const rules = {
  isolatedIds: [3, 7],
  genderAlternate: false,
  focusFrontEnabled: true,
  sortRule: 'score_desc',
  classId: 4,
} as RuleConfig

const areas: GroupArea[] = [
  {
    seats: [
      { studentId: 5, col: 0, row: 0 },
      { row: 0, col: 1, studentId: null },
    ],
    bounds: { height: 1, width: 2, leftCol: 0, topRow: 0 },
    group: 1,
  } as GroupArea,
  {
    group: 2,
    bounds: { topRow: 0, leftCol: 3, width: 2, height: 1 },
    seats: [
      { row: 0, col: 3, studentId: 9 },
      { row: 0, col: 4, studentId: 2 },
    ],
  },
]

function source(over: Partial<ChartSource> = {}): ChartSource {
  return {
    layout: 'grid',
    assignments: [
      { seat: { row: 1, col: 1 }, studentId: 5 },
      { seat: { row: 1, col: 2 }, studentId: 9 },
    ],
    groupAreas: null,
    groupSettings: { remainder: 'merge_front', strategy: 'gender_balanced', layoutCols: 2, groupSize: 4 },
    rules,
    showName: true,
    ...over,
  }
}

describe('record forms', () => {
  test('a grid chart: seats from 1 in the chart order, rules in their order and showName last', () => {
    expect(buildRecordPayload(source())).toEqual({
      seats: '[{"row":1,"col":1,"student_id":5},{"row":1,"col":2,"student_id":9}]',
      rulesSnapshot:
        '{"classId":4,"sortRule":"score_desc","focusFrontEnabled":true,"genderAlternate":false,' +
        '"isolatedIds":[3,7],"showName":true}',
    })
  })

  test('a group layout: bounds and every seat from 0 with null for empty seats, no classId', () => {
    expect(buildRecordPayload(source({ layout: 'group', groupAreas: areas, showName: false }))).toEqual({
      seats:
        '{"layout":"group","areas":[' +
        '{"group":1,"bounds":{"topRow":0,"leftCol":0,"width":2,"height":1},' +
        '"seats":[{"row":0,"col":0,"studentId":5},{"row":0,"col":1,"studentId":null}]},' +
        '{"group":2,"bounds":{"topRow":0,"leftCol":3,"width":2,"height":1},' +
        '"seats":[{"row":0,"col":3,"studentId":9},{"row":0,"col":4,"studentId":2}]}]}',
      rulesSnapshot:
        '{"layout_mode":"group","group":{"groupSize":4,"layoutCols":2,"strategy":"gender_balanced",' +
        '"remainder":"merge_front"},"sortRule":"score_desc","focusFrontEnabled":true,"genderAlternate":false,' +
        '"isolatedIds":[3,7],"showName":false}',
    })
  })

  test('group settings are kept as the fields hold them, an emptied field as text', () => {
    const groupSettings = { groupSize: '', layoutCols: 3, strategy: 'random', remainder: 'new_group' } as const
    const payload = buildRecordPayload(source({ layout: 'group', groupAreas: [], groupSettings }))
    expect(payload?.seats).toBe('{"layout":"group","areas":[]}')
    expect(payload?.rulesSnapshot).toContain('"group":{"groupSize":"","layoutCols":3,')
    expect(() => JSON.parse(payload!.rulesSnapshot)).not.toThrow()
  })

  test('a grouping: the groups and the grouping settings without classId or layoutCols', () => {
    expect(groupingRecordSeatsText([[4, 1], [], [7]])).toBe('{"groups":[[4,1],[],[7]]}')
    const settings = { remainder: 'new_group', strategy: 'score_balanced', groupSize: 6 } as const
    expect(groupingRulesSnapshotText(settings, true)).toBe(
      '{"layout_mode":"group","groupSize":6,"strategy":"score_balanced","remainder":"new_group","showName":true}',
    )
  })

  test('no payload without a chart of the current layout, whatever the other layout holds', () => {
    expect(buildRecordPayload(source({ assignments: [], groupAreas: areas }))).toBeNull()
    expect(buildRecordPayload(source({ layout: 'group', groupAreas: null }))).toBeNull()
  })
})

const BOUNDS = '{"topRow":0,"leftCol":0,"width":1,"height":1}'
const groupText = (area: string) => `{"layout":"group","areas":[${area}]}`
const areaWithSeat = (seat: string) => groupText(`{"group":1,"bounds":${BOUNDS},"seats":[${seat}]}`)

describe('reading a record back', () => {
  test('each written form reads back as its kind, values and order', () => {
    const grid = buildRecordPayload(source())!
    expect(parseRecordSeats(grid.seats)).toEqual({
      ok: true,
      value: { kind: 'grid', assignments: source().assignments },
    })
    const group = buildRecordPayload(source({ layout: 'group', groupAreas: areas }))!
    expect(parseRecordSeats(group.seats)).toEqual({
      ok: true,
      value: { kind: 'group', areas: JSON.parse(group.seats).areas },
    })
    const grouping = (groups: number[][]) => ({ ok: true, value: { kind: 'grouping', groups } })
    expect(parseRecordSeats('{"groups":[[4,1],[7]]}')).toEqual(grouping([[4, 1], [7]]))
    // The branch order: "groups" wins over a "layout" key, and an empty array is an empty grid chart.
    expect(parseRecordSeats('{"layout":"group","groups":[]}')).toEqual(grouping([]))
    expect(parseRecordSeats('[]')).toEqual({ ok: true, value: { kind: 'grid', assignments: [] } })
  })

  // A restored backup can hold any text: each of these must end as a failure, never as a chart
  // that breaks the drawing or the export later.
  test.each([
    ['not JSON', '[{"row":1,'],
    ['empty text', ''],
    ['the text null', 'null'],
    ['a number', '42'],
    ['an object of no kind', '{"layout":"grid"}'],
    ['a grid seat that is no object', '[[1,1,5]]'],
    ['a grid seat without student_id', '[{"row":1,"col":1}]'],
    ['a grid seat with studentId spelt the group way', '[{"row":1,"col":1,"studentId":5}]'],
    ['a fractional row', '[{"row":1.5,"col":1,"student_id":5}]'],
    ['a row as text', '[{"row":"1","col":1,"student_id":5}]'],
    ['a null student', '[{"row":1,"col":1,"student_id":null}]'],
    ['areas missing', '{"layout":"group"}'],
    ['areas not a list', '{"layout":"group","areas":{}}'],
    ['an area without bounds', groupText('{"group":1,"seats":[]}')],
    ['an area without seats', groupText(`{"group":1,"bounds":${BOUNDS}}`)],
    ['an area without group', groupText(`{"bounds":${BOUNDS},"seats":[]}`)],
    ['a bound as text', groupText('{"group":1,"bounds":{"topRow":"0","leftCol":0,"width":1,"height":1},"seats":[]}')],
    ['a zero width', groupText('{"group":1,"bounds":{"topRow":0,"leftCol":0,"width":0,"height":1},"seats":[]}')],
    ['an area seat without studentId', areaWithSeat('{"row":0,"col":0}')],
    ['an area seat with a negative row', areaWithSeat('{"row":-1,"col":0,"studentId":null}')],
    ['an area seat far outside any grid', areaWithSeat('{"row":100000000,"col":0,"studentId":3}')],
    ['groups not a list', '{"groups":null}'],
    ['a group that is no list', '{"groups":[3]}'],
    ['a member as text', '{"groups":[["3"]]}'],
  ])('%s is refused', (_, text) => {
    const result = parseRecordSeats(text)
    expect(result.ok).toBe(false)
  })

  test('seats that are not text are refused', () => {
    expect(parseRecordSeats(5).ok).toBe(false)
    expect(parseRecordSeats(null).ok).toBe(false)
  })

  test.each([
    ['{"showName":false}', { ok: true, value: false }],
    ['{"showName":true}', { ok: true, value: true }],
    ['{}', { ok: true, value: true }],
    ['{"showName":0}', { ok: true, value: true }],
    ['null', { ok: true, value: true }],
    ['[false]', { ok: true, value: true }],
  ])('the snapshot %s shows names: %o', (text, expected) => {
    expect(readSnapshotShowName(text)).toEqual(expected)
  })

  test('a snapshot that is not JSON is a failure with its cause', () => {
    const result = readSnapshotShowName('{showName:false')
    expect(result.ok).toBe(false)
    expect(!result.ok && result.cause).toBeInstanceOf(SyntaxError)
  })
})
