import { createPinia, setActivePinia } from 'pinia'
import { describe, expect, test } from 'vitest'
import { createClass, getClass } from '../../page/data/classRepository'
import { createExclusion, listExclusions } from '../../page/data/exclusionRepository'
import {
  createStudent,
  deleteStudent,
  importStudents,
  listStudents,
  updateStudent,
  type NewStudent,
} from '../../page/data/studentRepository'
import { useStudentStore } from '../../page/data/studentStore'
import { getDb } from '../../page/foundation/db'
import type { RosterRow } from '../../page/foundation/types'
import { captureErrors, classWithStudents, makeClass, rosterRows, valueOf, withFetch } from './helpers'
import { useTestHost } from './host'

useTestHost()
const log = captureErrors()

const newStudent = (studentNo: string, extra: Partial<NewStudent> = {}): NewStudent => ({
  studentNo,
  name: `学生${studentNo}`,
  gender: 'female',
  heightCm: null,
  score: null,
  note: null,
  ...extra,
})

const CAP_MESSAGE = '单班学生总数不能超过 70 人'

const numbers = async (classId: number) => valueOf(await listStudents(classId)).map((s) => s.studentNo)

describe('one student at a time', () => {
  test('stores the fields as given and reads them back', async () => {
    const cls = await makeClass()
    const input = newStudent(' 007 ', { name: ' 林 ', heightCm: 165, score: -3.5, focusFront: true, note: '近视' })
    const created = valueOf(await createStudent(cls.id, input))
    expect(created).toMatchObject({ classId: cls.id, studentNo: ' 007 ', name: ' 林 ', gender: 'female' })
    expect(created).toMatchObject({ heightCm: 165, score: -3.5, focusFront: true, note: '近视' })
    const plain = valueOf(await createStudent(cls.id, newStudent('008')))
    expect(plain).toMatchObject({ heightCm: null, score: null, focusFront: false, note: null })
  })

  test('the roster is ordered by number as text', async () => {
    const cls = await makeClass()
    for (const no of ['9', '10', '2']) valueOf(await createStudent(cls.id, newStudent(no)))
    expect(await numbers(cls.id)).toEqual(['10', '2', '9'])
  })

  test.each([
    ['a blank number', { studentNo: '  ' }, '学号不能为空'],
    ['a gender shown, not stored', { gender: '男' }, '性别必须为男或女'],
    ['a fractional height', { heightCm: 170.5 }, '身高必须为正整数（cm）'],
    ['a NaN score', { score: Number.NaN }, '成绩必须为数字'],
  ])('refuses %s before touching the database', async (_, change, message) => {
    const cls = await makeClass()
    const result = await createStudent(cls.id, { ...newStudent('1'), ...change } as NewStudent)
    expect(result).toEqual({ ok: false, error: { kind: 'validation', message } })
    expect(await numbers(cls.id)).toEqual([])
    expect(log.messages()).toEqual([])
  })

  test('a taken number is a conflict in its class only; "001" and "1" differ', async () => {
    const cls = await makeClass()
    const other = await makeClass()
    valueOf(await createStudent(cls.id, newStudent('001')))
    expect(await createStudent(cls.id, newStudent('001'))).toEqual({
      ok: false,
      error: { kind: 'conflict', message: '学号 001 在该班级中已存在' },
    })
    valueOf(await createStudent(cls.id, newStudent('1')))
    valueOf(await createStudent(other.id, newStudent('001')))
    expect(log.messages()).toEqual([])
  })

  test.each([
    [69, true],
    [70, false],
  ])('a class of %i students accepts one more: %s', async (count, accepted) => {
    const { cls } = await classWithStudents(count)
    const result = await createStudent(cls.id, newStudent('999'))
    if (accepted) expect(result.ok).toBe(true)
    else expect(result).toEqual({ ok: false, error: { kind: 'conflict', message: CAP_MESSAGE } })
    const after = await numbers(cls.id)
    expect(after).toHaveLength(70)
    expect(after.includes('999')).toBe(accepted)
  })

  test('a change keeps what it does not carry; an explicit null clears', async () => {
    const cls = await makeClass()
    const full = { heightCm: 170, score: 90, note: '班长', focusFront: true }
    const s = valueOf(await createStudent(cls.id, newStudent('5', full)))
    const renamed = valueOf(await updateStudent(s.id, { name: '新名' }))
    expect(renamed).toMatchObject({ ...full, name: '新名', studentNo: '5' })
    expect(renamed.createdAt).toBe(s.createdAt)
    const cleared = valueOf(await updateStudent(s.id, { heightCm: null, note: null, focusFront: false }))
    expect(cleared).toMatchObject({ name: '新名', heightCm: null, score: 90, note: null, focusFront: false })
  })

  test('update refusals: missing student, bad merged fields, a classmate\'s number', async () => {
    const cls = await makeClass()
    const other = await makeClass()
    const a = valueOf(await createStudent(cls.id, newStudent('1')))
    valueOf(await createStudent(cls.id, newStudent('2')))
    valueOf(await createStudent(other.id, newStudent('3')))
    expect(await updateStudent(987654, { name: 'x' })).toEqual({
      ok: false,
      error: { kind: 'not_found', message: '学生不存在' },
    })
    expect(await updateStudent(a.id, { name: ' ' })).toEqual({
      ok: false,
      error: { kind: 'validation', message: '姓名不能为空' },
    })
    expect(await updateStudent(a.id, { studentNo: '2' })).toEqual({
      ok: false,
      error: { kind: 'conflict', message: '学号在该班级中已存在' },
    })
    expect(valueOf(await updateStudent(a.id, { studentNo: '3' })).studentNo).toBe('3')
    expect(log.messages()).toEqual([])
  })

  test('deleting a student removes the pairs that name it, on either side', async () => {
    const { cls, students } = await classWithStudents(4)
    const [a, b, c, d] = students.map((s) => s.id) as [number, number, number, number]
    valueOf(await createExclusion(cls.id, a, b))
    valueOf(await createExclusion(cls.id, c, b))
    const kept = valueOf(await createExclusion(cls.id, c, d))
    valueOf(await deleteStudent(b))
    expect(valueOf(await listExclusions(cls.id))).toEqual([kept])
    expect(await deleteStudent(b)).toEqual({ ok: true, value: undefined })
  })
})

describe('batch import', () => {
  const ok = (imported: number) => ({ ok: true, value: { imported, errors: [] } })
  const refused = (errors: { row: number; reason: string }[]) => ({ ok: true, value: { imported: 0, errors } })

  test.each([
    [66, 5, refused([{ row: 0, reason: '导入后总数 71 超过单班上限 70 人' }]), 66],
    [65, 5, ok(5), 70],
    [69, 1, ok(1), 70],
    [70, 1, refused([{ row: 0, reason: '导入后总数 71 超过单班上限 70 人' }]), 70],
    [0, 0, ok(0), 0],
  ])('a class of %i students importing %i rows', async (existing, incoming, expected, after) => {
    const { cls } = await classWithStudents(existing)
    expect(await importStudents(cls.id, rosterRows(incoming, 101))).toEqual(expected)
    expect((await numbers(cls.id)).length).toBe(after)
  })

  test('row reasons are collected for every row, numbered from 2, and nothing is stored', async () => {
    const cls = await makeClass()
    const rows: RosterRow[] = rosterRows(6)
    rows[1] = { ...rows[1]!, name: '' } // row 3
    rows[2] = { ...rows[2]!, heightCm: 0 } // row 4
    rows[4] = { ...rows[4]!, studentNo: rows[0]!.studentNo } // row 6 repeats row 2
    rows[5] = { ...rows[5]!, studentNo: rows[1]!.studentNo } // row 7 repeats a bad row: not a repeat
    expect(await importStudents(cls.id, rows)).toEqual(
      refused([
        { row: 3, reason: '姓名不能为空' },
        { row: 4, reason: '身高必须为正整数（cm）' },
        { row: 6, reason: '学号 001 在导入文件中重复' },
      ]),
    )
    expect(await numbers(cls.id)).toEqual([])
  })

  test('a number already in the class rolls the whole batch back', async () => {
    const { cls } = await classWithStudents(2)
    const rows = rosterRows(3, 50)
    rows[2] = { ...rows[2]!, studentNo: '002' }
    const result = await importStudents(cls.id, rows)
    expect(result).toEqual(refused([{ row: 0, reason: '存在与班级现有学生重复的学号' }]))
    expect(await numbers(cls.id)).toEqual(['001', '002'])
    // The transaction is over: the connection takes the next batch normally.
    expect(await importStudents(cls.id, rosterRows(2, 60))).toEqual(ok(2))
    expect(log.messages()).toEqual([])
  })

  // Without the connection's lock a call arriving between BEGIN and ROLLBACK joined the transaction:
  // its insert answered success and vanished with the import's rollback.
  test.each([
    ['commits', 0, ok(30)],
    ['rolls back', 1, refused([{ row: 0, reason: '存在与班级现有学生重复的学号' }])],
  ])('a call made while an import %s neither joins nor breaks it', async (_, clash, expected) => {
    const { cls } = await classWithStudents(1)
    const rows = rosterRows(30, 100)
    if (clash) rows[29] = { ...rows[29]!, studentNo: '001' }
    // Fire the other calls once the import is inside its transaction (its first insert has been sent).
    let midImport: () => void = () => {}
    const reached = new Promise<void>((resolve) => (midImport = resolve))
    await withFetch(
      (input, init, real) => {
        if (typeof init?.body === 'string' && init.body.includes('"100"')) midImport()
        return real(input, init)
      },
      async () => {
        const importing = importStudents(cls.id, rows)
        await reached
        // One operation after another: two inserts in flight at once could still cross their read-backs.
        const others = (async () => {
          const created = await createClass({ name: '导入时新建', rowCount: 2, colCount: 2, layoutMode: 'grid' })
          return { created, roster: await listStudents(cls.id) }
        })()
        const [{ created, roster }, result] = await Promise.all([others, importing])
        expect(result).toEqual(expected)
        // The read ran after the transaction: it saw the import whole or not at all.
        expect(valueOf(roster)).toHaveLength(clash ? 1 : 31)
        expect(valueOf(await getClass(valueOf(created).id)).name).toBe('导入时新建')
        expect(await numbers(cls.id)).toHaveLength(clash ? 1 : 31)
      },
    )
    expect(log.messages()).toEqual([])
  })

  // RAISE(ROLLBACK) ends the transaction itself, so the page's own ROLLBACK then fails: that
  // failure is logged and must not replace the import's own outcome.
  test.each([
    ['ABORT', ['导入学生失败']],
    ['ROLLBACK', ['导入回滚失败', '导入学生失败']],
  ])('an insert refused by RAISE(%s) stores no row and ends as "db" 导入学生失败', async (action, logged) => {
    const { cls } = await classWithStudents(1)
    const db = await getDb()
    await db.execute(
      `CREATE TRIGGER refuse_third BEFORE INSERT ON students WHEN NEW.class_id = ${cls.id} ` +
        `AND NEW.student_no = '053' BEGIN SELECT RAISE(${action}, 'refused by test'); END`,
    )
    try {
      const result = await importStudents(cls.id, rosterRows(3, 51))
      expect(result).toEqual({ ok: false, error: { kind: 'db', message: '导入学生失败' } })
      expect(await numbers(cls.id)).toEqual(['001'])
      const entries = log.entries()
      expect(entries.map(([message]) => message)).toEqual(logged)
      expect(entries.at(-1)![1]).toMatchObject({ classId: cls.id, error: expect.stringContaining('refused by test') })
      for (const [, context] of entries) expect(context.classId).toBe(cls.id)
    } finally {
      await db.execute('DROP TRIGGER refuse_third')
    }
    // No transaction is left open: the next batch begins and commits normally.
    expect(await importStudents(cls.id, rosterRows(2, 51))).toEqual(ok(2))
  })
})

describe('student store', () => {
  test('actions reload the roster; failures keep their message until the next refresh', async () => {
    setActivePinia(createPinia())
    const store = useStudentStore()
    const cls = await makeClass()
    const pending = store.refresh(cls.id)
    expect(store.loading).toBe(true)
    await pending
    expect([store.students, store.loading, store.error]).toEqual([[], false, null])

    expect(await store.create(cls.id, newStudent('2'))).toBe(true)
    expect(await store.create(cls.id, newStudent('2'))).toBe(false)
    expect(store.error).toBe('学号 2 在该班级中已存在')
    expect(log.messages()).toEqual(['添加学生失败'])

    const badGender = { ...rosterRows(1, 3)[0]!, gender: 'x' as 'male' }
    const result = await store.importBatch(cls.id, [...rosterRows(1, 1), badGender])
    expect(result).toEqual({ imported: 0, errors: [{ row: 3, reason: '性别必须为男或女' }] })
    // The refused batch still reloads the unchanged roster, which clears the earlier message.
    expect(store.error).toBeNull()
    expect(store.students.map((s) => s.studentNo)).toEqual(['2'])

    expect(await store.importBatch(cls.id, rosterRows(2, 10))).toEqual({ imported: 2, errors: [] })
    expect(store.students.map((s) => s.studentNo)).toEqual(['010', '011', '2'])

    const id = store.students[0]!.id
    expect(await store.update(cls.id, id, { score: 100 })).toBe(true)
    expect(store.students[0]!.score).toBe(100)
    expect(await store.update(cls.id, id, { studentNo: '2' })).toBe(false)
    expect(store.error).toBe('学号在该班级中已存在')
    expect(await store.remove(cls.id, id)).toBe(true)
    expect(store.error).toBeNull()
    expect(store.students.map((s) => s.studentNo)).toEqual(['011', '2'])
  })
})
