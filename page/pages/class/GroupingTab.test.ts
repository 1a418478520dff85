// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { ref } from 'vue'
import type { RecordPayload, Student } from '../../foundation/types'
import GroupingTab from './GroupingTab.vue'
import { createGroupingState, type GroupingState } from './groupingState'
import { INVALID_GROUP_SIZE_MESSAGE } from './seatingText'
import { makeStudent } from '../../foundation/testing/fixtures'

const toasts = vi.hoisted(() => ({ notify: vi.fn(), notifySuccess: vi.fn(), notifyError: vi.fn() }))
vi.mock('../../foundation/notify', () => toasts)

function student(id: number, name: string, gender: Student['gender']): Student {
  return makeStudent(id, { name, gender })
}

// Ten students; odd ids are boys. In fours with the fixed seed: [1,8,4,6], [3,2,9,10], [5,7].
const roster = ref<Student[]>([])
let state: GroupingState
let wrapper: VueWrapper

beforeEach(() => {
  roster.value = Array.from({ length: 10 }, (_, i) => student(i + 1, `学生${i + 1}`, i % 2 === 0 ? 'male' : 'female'))
  for (const fn of Object.values(toasts)) fn.mockReset()
  state = createGroupingState(
    { classId: 1, currentClass: () => undefined, roster: () => roster.value, showName: () => true },
    {
      records: {
        save: async (_classId: number, payload: RecordPayload) => ({
          id: 1,
          classId: 1,
          name: 'r',
          createdAt: '',
          ...payload,
        }),
        error: null,
      },
      saveDialog: async () => null,
      writeFile: async () => {},
      buildGroupListWorkbook: () => new Uint8Array(),
      openExportedFile: async () => {},
    },
  )
  wrapper = mount(GroupingTab, { props: { grouping: state } })
})

afterEach(() => {
  wrapper.unmount()
})

const text = () => wrapper.text().replace(/\s+/g, ' ')
const buttonLabels = () => wrapper.findAll('button').map((b) => b.text().trim())
const button = (label: string) => wrapper.findAll('button').find((b) => b.text().trim() === label)!
const radio = (label: string) => wrapper.findAll('label').find((l) => l.text().trim() === label)!.find('input')

function cards() {
  return wrapper.findAll('[data-group-card]').map((card) => ({
    title: card.find('[data-group-title]').text(),
    count: card.find('[data-group-count]').text(),
    members: card.findAll('[data-member]').map((chip) => {
      const colour = chip.classes().includes('text-gender-male') ? 'male' : 'female'
      const tint = chip.classes().includes(`bg-gender-${colour}/10`)
      return `${chip.text()}:${colour}${tint ? '' : ' (no tint)'}`
    }),
  }))
}

async function generate(size: number | string) {
  await wrapper.find('[data-group-size]').setValue(String(size))
  await button('生成分组').trigger('click')
  await flushPromises()
}

describe('GroupingTab', () => {
  test('starts with the default settings, the hint and no save or export', () => {
    expect((wrapper.find('[data-group-size]').element as HTMLInputElement).value).toBe('6')
    expect(wrapper.find('[data-group-size]').attributes()).toMatchObject({ min: '2', max: '20' })
    expect(radio('随机分组').element.checked).toBe(true)
    expect(radio('自成一组').element.checked).toBe(true)
    expect(wrapper.find('[data-grouping-settings]').text().replace(/\s+/g, '')).toBe(
      '每组人数策略随机分组性别均衡成绩均衡余数处理自成一组并入前组生成分组',
    )
    expect(text()).toContain('设置每组人数与策略后，点击「生成分组」')
    expect(buttonLabels()).toEqual(['生成分组'])
    expect(wrapper.find('[data-unsaved]').exists()).toBe(false)
  })

  test('generated groups show as numbered cards of gender-coloured names, marked unsaved until saved', async () => {
    await generate(4)
    expect(cards()).toEqual([
      { title: '第 1 组', count: '4 人', members: ['学生1:male', '学生8:female', '学生4:female', '学生6:female'] },
      { title: '第 2 组', count: '4 人', members: ['学生3:male', '学生2:female', '学生9:male', '学生10:female'] },
      { title: '第 3 组', count: '2 人', members: ['学生5:male', '学生7:male'] },
    ])
    expect(text()).not.toContain('设置每组人数与策略后')
    expect(buttonLabels()).toEqual(['生成分组', '保存记录', '导出 Excel'])
    expect(wrapper.find('[data-unsaved]').text()).toBe('未保存')

    await button('保存记录').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-unsaved]').exists()).toBe(false)
    expect(cards()).toHaveLength(3)
  })

  test('the radio buttons and the size field drive the next generation, not the groups shown', async () => {
    await generate(4)
    await radio('并入前组').setValue()
    expect(cards()).toHaveLength(3)
    await generate(4)
    expect(cards().map((c) => c.count)).toEqual(['6 人', '4 人'])

    await radio('成绩均衡').setValue()
    await generate(5)
    expect(state.settings).toEqual({ groupSize: 5, strategy: 'score_balanced', remainder: 'merge_front' })
    expect(cards().map((c) => c.count)).toEqual(['5 人', '5 人'])
  })

  test('an emptied size field is refused and the cards shown stay', async () => {
    await generate(4)
    await generate('')
    expect(state.settings.groupSize).toBe('')
    expect(toasts.notify).toHaveBeenCalledWith(INVALID_GROUP_SIZE_MESSAGE)
    expect(cards()).toHaveLength(3)
  })

  test('a roster change renames members and shows one no longer on the roster by id', async () => {
    await generate(4)
    roster.value = roster.value.filter((s) => s.id !== 7).map((s) => (s.id === 5 ? { ...s, name: '新名字' } : s))
    await flushPromises()
    expect(cards()[2]!.members).toEqual(['新名字:male', '7:female'])
  })

  test('a reopened grouping shows its cards without the unsaved mark', async () => {
    state.showReopened([[10, 1], [42]])
    await flushPromises()
    expect(cards()).toEqual([
      { title: '第 1 组', count: '2 人', members: ['学生10:female', '学生1:male'] },
      { title: '第 2 组', count: '1 人', members: ['42:female'] },
    ])
    expect(wrapper.find('[data-unsaved]').exists()).toBe(false)
    expect(buttonLabels()).toEqual(['生成分组', '保存记录', '导出 Excel'])
  })
})
