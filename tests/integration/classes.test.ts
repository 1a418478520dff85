import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, test } from 'vitest'
import {
  createClass,
  deleteClass,
  getClass,
  listClasses,
  updateClass,
} from '../../page/data/classRepository'
import { useClassStore } from '../../page/data/classStore'
import { createExclusion, listExclusions } from '../../page/data/exclusionRepository'
import { createRecord, listRecords } from '../../page/data/recordRepository'
import { getRuleConfig, saveRuleConfig } from '../../page/data/ruleConfigRepository'
import { deleteStudent, listStudents } from '../../page/data/studentRepository'
import { getDb } from '../../page/foundation/db'
import type { SortRule } from '../../page/foundation/types'
import { captureErrors, classWithStudents, makeClass, tick, valueOf } from './helpers'
import { useTestHost } from './host'

useTestHost()
const log = captureErrors()

const DEFAULTS = {
  sortRule: 'height_asc' as SortRule,
  focusFrontEnabled: true,
  genderAlternate: true,
  isolatedIds: [] as number[],
}

describe('classes repository', () => {
  test('lists nothing at first, then newest first', async () => {
    expect(valueOf(await listClasses())).toEqual([])
    const names = ['一班', '二班', '三班']
    for (const name of names) {
      await makeClass({ name })
      await tick()
    }
    expect(valueOf(await listClasses()).map((c) => c.name)).toEqual(['三班', '二班', '一班'])
  })

  test('creates with podium "top" by default and reads the stored row back', async () => {
    const created = valueOf(await createClass({ name: '', rowCount: 15, colCount: 1, layoutMode: 'group' }))
    expect(created).toMatchObject({ name: '', rowCount: 15, colCount: 1, layoutMode: 'group', podiumSide: 'top' })
    expect(created.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
    expect(valueOf(await getClass(created.id))).toEqual(created)
    const left = valueOf(
      await createClass({ name: '左', rowCount: 1, colCount: 1, layoutMode: 'grid', podiumSide: 'left' }),
    )
    expect(left.podiumSide).toBe('left')
    expect(log.messages()).toEqual([])
  })

  test.each([
    ['16 rows', { rowCount: 16 }],
    ['0 columns', { colCount: 0 }],
    ['an unknown layout', { layoutMode: 'circle' }],
    ['an unknown podium side', { podiumSide: 'middle' }],
  ])('the table refuses %s: "db" 创建班级失败, logged with the name', async (_, change) => {
    const input = { name: '坏班', rowCount: 5, colCount: 5, layoutMode: 'grid', ...change } as Parameters<
      typeof createClass
    >[0]
    expect(await createClass(input)).toEqual({ ok: false, error: { kind: 'db', message: '创建班级失败' } })
    const entries = log.entries()
    expect(entries).toHaveLength(1)
    expect(entries[0]![0]).toBe('创建班级失败')
    expect(entries[0]![1]).toMatchObject({ name: '坏班' })
    expect(String(entries[0]![1].error)).toContain('CHECK constraint failed')
  })

  test('a count that is not a whole number is refused before the table, on create and on update', async () => {
    const refused = { ok: false, error: { kind: 'validation', message: '行数和列数必须为整数' } }
    expect(await createClass({ name: '半行', rowCount: 2.5, colCount: 5, layoutMode: 'grid' })).toEqual(refused)
    const created = await makeClass({ name: '整班' })
    expect(await updateClass(created.id, { colCount: 6.5 })).toEqual(refused)
    const stored = valueOf(await listClasses())
    expect(stored.some((c) => c.name === '半行')).toBe(false)
    expect(valueOf(await getClass(created.id))).toEqual(created)
  })

  test('a grid smaller than the roster is refused and nothing is written; an equal one is accepted', async () => {
    const { cls } = await classWithStudents(30, { rowCount: 6, colCount: 5 })
    expect(await updateClass(cls.id, { rowCount: 5, colCount: 5, name: '改名' })).toEqual({
      ok: false,
      error: { kind: 'conflict', message: '布局容量 25 小于现有学生数 30，无法保存' },
    })
    expect(valueOf(await getClass(cls.id))).toEqual(cls)

    const changed = valueOf(await updateClass(cls.id, { rowCount: 5, colCount: 6 }))
    expect(changed).toMatchObject({ rowCount: 5, colCount: 6, name: cls.name, createdAt: cls.createdAt })
    expect(changed.updatedAt > cls.updatedAt).toBe(true)
    expect(log.messages()).toEqual([])
  })

  test('only a change of rows or columns counts the roster', async () => {
    // A roster may outnumber its grid (the class was made small, then filled).
    const { cls } = await classWithStudents(5, { rowCount: 2, colCount: 2 })
    const renamed = valueOf(await updateClass(cls.id, { name: '新名字', layoutMode: 'group', podiumSide: 'right' }))
    expect(renamed).toMatchObject({
      name: '新名字',
      rowCount: 2,
      colCount: 2,
      layoutMode: 'group',
      podiumSide: 'right',
    })
    // Naming the stored row count is a grid change and is counted.
    expect(await updateClass(cls.id, { rowCount: 2 })).toMatchObject({
      ok: false,
      error: { kind: 'conflict', message: '布局容量 4 小于现有学生数 5，无法保存' },
    })
  })

  test('a missing class: update is "not_found", delete succeeds', async () => {
    expect(await updateClass(9999, { name: 'x' })).toEqual({
      ok: false,
      error: { kind: 'not_found', message: '班级不存在' },
    })
    expect(await getClass(9999)).toEqual({ ok: false, error: { kind: 'not_found', message: '班级不存在' } })
    expect(await deleteClass(9999)).toEqual({ ok: true, value: undefined })
    expect(log.messages()).toEqual([])
  })

  test('deleting a class removes its students, pairs, rules and records; ids are not reused', async () => {
    const { cls, students } = await classWithStudents(3)
    valueOf(await createExclusion(cls.id, students[0]!.id, students[1]!.id))
    valueOf(await saveRuleConfig(cls.id, { ...DEFAULTS, sortRule: 'random' }))
    valueOf(await createRecord(cls.id, { seats: '[]', rulesSnapshot: '{}', name: '记录' }))

    valueOf(await deleteClass(cls.id))
    expect(valueOf(await listStudents(cls.id))).toEqual([])
    expect(valueOf(await listExclusions(cls.id))).toEqual([])
    expect(valueOf(await listRecords(cls.id))).toEqual([])
    const db = await getDb()
    expect(await db.select('SELECT id FROM seating_rule_configs WHERE class_id = $1', [cls.id])).toEqual([])
    expect((await makeClass()).id).toBeGreaterThan(cls.id)
  })
})

describe('rule configurations', () => {
  test('a class without stored rules has the defaults', async () => {
    const cls = await makeClass()
    expect(valueOf(await getRuleConfig(cls.id))).toEqual({
      classId: cls.id,
      sortRule: 'height_asc',
      focusFrontEnabled: true,
      genderAlternate: true,
      isolatedIds: [],
    })
  })

  test('saving twice keeps one row and its created_at; flags are stored as 1 and 0', async () => {
    const { cls, students } = await classWithStudents(3)
    const [a, b, c] = students.map((s) => s.id) as [number, number, number]
    const first = { ...DEFAULTS, sortRule: 'score_desc' as SortRule, focusFrontEnabled: false, isolatedIds: [c, a] }
    expect(valueOf(await saveRuleConfig(cls.id, first))).toEqual({ classId: cls.id, ...first })
    const db = await getDb()
    const stamp =
      'SELECT created_at, updated_at, focus_front_enabled, gender_alternate, isolated_ids ' +
      'FROM seating_rule_configs WHERE class_id = $1'
    const [before] = await db.select<Record<string, unknown>>(stamp, [cls.id])
    expect(before).toMatchObject({ focus_front_enabled: 0, gender_alternate: 1, isolated_ids: `[${c},${a}]` })

    await tick()
    // A student who left the class is dropped from the isolated list; repeats stay.
    valueOf(await deleteStudent(b))
    const second = {
      ...DEFAULTS,
      sortRule: 'gender_balance' as SortRule,
      genderAlternate: false,
      isolatedIds: [b, a, a],
    }
    expect(valueOf(await saveRuleConfig(cls.id, second))).toEqual({ classId: cls.id, ...second, isolatedIds: [a, a] })
    const after = await db.select<Record<string, unknown>>(stamp, [cls.id])
    expect(after).toHaveLength(1)
    expect(after[0]).toMatchObject({ created_at: before!.created_at, isolated_ids: `[${a},${a}]`, gender_alternate: 0 })
    expect(String(after[0]!.updated_at) > String(before!.updated_at)).toBe(true)
    expect(valueOf(await getRuleConfig(cls.id))).toEqual({ classId: cls.id, ...second, isolatedIds: [a, a] })
  })

  test.each([
    ['[4, "5", 6.5]', [4, 6.5]],
    ['{"ids":[1]}', []],
    ['not json', []],
  ])('stored isolated ids %s read as %j', async (stored, expected) => {
    const cls = await makeClass()
    valueOf(await saveRuleConfig(cls.id, DEFAULTS))
    const db = await getDb()
    await db.execute('UPDATE seating_rule_configs SET isolated_ids = $1 WHERE class_id = $2', [stored, cls.id])
    expect(valueOf(await getRuleConfig(cls.id)).isolatedIds).toEqual(expected)
  })
})

describe('class store', () => {
  beforeEach(() => {
    setActivePinia(createPinia())
  })

  test('refresh toggles loading and replaces the list', async () => {
    const store = useClassStore()
    expect([store.classes, store.loading, store.error]).toEqual([[], false, null])
    const pending = store.refresh()
    expect(store.loading).toBe(true)
    await pending
    expect(store.loading).toBe(false)
    expect(store.classes).toEqual(valueOf(await listClasses()))
  })

  test('create, update and remove reload the list; a failure keeps its message until the next refresh', async () => {
    const store = useClassStore()
    const created = await store.create({ name: '仓库班', rowCount: 3, colCount: 3, layoutMode: 'grid' })
    expect(created?.name).toBe('仓库班')
    expect(store.classes[0]).toEqual(created)

    expect(await store.create({ name: '坏', rowCount: 99, colCount: 3, layoutMode: 'grid' })).toBeNull()
    expect(store.error).toBe('创建班级失败')
    // Logged twice: by the repository with SQLite's cause, by the store with the AppError.
    expect(log.entries().map(([m, c]) => [m, c.error])).toEqual([
      ['创建班级失败', expect.stringContaining('CHECK constraint failed')],
      ['创建班级失败', { kind: 'db', message: '创建班级失败' }],
    ])

    expect(await store.update(created!.id, { name: '改名班' })).toBe(true)
    expect(store.error).toBeNull()
    expect(store.classes.find((c) => c.id === created!.id)?.name).toBe('改名班')

    expect(await store.update(424242, { name: 'x' })).toBe(false)
    expect(store.error).toBe('班级不存在')
    expect(await store.remove(created!.id)).toBe(true)
    expect(store.error).toBeNull()
    expect(store.classes.some((c) => c.id === created!.id)).toBe(false)
  })
})
