// @vitest-environment happy-dom
import { afterEach, describe, expect, test } from 'vitest'
import { DOMWrapper, mount, type VueWrapper } from '@vue/test-utils'
import { isProxy } from 'vue'
import type { ExclusionPair, RuleConfig, Student } from '../../foundation/types'
import RulePanel from './RulePanel.vue'
import { makeStudent } from '../../foundation/testing/fixtures'

function student(id: number, name: string): Student {
  return makeStudent(id, { classId: 4, name })
}

const roster = [student(1, '甲'), student(2, '乙'), student(3, '丙')]
const storedRules = (): RuleConfig => ({
  classId: 4,
  sortRule: 'score_desc',
  focusFrontEnabled: false,
  genderAlternate: true,
  // 77 is no longer on the roster.
  isolatedIds: [2, 77],
})

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

function mountPanel(props: { rules?: RuleConfig; exclusions?: ExclusionPair[]; open?: boolean } = {}) {
  wrapper = mount(RulePanel, {
    props: { open: true, rules: storedRules(), students: roster, exclusions: [], ...props },
    attachTo: document.body,
  })
  return wrapper
}

const q = (selector: string) => {
  const el = document.querySelector(selector)
  if (!el) throw new Error(`nothing matches ${selector}`)
  return new DOMWrapper(el)
}
const button = (label: string) => {
  const el = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === label || b.getAttribute('aria-label') === label)
  if (!el) throw new Error(`no button ${label}`)
  return new DOMWrapper(el)
}
const checkedRule = () => (document.querySelector('input[type="radio"]:checked') as HTMLInputElement | null)?.value
const chips = () => [...q('[data-isolated]').element.children].map((c) => c.textContent?.trim())
const optionsOf = (selector: string) => [...q(selector).element.querySelectorAll('option')].map((o) => o.textContent)
const shownChoice = (selector: string) => {
  const select = q(selector).element as HTMLSelectElement
  return select.options[select.selectedIndex]?.textContent
}
const events = (name: string) => (wrapper!.emitted(name) ?? []) as unknown[][]

describe('RulePanel', () => {
  test('shows the rules, pairs and isolated students, names by id or the id itself', () => {
    mountPanel({ exclusions: [{ aId: 1, bId: 2 }, { aId: 3, bId: 88 }] })
    expect([...document.querySelectorAll('label')].slice(0, 7).map((l) => l.textContent?.trim())).toEqual([
      '身高从低到高',
      '身高从高到低',
      '成绩从低到高',
      '成绩从高到低',
      '随机',
      '性别均衡',
      '成绩均衡',
    ])
    expect(checkedRule()).toBe('score_desc')
    expect((q('[data-focus-front]').element as HTMLInputElement).checked).toBe(false)
    expect((q('[data-gender-alternate]').element as HTMLInputElement).checked).toBe(true)
    expect([...document.querySelectorAll('[data-pair]')].map((p) => p.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      '甲 ↔ 乙 移除',
      '丙 ↔ 88 移除',
    ])
    expect(chips()).toEqual(['乙', '77'])
    expect(button('移除 77').exists()).toBe(true)
    expect(optionsOf('[data-pair-a]')).toEqual(['学生 A', '甲', '乙', '丙'])
    expect(document.body.textContent).toContain('规则优先级：打散互斥 > 重点关注前排 > 单人隔离 > 性别间隔 > 排序')
  })

  test('is drawn only while open, and closes by its button or the scrim, never by a click in the panel', async () => {
    const w = mountPanel({ open: false })
    expect(document.querySelector('[data-drawer-panel]')).toBeNull()
    await w.setProps({ open: true })
    await q('[data-drawer-panel]').trigger('click')
    await q('[data-focus-front]').trigger('click')
    expect(events('close')).toHaveLength(0)
    await button('关闭').trigger('click')
    await q('[data-drawer-scrim]').trigger('click')
    expect(events('close')).toHaveLength(2)
  })

  test('unsaved edits survive closing and reopening; new rules from the host replace them', async () => {
    const rules = storedRules()
    const w = mountPanel({ rules })
    await q('input[value="random"]').setValue(true)
    await q('[data-gender-alternate]').setValue(false)
    await button('移除 乙').trigger('click')
    await w.setProps({ open: false })
    await w.setProps({ open: true })
    expect(checkedRule()).toBe('random')
    expect((q('[data-gender-alternate]').element as HTMLInputElement).checked).toBe(false)
    expect(chips()).toEqual(['77'])
    // The host's object is untouched.
    expect(rules).toEqual(storedRules())

    await w.setProps({ rules: { ...storedRules(), isolatedIds: undefined as unknown as number[] } })
    expect(checkedRule()).toBe('score_desc')
    expect((q('[data-gender-alternate]').element as HTMLInputElement).checked).toBe(true)
    expect(chips()).toEqual(['无'])
  })

  test('save hands over a plain copy that shares nothing with the draft', async () => {
    mountPanel()
    await q('[data-focus-front]').setValue(true)
    await button('保存规则').trigger('click')
    const [[payload]] = events('save') as [[RuleConfig]]
    expect(payload).toEqual({ classId: 4, sortRule: 'score_desc', focusFrontEnabled: true, genderAlternate: true, isolatedIds: [2, 77] })
    expect(isProxy(payload) || isProxy(payload.isolatedIds)).toBe(false)
    // The host changing what it received must not show up in the drawer, nor in a later save.
    payload.isolatedIds.push(3)
    payload.sortRule = 'random'
    await button('保存规则').trigger('click')
    expect(chips()).toEqual(['乙', '77'])
    expect((events('save')[1]![0] as RuleConfig).isolatedIds).toEqual([2, 77])
    expect(events('save')[1]![0]).not.toBe(payload)
  })

  test('a pair is asked for only with both students chosen, and both choices clear at once', async () => {
    mountPanel()
    await q('[data-pair-a]').setValue('2')
    await q('[data-add-pair]').trigger('click')
    expect(events('addExclusion')).toEqual([])
    expect(shownChoice('[data-pair-a]')).toBe('乙')

    // The same student on both sides is the host's to refuse.
    await q('[data-pair-b]').setValue('2')
    await q('[data-add-pair]').trigger('click')
    await q('[data-pair-a]').setValue('3')
    await q('[data-pair-b]').setValue('1')
    await q('[data-add-pair]').trigger('click')
    expect(events('addExclusion')).toEqual([
      [2, 2],
      [3, 1],
    ])
    expect([shownChoice('[data-pair-a]'), shownChoice('[data-pair-b]')]).toEqual(['学生 A', '学生 B'])
  })

  test('移除 of a listed pair asks the host to remove it', async () => {
    mountPanel({ exclusions: [{ aId: 1, bId: 2 }, { aId: 3, bId: 1 }] })
    await new DOMWrapper(document.querySelectorAll('[data-pair] button')[1]!).trigger('click')
    expect(events('removeExclusion')).toEqual([[3, 1]])
  })

  test('the isolation select offers only students not yet isolated', async () => {
    mountPanel()
    expect(optionsOf('[data-isolation]')).toEqual(['选择学生', '甲', '丙'])
    await q('[data-add-isolated]').trigger('click')
    expect(chips()).toEqual(['乙', '77'])
    await q('[data-isolation]').setValue('3')
    await q('[data-add-isolated]').trigger('click')
    expect(chips()).toEqual(['乙', '77', '丙'])
    expect(optionsOf('[data-isolation]')).toEqual(['选择学生', '甲'])
    expect(shownChoice('[data-isolation]')).toBe('选择学生')
    expect(events('save')).toEqual([])
  })

  test('重置 saves the defaults for the class and leaves the pairs alone', async () => {
    mountPanel({ exclusions: [{ aId: 1, bId: 2 }] })
    await button('重置').trigger('click')
    expect(events('save')).toEqual([
      [{ classId: 4, sortRule: 'height_asc', focusFrontEnabled: true, genderAlternate: true, isolatedIds: [] }],
    ])
    expect(checkedRule()).toBe('height_asc')
    expect(chips()).toEqual(['无'])
    expect(events('removeExclusion')).toEqual([])
    expect(document.querySelectorAll('[data-pair]')).toHaveLength(1)
  })
})
