// @vitest-environment happy-dom
import { afterEach, describe, expect, test } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import type { GroupArea, PodiumSide, SeatAssignment, Student } from '../../foundation/types'
import GroupSeatGrid from './GroupSeatGrid.vue'
import SeatGrid from './SeatGrid.vue'
import { makeStudent } from '../../foundation/testing/fixtures'

function student(id: number, name: string, over: Partial<Student> = {}): Student {
  return makeStudent(id, { studentNo: `S${id}`, name, ...over })
}

const roster = [
  student(1, '张三'),
  student(2, '李四', { gender: 'female', focusFront: true }),
  // Any value other than "male" is drawn in the female colour.
  student(3, '王五', { gender: 'other' as Student['gender'] }),
]
const at = (row: number, col: number, studentId: number): SeatAssignment => ({ seat: { row, col }, studentId })

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

function mountGrid(props: Partial<InstanceType<typeof SeatGrid>['$props']> = {}) {
  wrapper = mount(SeatGrid, {
    props: { rows: 2, cols: 3, podiumSide: 'top' as PodiumSide, assignments: [], students: roster, ...props },
  })
  return wrapper
}

// Two groups side by side with a gap column between them: group 1 in columns 0–1, group 7 in column 3.
const areas: GroupArea[] = [
  {
    group: 1,
    bounds: { topRow: 0, leftCol: 0, width: 2, height: 1 },
    seats: [
      { row: 0, col: 0, studentId: 1 },
      { row: 0, col: 1, studentId: 99 },
    ],
  },
  {
    group: 7,
    bounds: { topRow: 0, leftCol: 3, width: 1, height: 2 },
    seats: [
      { row: 0, col: 3, studentId: null },
      { row: 1, col: 3, studentId: 2 },
    ],
  },
]

function mountGroupGrid(props: Partial<InstanceType<typeof GroupSeatGrid>['$props']> = {}) {
  wrapper = mount(GroupSeatGrid, {
    props: { areas, rows: 2, cols: 4, podiumSide: 'top' as PodiumSide, students: roster, ...props },
  })
  return wrapper
}

const seat = (w: VueWrapper, key: string) => w.get(`[data-seat="${key}"]`)
const seatKeys = (w: VueWrapper) => w.findAll('[data-seat]').map((s) => s.attributes('data-seat'))
const swaps = (w: VueWrapper) => (w.emitted('swap') ?? []) as unknown[][]
const selectedKeys = (w: VueWrapper, selectedClass: string) =>
  w.findAll('[data-seat]').filter((s) => s.classes().includes(selectedClass)).map((s) => s.attributes('data-seat'))

describe.each([
  ['SeatGrid', mountGrid, '点击一个座位选中，再点击另一个座位交换'],
  ['GroupSeatGrid', mountGroupGrid, '点击一个座位选中，再点击另一个座位交换（可跨组）'],
] as const)('%s frame', (_, mountIt, hint) => {
  // Where the one strip stands among the frame's parts: before or after the grid's row, or inside
  // the row before or after the grid.
  test.each<[string, string[], string[]]>([
    ['top', ['podium', 'row', 'hint'], ['grid']],
    ['bottom', ['row', 'podium', 'hint'], ['grid']],
    ['left', ['row', 'hint'], ['podium', 'grid']],
    ['right', ['row', 'hint'], ['grid', 'podium']],
    ['side', ['row', 'hint'], ['grid']],
  ])('podium %s', async (side, outer, inner) => {
    const w = mountIt({ podiumSide: side as PodiumSide })
    const name = (el: Element) =>
      el.hasAttribute('data-podium') ? 'podium' : el.hasAttribute('data-seat-grid') ? 'grid' : el.tagName === 'P' ? 'hint' : 'row'
    const parts = [...w.element.children]
    expect(parts.map(name)).toEqual(outer)
    const row = parts.find((el) => name(el) === 'row')!
    expect([...row.children].map(name)).toEqual(inner)

    const strips = w.findAll('[data-podium]')
    expect(strips.map((s) => s.text())).toEqual(side === 'side' ? [] : ['讲台'])
    if (side === 'left' || side === 'right') expect(strips[0]!.classes()).toContain('w-16')
    if (side === 'top' || side === 'bottom') expect(strips[0]!.classes()).toContain('py-1.5')
    expect(w.find('p').text()).toBe(hint)
  })
})

describe('SeatGrid', () => {
  test('draws rows × cols seats in reading order, row 1 on top, whatever the podium side', () => {
    for (const podiumSide of ['top', 'bottom', 'left'] as PodiumSide[]) {
      const w = mountGrid({ podiumSide })
      const lines = [...w.get('[data-seat-grid]').element.children].map((line) =>
        [...line.children].map((cell) => cell.getAttribute('data-seat')),
      )
      expect(lines).toEqual([
        ['1,1', '1,2', '1,3'],
        ['2,1', '2,2', '2,3'],
      ])
      // Equal shares of the width, each allowed to be narrower than its contents.
      expect(seat(w, '2,3').classes()).toEqual(expect.arrayContaining(['flex-1', 'min-w-0']))
      w.unmount()
    }
  })

  test('tints seats by their diagonal', () => {
    const w = mountGrid({ rows: 2, cols: 5 })
    const tints = ['1,1', '1,2', '2,1', '1,4', '1,5'].map((key) =>
      seat(w, key)
        .classes()
        .find((c) => c.startsWith('bg-chalk-')),
    )
    expect(tints).toEqual(['bg-chalk-violet/7', 'bg-chalk-green/7', 'bg-chalk-green/7', 'bg-chalk-amber/7', 'bg-chalk-blue/7'])
  })

  test('shows names in the gender colour, focus students marked, unknown and empty seats as 空', () => {
    // The later of two assignments to seat (1,1) counts; seats outside the 2×3 grid are left out.
    const assignments = [at(1, 1, 2), at(1, 1, 1), at(1, 2, 2), at(1, 3, 3), at(2, 1, 99), at(3, 1, 1), at(1, 9, 2)]
    const w = mountGrid({ assignments })
    const look = (key: string) => {
      const s = seat(w, key)
      return [s.text(), s.find('.font-medium').exists() ? s.get('.font-medium').classes().filter((c) => c.startsWith('text-')) : []]
    }
    expect(['1,1', '1,2', '1,3', '2,1', '2,2'].map(look)).toEqual([
      ['张三', ['text-gender-male']],
      ['李四重点关注', ['text-gender-female']],
      ['王五', ['text-gender-female']],
      ['空', []],
      ['空', []],
    ])
    expect(w.findAll('[data-seat]')).toHaveLength(6)
  })

  test('with names off shows a gender dot, and the focus mark under it', () => {
    const w = mountGrid({ assignments: [at(1, 1, 1), at(1, 2, 2), at(1, 3, 3)], showName: false })
    expect(w.text()).not.toContain('张三')
    expect(seat(w, '1,1').get('[data-dot]').classes()).toEqual(expect.arrayContaining(['w-3', 'h-3', 'rounded-full', 'bg-gender-male']))
    expect(seat(w, '1,2').get('[data-dot]').classes()).toContain('bg-gender-female')
    expect(seat(w, '1,3').get('[data-dot]').classes()).toContain('bg-gender-female')
    expect(seat(w, '1,2').text()).toBe('重点关注')
    expect(seat(w, '2,1').text()).toBe('空')
  })

  test('two clicks on two seats ask for one swap; the same seat twice only selects and clears', async () => {
    const w = mountGrid({ assignments: [at(1, 1, 1)] })
    await seat(w, '2,3').trigger('click')
    expect(selectedKeys(w, 'seat-selected')).toEqual(['2,3'])
    await seat(w, '2,3').trigger('click')
    expect(selectedKeys(w, 'seat-selected')).toEqual([])
    expect(swaps(w)).toEqual([])

    // An empty seat first, then an occupied one; the selection outlives a new chart.
    await seat(w, '1,2').trigger('click')
    await w.setProps({ assignments: [at(2, 2, 1)] })
    expect(selectedKeys(w, 'seat-selected')).toEqual(['1,2'])
    await seat(w, '1,1').trigger('click')
    expect(swaps(w)).toEqual([[{ row: 1, col: 2 }, { row: 1, col: 1 }]])
    expect(selectedKeys(w, 'seat-selected')).toEqual([])
  })
})

describe('GroupSeatGrid', () => {
  test('colours each group, badges its top-left seat even when empty, and leaves gaps bare', () => {
    const w = mountGroupGrid()
    expect(seatKeys(w)).toEqual(['0,0', '0,1', '0,3', '1,3'])
    expect(w.findAll('[data-gap]').map((g) => g.attributes('data-gap'))).toEqual(['0,2', '1,0', '1,1', '1,2'])
    for (const gap of w.findAll('[data-gap]')) {
      expect(gap.text()).toBe('')
      expect(gap.classes()).toEqual(expect.arrayContaining(['border-transparent', 'bg-transparent']))
      expect(gap.classes()).not.toContain('cursor-pointer')
    }
    // Group 7 takes group 1's colours.
    for (const key of ['0,0', '0,1', '0,3', '1,3']) expect(seat(w, key).classes()).toContain('bg-emerald-600/12')
    const badges = w.findAll('[data-badge]')
    expect(badges.map((b) => [b.element.parentElement!.getAttribute('data-seat'), b.text(), b.classes('bg-emerald-600')])).toEqual([
      ['0,0', '1组', true],
      ['0,3', '7组', true],
    ])
    expect(badges[0]!.element.textContent).toBe('1组 ')
    expect(seat(w, '0,0').text()).toBe('1组 张三')
    expect(seat(w, '0,1').text()).toBe('空')
    expect(seat(w, '0,3').text()).toBe('7组 空')
    expect(seat(w, '1,3').text()).toBe('李四重点关注')
  })

  test('with no areas draws only gaps, and clicks on them do nothing', async () => {
    const w = mountGroupGrid({ areas: [] })
    expect(w.findAll('[data-seat]')).toHaveLength(0)
    expect(w.findAll('[data-gap]')).toHaveLength(8)
    await w.get('[data-gap="0,0"]').trigger('click')
    await w.get('[data-gap="1,1"]').trigger('click')
    expect(swaps(w)).toEqual([])
    expect(w.find('[data-podium="top"]').exists()).toBe(true)
  })

  test('swaps across groups with seats counted from 0; a gap click keeps the selection', async () => {
    const w = mountGroupGrid()
    await seat(w, '0,0').trigger('click')
    expect(selectedKeys(w, 'ring-2')).toEqual(['0,0'])
    await w.get('[data-gap="0,2"]').trigger('click')
    expect(selectedKeys(w, 'ring-2')).toEqual(['0,0'])
    await seat(w, '1,3').trigger('click')
    expect(swaps(w)).toEqual([[{ row: 0, col: 0 }, { row: 1, col: 3 }]])
    expect(selectedKeys(w, 'ring-2')).toEqual([])

    await seat(w, '0,1').trigger('click')
    await seat(w, '0,1').trigger('click')
    expect(swaps(w)).toHaveLength(1)
  })
})
