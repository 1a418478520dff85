import { describe, expect, test } from 'vitest'
import type { Student } from '../../foundation/types'
import {
  classIdFromParam,
  emptyStudentForm,
  formFromStudent,
  noUnreadableNumbers,
  studentInputFromForm,
  toggled,
  type StudentForm,
} from './roster'

const form = (over: Partial<StudentForm>): StudentForm => ({
  ...emptyStudentForm(),
  studentNo: '1',
  name: '甲',
  ...over,
})

describe('the student form as the store receives it', () => {
  test.each([
    [
      'texts are trimmed, a blank note is null',
      { studentNo: ' 007 ', name: '\u3000张三 ', note: '  ' },
      { studentNo: '007', name: '张三', note: null },
    ],
    ['empty number fields are null', { heightCm: '', score: '' }, { heightCm: null, score: null }],
    ['typed numbers pass as they are, 170.5 included', { heightCm: 170.5, score: 0 }, { heightCm: 170.5, score: 0 }],
    ['numbers written as text by the edit form', { heightCm: '160', score: '-3' }, { heightCm: 160, score: -3 }],
    ['a padded note keeps its inner text', { note: ' 近视，坐前排 ' }, { note: '近视，坐前排' }],
  ] as const)('%s', (_name, fields, expected) => {
    expect(studentInputFromForm(form(fields), noUnreadableNumbers())).toMatchObject(expected)
  })

  test('a number field the browser could not read is NaN, not an empty value that clears the stored one', () => {
    const input = studentInputFromForm(form({ heightCm: '', score: '' }), { heightCm: true, score: true })
    expect(input.heightCm).toBeNaN()
    expect(input.score).toBeNaN()
  })

  test('a student fills the form with numbers as text, null as empty, and saves back unchanged', () => {
    const student: Student = {
      id: 5,
      classId: 1,
      studentNo: '12',
      name: '乙',
      gender: 'female',
      heightCm: null,
      score: 0,
      focusFront: true,
      note: null,
      createdAt: '',
      updatedAt: '',
    }
    const filled = formFromStudent(student)
    expect(filled).toEqual({
      studentNo: '12',
      name: '乙',
      gender: 'female',
      heightCm: '',
      score: '0',
      focusFront: true,
      note: '',
    })
    expect(studentInputFromForm(filled, noUnreadableNumbers())).toEqual({
      studentNo: '12',
      name: '乙',
      gender: 'female',
      heightCm: null,
      score: 0,
      focusFront: true,
      note: null,
    })
  })
})

test('toggled keeps the ticking order and never changes the set it is given', () => {
  const start = new Set([3, 1])
  const next = toggled(toggled(toggled(start, 2), 3), 3)
  expect([...next]).toEqual([1, 2, 3])
  expect([...start]).toEqual([3, 1])
})

test.each([
  ['3', 3],
  ['abc', Number.NaN],
  ['1e', Number.NaN],
])('class id from %j', (param, id) => {
  expect(classIdFromParam(param)).toBe(id)
})
