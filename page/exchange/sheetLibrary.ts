// The workbook library is large and only the import and the exports need it: it is loaded on first
// use, as a chunk of its own, so the start-up script stays small.
export type SheetLibrary = typeof import('@e965/xlsx')

declare const codePagesInstalled: unique symbol
/**
 * The library with its code-page tables installed: what reading a workbook needs, since an Excel
 * 5.0/95 workbook keeps its texts in the code page it names (936 for Simplified Chinese). Only
 * `loadSheetReader` gives one.
 */
export type SheetReader = SheetLibrary & { readonly [codePagesInstalled]: true }

let loading: Promise<SheetLibrary> | null = null
let readerLoading: Promise<SheetReader> | null = null

/** The workbook library, loaded once; a failed load is tried again at the next call. */
export function loadSheetLibrary(): Promise<SheetLibrary> {
  loading ??= import('@e965/xlsx').catch((error: unknown) => {
    loading = null
    throw error
  })
  return loading
}

/**
 * The workbook library with the code-page tables, loaded once. The tables are nearly as large as
 * the library and writing .xlsx never needs them, so they are a chunk of their own, loaded only here.
 */
export function loadSheetReader(): Promise<SheetReader> {
  readerLoading ??= Promise.all([loadSheetLibrary(), import('@e965/xlsx/dist/cpexcel.full.mjs')])
    .then(([library, codePages]) => {
      library.set_cptable(codePages)
      return library as SheetReader
    })
    .catch((error: unknown) => {
      readerLoading = null
      throw error
    })
  return readerLoading
}
