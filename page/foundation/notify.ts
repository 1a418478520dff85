import { toast } from 'vue-sonner'

/** Settings of the one toast host that App places in the window. */
export const TOASTER_SETTINGS = {
  position: 'top-center',
  richColors: true,
  duration: 4000,
  visibleToasts: 3,
  gap: 14,
  offset: '24px',
  closeButton: false,
  // Stated rather than read: with "auto" the host reads the document's computed direction on every
  // render, which forces a full style pass right after the page has changed (a new chart of 225 seats).
  dir: 'ltr',
} as const

export interface ToastAction {
  label: string
  onClick: () => void
}

export function notifySuccess(message: string, options?: { action?: ToastAction }): void {
  try {
    const action = options?.action
    // The host closes a toast after its action button runs the handler, but the button stays clickable
    // while the toast fades out: a double click must not open the file twice.
    let ran = false
    const onClick = () => {
      if (ran || !action) return
      ran = true
      action.onClick()
    }
    toast.success(message, action ? { action: { label: action.label, onClick } } : {})
  } catch {
    // Toasts are fire and forget.
  }
}

export function notify(message: string): void {
  try {
    toast(message)
  } catch {
    // Toasts are fire and forget.
  }
}

export function notifyError(error: { message: string }): void {
  try {
    toast.error(error.message)
  } catch {
    // Toasts are fire and forget.
  }
}
