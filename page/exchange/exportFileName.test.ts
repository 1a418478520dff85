import { expect, test } from 'vitest'
import { EXPORT_FILE_SUFFIX, exportFileName } from './exportFileName'

test.each([
  ['一班', EXPORT_FILE_SUFFIX.gridSeating, '一班-座位表.xlsx'],
  ['初一/2班', EXPORT_FILE_SUFFIX.groupSeating, '初一_2班-小组座位表.xlsx'],
  ['../../etc/x', EXPORT_FILE_SUFFIX.groupList, '.._.._etc_x-分组名单.xlsx'],
  ['A\\B 班', EXPORT_FILE_SUFFIX.gridSeating, 'A_B 班-座位表.xlsx'],
])('the suggested name for %s never holds a path separator', (className, suffix, expected) => {
  expect(exportFileName(className, suffix)).toBe(expected)
})
