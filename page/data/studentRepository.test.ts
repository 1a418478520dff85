import { describe, expect, test } from 'vitest'
import { validateStudent, type StudentFields } from './studentRepository'

const valid: StudentFields = { studentNo: '001', name: '张三', gender: 'male', heightCm: 160, score: 88.5 }

describe('validateStudent', () => {
  test.each<[string, Partial<Record<keyof StudentFields, unknown>>, string | undefined]>([
    ['all fields valid', {}, undefined],
    ['height and score absent', { heightCm: undefined, score: undefined }, undefined],
    ['height and score null', { heightCm: null, score: null }, undefined],
    ['a score of 0', { score: 0 }, undefined],
    ['a negative score', { score: -12.5 }, undefined],
    ['a number of blanks only', { studentNo: ' \t　' }, '学号不能为空'],
    ['an empty number', { studentNo: '' }, '学号不能为空'],
    ['a name of blanks only', { name: '   ' }, '姓名不能为空'],
    ['the gender shown, not stored', { gender: '男' }, '性别必须为男或女'],
    ['a height of 0', { heightCm: 0 }, '身高必须为正整数（cm）'],
    ['a fractional height', { heightCm: 170.5 }, '身高必须为正整数（cm）'],
    ['a negative height', { heightCm: -5 }, '身高必须为正整数（cm）'],
    ['a NaN height', { heightCm: Number.NaN }, '身高必须为正整数（cm）'],
    ['a NaN score', { score: Number.NaN }, '成绩必须为数字'],
    ['a score given as text', { score: '90' }, '成绩必须为数字'],
    ['the first broken rule wins', { studentNo: ' ', name: '', gender: 'x', heightCm: 0 }, '学号不能为空'],
    ['name before gender', { name: '', gender: 'x' }, '姓名不能为空'],
  ])('%s', (_, change, expected) => {
    expect(validateStudent({ ...valid, ...change } as StudentFields)).toBe(expected)
  })
})
