// The workbook library is large and only the import and the exports need it: it is loaded on first
// use, as a chunk of its own, so the start-up script stays small.
export type SheetLibrary = typeof import('@e965/xlsx')

let loading: Promise<SheetLibrary> | null = null

/** The workbook library, loaded once; a failed load is tried again at the next call. */
export function loadSheetLibrary(): Promise<SheetLibrary> {
  loading ??= import('@e965/xlsx').catch((error: unknown) => {
    loading = null
    throw error
  })
  return loading
}
