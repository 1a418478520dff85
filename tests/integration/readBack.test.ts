import { describe, expect, test } from 'vitest'
import { createClass } from '../../page/data/classRepository'
import { createExclusion } from '../../page/data/exclusionRepository'
import { createRecord } from '../../page/data/recordRepository'
import { createStudent } from '../../page/data/studentRepository'
import { captureErrors, classWithStudents, valueOf } from './helpers'
import { useTestHost } from './host'

// Each create reads its row back through last_insert_rowid(), which names the connection's latest
// insert: with another create in flight between the two calls, it named the other one's row.
useTestHost()
const log = captureErrors()

describe('creates sent together', () => {
  test('each answers the row it inserted', async () => {
    const names = Array.from({ length: 16 }, (_, i) => `并发${i + 1}班`)
    const classes = await Promise.all(
      names.map((name) => createClass({ name, rowCount: 7, colCount: 8, layoutMode: 'grid' })),
    )
    expect(classes.map((result) => valueOf(result).name)).toEqual(names)

    const { cls, students } = await classWithStudents(16)
    const numbers = Array.from({ length: 16 }, (_, i) => `x${i + 1}`)
    const added = await Promise.all(
      numbers.map((studentNo) =>
        createStudent(cls.id, { studentNo, name: studentNo, gender: 'male', heightCm: null, score: null, focusFront: false, note: null }),
      ),
    )
    expect(added.map((result) => valueOf(result).studentNo)).toEqual(numbers)

    const pairs = students.slice(1).map((s) => [students[0]!.id, s.id] as const)
    const made = await Promise.all(pairs.map(([a, b]) => createExclusion(cls.id, a, b)))
    expect(made.map((result) => valueOf(result).studentBId)).toEqual(pairs.map(([, b]) => b))

    const recordNames = Array.from({ length: 16 }, (_, i) => `记录${i + 1}`)
    const records = await Promise.all(
      recordNames.map((name) => createRecord(cls.id, { name, seats: '[]', rulesSnapshot: '{}' })),
    )
    expect(records.map((result) => valueOf(result).name)).toEqual(recordNames)
    expect(log.messages()).toEqual([])
  })
})
