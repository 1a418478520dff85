// What no class roster can be. A class holds at most 70 students; a roster file is a few dozen
// kilobytes. Files far past these bounds were chosen by mistake (a whole school's export, a corrupt
// download) and are refused with a message before they can hold the program up.

import { MAX_TEXT_CHARS } from '../data/textLimits'

/** Files larger than this are refused before they are read. */
export const MAX_ROSTER_FILE_BYTES = 10 * 1024 * 1024

/** Data lines (non-empty, below the header): the class limit with ample room for bad lines. */
export const MAX_ROSTER_LINES = 1000

/** Characters in one cell: the longest text the program stores. */
export const MAX_ROSTER_CELL_CHARS = MAX_TEXT_CHARS

/** How long reading one file may take before it is given up. Real rosters take well under a second. */
export const ROSTER_READ_BUDGET_MS = 8000

export const ROSTER_FILE_TOO_LARGE = `文件过大（超过 ${MAX_ROSTER_FILE_BYTES / 1024 / 1024} MB），请选择班级名单文件`
export const ROSTER_CONTENT_TOO_LARGE = '文件内容过多（解压后过大或单元格过长），请选择班级名单文件'
export const ROSTER_TOO_MANY_LINES = `文件行数过多（超过 ${MAX_ROSTER_LINES} 行），请选择一个班级的名单`
export const ROSTER_READ_TIMED_OUT = `读取文件超时（超过 ${ROSTER_READ_BUDGET_MS / 1000} 秒），文件可能已损坏，请选择其他文件`
