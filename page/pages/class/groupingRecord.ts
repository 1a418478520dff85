import type { GroupingStrategy, GroupList, RecordPayload, RemainderPolicy } from '../../foundation/types'

/** The grouping tab's settings as the fields hold them (an emptied number field holds ''). */
export interface GroupingSettings {
  groupSize: number | string
  strategy: GroupingStrategy
  remainder: RemainderPolicy
}

/**
 * The stored form of a grouping: seats {"groups": …} and a snapshot of the settings that carries the
 * seating tab's names toggle but no class id or areas per band. Keys are written in this order.
 */
export function groupingRecordPayload(groups: GroupList, settings: GroupingSettings, showName: boolean): RecordPayload {
  return {
    seats: JSON.stringify({ groups }),
    rulesSnapshot: JSON.stringify({
      layout_mode: 'group',
      groupSize: settings.groupSize,
      strategy: settings.strategy,
      remainder: settings.remainder,
      showName,
    }),
  }
}
