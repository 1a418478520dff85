import { expect, test } from 'vitest'
import { groupingRecordPayload } from './groupingRecord'

test('the grouping form: compact JSON, keys in their stored order, no class id or areas per band', () => {
  expect(
    groupingRecordPayload([[12, 3], [], [40]], { groupSize: 2, strategy: 'gender_balanced', remainder: 'merge_front' }, true),
  ).toEqual({
    seats: '{"groups":[[12,3],[],[40]]}',
    rulesSnapshot:
      '{"layout_mode":"group","groupSize":2,"strategy":"gender_balanced","remainder":"merge_front","showName":true}',
  })
})
