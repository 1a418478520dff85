// @vitest-environment happy-dom
import { afterEach, expect, test, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, nextTick } from 'vue'
import { Toaster } from 'vue-sonner'
import { TOASTER_SETTINGS, notify, notifyError, notifySuccess } from './notify'

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  document.body.innerHTML = ''
  vi.useRealTimers()
})

function mountHost() {
  wrapper = mount(defineComponent({ render: () => h(Toaster, TOASTER_SETTINGS) }), { attachTo: document.body })
}

const toasts = () => [...document.querySelectorAll<HTMLElement>('[data-sonner-toast]')]

async function settle() {
  await flushPromises()
  await nextTick()
}

test('the newest three toasts show, each with its kind; a fourth hides the oldest', async () => {
  mountHost()
  await settle()
  notifySuccess('一')
  notifyError({ message: '二' })
  notify('三')
  await settle()
  expect(toasts().map((t) => [t.textContent?.trim(), t.dataset.type, t.dataset.visible])).toEqual([
    ['三', 'default', 'true'],
    ['二', 'error', 'true'],
    ['一', 'success', 'true'],
  ])
  expect(toasts().every((t) => t.dataset.richColors === 'true')).toBe(true)
  notify('四')
  await settle()
  expect(toasts().map((t) => [t.textContent?.trim(), t.dataset.visible])).toEqual([
    ['四', 'true'],
    ['三', 'true'],
    ['二', 'true'],
    ['一', 'false'],
  ])
})

test('a toast closes itself after 4000 ms; its action runs once and closes it', async () => {
  vi.useFakeTimers()
  mountHost()
  await settle()
  const onClick = vi.fn()
  notifySuccess('已导出', { action: { label: '打开', onClick } })
  await settle()
  expect(toasts()).toHaveLength(1)
  const action = toasts()[0]!.querySelector<HTMLButtonElement>('[data-button]')!
  expect(action.textContent?.trim()).toBe('打开')
  // A double click: the button is still there while the toast fades out.
  action.click()
  action.click()
  await vi.advanceTimersByTimeAsync(500)
  expect(onClick).toHaveBeenCalledTimes(1)
  expect(toasts()).toHaveLength(0)

  notify('稍后关闭')
  await settle()
  await vi.advanceTimersByTimeAsync(3900)
  expect(toasts()).toHaveLength(1)
  await vi.advanceTimersByTimeAsync(600)
  expect(toasts()).toHaveLength(0)
})
