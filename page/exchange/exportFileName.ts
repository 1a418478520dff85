/** What the save dialogs of the exports suggest after the class's name. */
export const EXPORT_FILE_SUFFIX = {
  gridSeating: '-座位表.xlsx',
  groupSeating: '-小组座位表.xlsx',
  groupList: '-分组名单.xlsx',
} as const

// A class name is free text; a separator in it would make the suggested name a path into another folder.
const PATH_SEPARATORS = /[/\\]/g

/** The suggested file name of an export: the class's name, its path separators replaced by "_", then the suffix. */
export function exportFileName(className: string, suffix: string): string {
  return className.replace(PATH_SEPARATORS, '_') + suffix
}
