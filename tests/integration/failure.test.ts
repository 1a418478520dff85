import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { createPinia, setActivePinia } from 'pinia'
import { expect, test } from 'vitest'
import * as classes from '../../page/data/classRepository'
import { useClassStore } from '../../page/data/classStore'
import * as exclusions from '../../page/data/exclusionRepository'
import * as records from '../../page/data/recordRepository'
import { useRecordStore } from '../../page/data/recordStore'
import * as rules from '../../page/data/ruleConfigRepository'
import * as students from '../../page/data/studentRepository'
import { useStudentStore } from '../../page/data/studentStore'
import type { Result } from '../../page/foundation/result'
import { captureErrors, rosterRows } from './helpers'
import { freshDataDir, useTestHost } from './host'

// The database cannot be opened: its file name is taken by a folder. (Tests run as root, so
// permission bits would not stop SQLite.)
useTestHost(() => {
  const dir = freshDataDir()
  mkdirSync(join(dir, 'seating.db'))
  return dir
})
const log = captureErrors()

const payload = { seats: '[]', rulesSnapshot: '{}' }
const newClass = { name: '一班', rowCount: 2, colCount: 2, layoutMode: 'grid' as const }
const pairContext = { classId: 5, aId: 9, bId: 8 }
const student = { studentNo: '1', name: '甲', gender: 'male' as const, heightCm: null, score: null, note: null }
const config = { sortRule: 'height_asc' as const, focusFrontEnabled: true, genderAlternate: true, isolatedIds: [] }

test.each<[string, () => Promise<Result<unknown>>, string, Record<string, unknown>]>([
  ['listClasses', () => classes.listClasses(), '查询班级列表失败', {}],
  ['getClass', () => classes.getClass(1), '查询班级失败', { id: 1 }],
  ['createClass', () => classes.createClass(newClass), '创建班级失败', { name: '一班' }],
  // Its first step reads the class, whose failure it passes on unchanged.
  ['updateClass', () => classes.updateClass(1, { rowCount: 3 }), '查询班级失败', { id: 1 }],
  ['deleteClass', () => classes.deleteClass(1), '删除班级失败', { id: 1 }],
  ['getRuleConfig', () => rules.getRuleConfig(2), '查询规则配置失败', { classId: 2 }],
  ['saveRuleConfig', () => rules.saveRuleConfig(2, config), '保存规则配置失败', { classId: 2 }],
  ['listStudents', () => students.listStudents(3), '查询学生列表失败', { classId: 3 }],
  ['createStudent', () => students.createStudent(3, student), '创建学生失败', { classId: 3, studentNo: '1' }],
  ['updateStudent', () => students.updateStudent(4, { name: '乙' }), '更新学生失败', { id: 4 }],
  ['deleteStudent', () => students.deleteStudent(4), '删除学生失败', { id: 4 }],
  ['importStudents', () => students.importStudents(3, rosterRows(2)), '导入学生失败', { classId: 3 }],
  ['listExclusions', () => exclusions.listExclusions(5), '查询打散规则失败', { classId: 5 }],
  ['createExclusion', () => exclusions.createExclusion(5, 9, 8), '添加打散规则失败', pairContext],
  ['deleteExclusion', () => exclusions.deleteExclusion(6), '删除打散规则失败', { id: 6 }],
  ['listRecords', () => records.listRecords(7), '查询排座记录失败', { classId: 7 }],
  ['getRecord', () => records.getRecord(8), '查询排座记录失败', { id: 8 }],
  ['createRecord', () => records.createRecord(7, payload), '保存排座记录失败', { classId: 7 }],
  ['updateRecord', () => records.updateRecord(8, payload), '查询排座记录失败', { id: 8 }],
  ['deleteRecord', () => records.deleteRecord(8), '删除排座记录失败', { id: 8 }],
])('%s ends as its own "db" failure with one entry of its own', async (_, run, message, context) => {
  expect(await run()).toEqual({ ok: false, error: { kind: 'db', message } })
  const entries = log.entries()
  // The connection logs each failed open once; the operation logs its own failure once.
  expect(entries.filter(([m]) => m === '数据库连接失败')).toHaveLength(1)
  const own = entries.filter(([m]) => m !== '数据库连接失败')
  expect(own.map(([m]) => m)).toEqual([message])
  expect(own[0]![1]).toEqual({ error: expect.any(String), ...context })
})

test('the stores keep the message, report false or null, and log once more with the AppError', async () => {
  setActivePinia(createPinia())
  const classStore = useClassStore()
  await classStore.refresh()
  expect([classStore.loading, classStore.error, classStore.classes]).toEqual([false, '查询班级列表失败', []])
  expect(await classStore.remove(1)).toBe(false)

  const studentStore = useStudentStore()
  expect(await studentStore.importBatch(3, rosterRows(1))).toBeNull()
  expect(studentStore.error).toBe('导入学生失败')

  const recordStore = useRecordStore()
  expect(await recordStore.remove(8)).toBe(false)
  expect(recordStore.error).toBe('删除排座记录失败')

  const storeEntries = log.entries().filter(([, context]) => typeof context.error === 'object')
  expect(storeEntries).toEqual([
    ['加载班级列表失败', { error: { kind: 'db', message: '查询班级列表失败' } }],
    ['删除班级失败', { error: { kind: 'db', message: '删除班级失败' } }],
    ['导入学生失败', { error: { kind: 'db', message: '导入学生失败' }, classId: 3 }],
    ['删除排座记录失败', { error: { kind: 'db', message: '删除排座记录失败' }, id: 8 }],
  ])
})
