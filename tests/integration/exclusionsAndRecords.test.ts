import { createPinia, setActivePinia } from 'pinia'
import { describe, expect, test, vi } from 'vitest'
import { createExclusion, deleteExclusion, listExclusions } from '../../page/data/exclusionRepository'
import {
  createRecord,
  deleteRecord,
  getRecord,
  listRecords,
  updateRecord,
} from '../../page/data/recordRepository'
import { useRecordStore } from '../../page/data/recordStore'
import { getDb } from '../../page/foundation/db'
import type { SeatingRecord } from '../../page/foundation/types'
import { useSeatingStore } from '../../page/engine/seatingStore'
import { captureErrors, classWithStudents, makeClass, tick, valueOf, withFetch } from './helpers'
import { useTestHost } from './host'

useTestHost()
const log = captureErrors()

describe('exclusion pairs', () => {
  test('stores the smaller id first and refuses the pair again in either order', async () => {
    const { cls, students } = await classWithStudents(2)
    const [low, high] = students.map((s) => s.id) as [number, number]
    const pair = valueOf(await createExclusion(cls.id, high, low))
    expect(pair).toEqual({ id: pair.id, classId: cls.id, studentAId: low, studentBId: high })
    for (const [a, b] of [
      [low, high],
      [high, low],
    ] as const) {
      expect(await createExclusion(cls.id, a, b)).toEqual({
        ok: false,
        error: { kind: 'conflict', message: '该打散对已存在' },
      })
    }
    expect(log.messages()).toEqual([])
  })

  test('one student twice is refused before any database access', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch')
    expect(await createExclusion(1, 4, 4)).toEqual({
      ok: false,
      error: { kind: 'validation', message: '不能将同一学生设为打散对' },
    })
    expect(fetchSpy).not.toHaveBeenCalled()
    fetchSpy.mockRestore()
  })

  // Regression: the unique index covers this query, and SQLite then yields the pairs by student ids.
  test("lists a class's pairs in stored order; delete succeeds also for a missing id", async () => {
    const { cls, students } = await classWithStudents(4)
    expect(valueOf(await listExclusions(cls.id))).toEqual([])
    const [a, b, c, d] = students.map((s) => s.id) as [number, number, number, number]
    const first = valueOf(await createExclusion(cls.id, d, c))
    const second = valueOf(await createExclusion(cls.id, a, b))
    const third = valueOf(await createExclusion(cls.id, b, c))
    expect(valueOf(await listExclusions(cls.id))).toEqual([first, second, third])
    valueOf(await deleteExclusion(second.id))
    expect(await deleteExclusion(second.id)).toEqual({ ok: true, value: undefined })
    expect(valueOf(await listExclusions(cls.id))).toEqual([first, third])
  })

  test('a student id that names no student fails the foreign key: "db" 添加打散规则失败', async () => {
    const { cls, students } = await classWithStudents(1)
    expect(await createExclusion(cls.id, students[0]!.id, 777777)).toEqual({
      ok: false,
      error: { kind: 'db', message: '添加打散规则失败' },
    })
    const [[message, context]] = log.entries() as [[string, Record<string, unknown>]]
    expect(message).toBe('添加打散规则失败')
    expect(context).toMatchObject({ classId: cls.id, aId: students[0]!.id, bId: 777777 })
    expect(String(context.error)).toContain('FOREIGN KEY constraint failed')
  })

  test('the seating store loads the pairs as {aId, bId}', async () => {
    setActivePinia(createPinia())
    const { cls, students } = await classWithStudents(3)
    const [a, b, c] = students.map((s) => s.id) as [number, number, number]
    valueOf(await createExclusion(cls.id, c, a))
    valueOf(await createExclusion(cls.id, b, a))
    const store = useSeatingStore()
    await store.loadExclusions(cls.id)
    expect(store.exclusions).toEqual([
      { aId: a, bId: c },
      { aId: a, bId: b },
    ])
  })
})

describe('seating records', () => {
  const payload = (n: number) => ({ seats: `[{"row":1,"col":${n},"studentId":${n}}]`, rulesSnapshot: `{"v":${n}}` })
  // What a list holds of a record: everything but its chart.
  const summary = ({ seats: _seats, rulesSnapshot: _rules, ...listed }: SeatingRecord) => listed

  test('lists newest first, by class or over all classes, without the charts', async () => {
    const one = await makeClass()
    const two = await makeClass()
    const r1 = valueOf(await createRecord(one.id, { ...payload(1), name: '甲' }))
    await tick()
    const r2 = valueOf(await createRecord(two.id, { ...payload(2), name: '乙' }))
    await tick()
    const r3 = valueOf(await createRecord(one.id, { ...payload(3), name: '丙' }))
    expect(valueOf(await listRecords(one.id))).toEqual([r3, r1].map(summary))
    const all = valueOf(await listRecords())
    expect(all.filter((r) => [r1.id, r2.id, r3.id].includes(r.id))).toEqual([r3, r2, r1].map(summary))
    // A listed record opens with its chart.
    expect(valueOf(await getRecord(all.find((r) => r.id === r2.id)!.id))).toEqual(r2)
  })

  test('the list reads no chart: a record whose seats are of megabytes costs the list nothing', async () => {
    const cls = await makeClass()
    const big = { seats: `[${'0,'.repeat(1 << 20)}0]`, rulesSnapshot: '{}' }
    const record = valueOf(await createRecord(cls.id, { ...big, name: '大记录' }))
    let answered = 0
    const listed = await withFetch(
      async (input, init, real) => {
        const answer = await real(input, init)
        answered += (await answer.clone().arrayBuffer()).byteLength
        return answer
      },
      () => listRecords(cls.id),
    )
    expect(valueOf(listed)).toEqual([summary(record)])
    expect(answered).toBeLessThan(1024)
    expect(valueOf(await getRecord(record.id)).seats).toBe(big.seats)
  })

  test('stores the texts as given; the name is given verbatim, or the time in Shanghai', async () => {
    const cls = await makeClass()
    const odd = { seats: 'not json at all', rulesSnapshot: '' }
    const unnamed = valueOf(await createRecord(cls.id, { ...odd, name: '' }))
    expect(unnamed).toMatchObject({ ...odd, name: '', classId: cls.id })
    expect(valueOf(await createRecord(cls.id, { ...odd, name: '  期中 ' })).name).toBe('  期中 ')

    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date('2025-12-31T16:30:59.000Z'))
    try {
      expect(valueOf(await createRecord(cls.id, payload(1))).name).toBe('2026-01-01 00:30 排座')
    } finally {
      vi.useRealTimers()
    }
  })

  test('overwriting changes seats, snapshot and updated_at only', async () => {
    const cls = await makeClass()
    const record = valueOf(await createRecord(cls.id, { ...payload(1), name: '原名' }))
    const db = await getDb()
    const stamps = async () => {
      const rows = await db.select<{ updated_at: string }>('SELECT updated_at FROM seating_records WHERE id = $1', [
        record.id,
      ])
      return rows[0]!.updated_at
    }
    const before = await stamps()
    await tick()
    const updated = valueOf(await updateRecord(record.id, payload(2)))
    expect(updated).toEqual({ ...record, ...payload(2) })
    expect((await stamps()) > before).toBe(true)
  })

  test('a deleted record: get and update are "not_found" and nothing is written', async () => {
    const cls = await makeClass()
    const record = valueOf(await createRecord(cls.id, payload(1)))
    valueOf(await deleteRecord(record.id))
    expect(await deleteRecord(record.id)).toEqual({ ok: true, value: undefined })
    const missing = { ok: false, error: { kind: 'not_found', message: '排座记录不存在' } }
    expect(await getRecord(record.id)).toEqual(missing)
    expect(await updateRecord(record.id, payload(2))).toEqual(missing)
    expect(valueOf(await listRecords(cls.id))).toEqual([])
    expect(log.messages()).toEqual([])
  })

  test('the store: save leaves the list alone, remove drops at once, refresh replaces', async () => {
    setActivePinia(createPinia())
    const store = useRecordStore()
    const cls = await makeClass()
    const kept = valueOf(await createRecord(cls.id, payload(1)))
    const pending = store.refresh(cls.id)
    expect(store.loading).toBe(true)
    await pending
    expect([store.records, store.loading, store.error]).toEqual([[summary(kept)], false, null])

    const saved = await store.save(cls.id, { ...payload(2), name: '新记录' })
    expect(saved).toMatchObject({ classId: cls.id, name: '新记录' })
    expect(store.records).toEqual([summary(kept)])

    // Dropped from the list at once, without a reload (the saved one still is not there).
    expect(await store.remove(kept.id)).toBe(true)
    expect(store.records).toEqual([])
    await store.refresh()
    expect(store.records.map((r) => r.id)).toContain(saved!.id)

    expect(await store.save(999999, payload(3))).toBeNull()
    expect(store.error).toBe('保存排座记录失败')
    expect(log.messages()).toEqual(['保存排座记录失败', '保存排座记录失败'])
    expect(log.entries()[1]![1]).toEqual({
      error: { kind: 'db', message: '保存排座记录失败' },
      classId: 999999,
    })

    // The message outlives a later success; only the start of a refresh clears it.
    expect(await store.remove(saved!.id)).toBe(true)
    expect(store.error).toBe('保存排座记录失败')
    await store.refresh(cls.id)
    expect([store.records, store.error]).toEqual([[], null])
  })
})
