// @vitest-environment happy-dom
import { afterEach, describe, expect, test } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { h } from 'vue'
import Dialog from './Dialog.vue'

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  document.body.innerHTML = ''
})

function open(withFooter: boolean) {
  wrapper = mount(Dialog, {
    props: { open: true, title: '新建班级' },
    slots: {
      default: () => h('p', { id: 'body' }, '内容'),
      ...(withFooter ? { footer: () => h('button', { id: 'ok' }, '确定') } : {}),
    },
    attachTo: document.body,
  })
  return wrapper
}

describe('Dialog', () => {
  test('only a click on the scrim itself or the close button emits close', async () => {
    const w = open(true)
    const q = (s: string) => document.querySelector(s) as HTMLElement
    q('#body').click()
    q('#ok').click()
    q('[role="dialog"]').click()
    expect(w.emitted('close')).toBeUndefined()
    q('[data-dialog-scrim]').click()
    expect(w.emitted('close')).toHaveLength(1)
    q('button[aria-label="关闭"]').click()
    expect(w.emitted('close')).toHaveLength(2)
  })

  test('the second click of a double click does not close it', () => {
    const w = open(true)
    const scrim = document.querySelector('[data-dialog-scrim]') as HTMLElement
    scrim.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 2 }))
    expect(w.emitted('close')).toBeUndefined()
    scrim.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }))
    expect(w.emitted('close')).toHaveLength(1)
  })

  test('renders into the body, with a footer row only when given one', async () => {
    open(false)
    // Teleported out of the component's own mount point, to the end of the body.
    expect(document.querySelector('[data-v-app] [data-dialog-scrim]')).toBeNull()
    const panel = document.querySelector('[data-dialog-scrim] [role="dialog"]')
    expect(panel?.getAttribute('aria-modal')).toBe('true')
    expect(panel?.className).toContain('w-[420px]')
    expect(panel?.querySelector('h2')?.textContent).toBe('新建班级')
    expect(panel?.querySelectorAll('.border-t')).toHaveLength(0)
    wrapper?.unmount()
    open(true)
    expect(document.querySelectorAll('[role="dialog"] .border-t')).toHaveLength(1)
  })

  test('shows nothing while closed', () => {
    wrapper = mount(Dialog, { props: { title: 't' }, attachTo: document.body })
    expect(document.querySelector('[role="dialog"]')).toBeNull()
  })
})
