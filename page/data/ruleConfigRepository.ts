import { getDb } from '../foundation/db'
import { okResult, type Result } from '../foundation/result'
import type { RuleConfig, SortRule } from '../foundation/types'
import { dbFailure } from './dbFailure'
import { shaped, type RowShape } from './rowShape'

/** The sort rules in the order the rule drawer lists them, with their labels. */
export const SORT_RULE_LABELS: Readonly<Record<SortRule, string>> = {
  height_asc: '身高从低到高',
  height_desc: '身高从高到低',
  score_asc: '成绩从低到高',
  score_desc: '成绩从高到低',
  random: '随机',
  gender_balance: '性别均衡',
  score_balance: '成绩均衡',
}

/** The rules of a class that has none stored. */
export const DEFAULT_RULE_CONFIG: Readonly<Omit<RuleConfig, 'classId'>> = {
  sortRule: 'height_asc',
  focusFrontEnabled: true,
  genderAlternate: true,
  isolatedIds: [],
}

interface RuleConfigRow {
  sort_rule: SortRule
  focus_front_enabled: number
  gender_alternate: number
  isolated_ids: string | null
}

// The sort rule is kept as stored, unchecked against the vocabulary.
const RULE_CONFIG_ROW: RowShape<RuleConfigRow> = {
  sort_rule: 'text',
  focus_front_enabled: 'integer',
  gender_alternate: 'integer',
  isolated_ids: 'text?',
}

/** The numbers of a stored JSON array; anything else reads as no isolated students. */
export function parseIsolatedIds(text: string | null | undefined): number[] {
  if (!text) return []
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    return []
  }
  if (!Array.isArray(parsed)) return []
  return parsed.filter((item): item is number => typeof item === 'number')
}

export async function getRuleConfig(classId: number): Promise<Result<RuleConfig>> {
  try {
    const db = await getDb()
    const rows = await db.select(
      'SELECT sort_rule, focus_front_enabled, gender_alternate, isolated_ids FROM seating_rule_configs WHERE class_id = $1',
      [classId],
    )
    const row = shaped(rows, RULE_CONFIG_ROW)[0]
    if (!row) {
      return okResult({ classId, ...DEFAULT_RULE_CONFIG, isolatedIds: [...DEFAULT_RULE_CONFIG.isolatedIds] })
    }
    return okResult({
      classId,
      sortRule: row.sort_rule,
      focusFrontEnabled: row.focus_front_enabled === 1,
      genderAlternate: row.gender_alternate === 1,
      isolatedIds: parseIsolatedIds(row.isolated_ids),
    })
  } catch (cause) {
    return dbFailure('查询规则配置失败', cause, { classId })
  }
}

/**
 * Stores a class's rules in one upsert, so the row keeps its created_at. Isolated ids of students
 * no longer in the class are dropped; the sort rule is stored as given.
 */
export async function saveRuleConfig(
  classId: number,
  config: Omit<RuleConfig, 'classId'>,
): Promise<Result<RuleConfig>> {
  try {
    const db = await getDb()
    const students = await db.select('SELECT id FROM students WHERE class_id = $1', [classId])
    const present = new Set(shaped<{ id: number }>(students, { id: 'integer' }).map((s) => s.id))
    const isolatedIds = config.isolatedIds.filter((id) => present.has(id))
    await db.execute(
      'INSERT INTO seating_rule_configs (class_id, sort_rule, focus_front_enabled, gender_alternate, isolated_ids) ' +
        'VALUES ($1, $2, $3, $4, $5) ' +
        'ON CONFLICT(class_id) DO UPDATE SET sort_rule = excluded.sort_rule, ' +
        'focus_front_enabled = excluded.focus_front_enabled, gender_alternate = excluded.gender_alternate, ' +
        "isolated_ids = excluded.isolated_ids, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')",
      [
        classId,
        config.sortRule,
        config.focusFrontEnabled ? 1 : 0,
        config.genderAlternate ? 1 : 0,
        JSON.stringify(isolatedIds),
      ],
    )
    return okResult({
      classId,
      sortRule: config.sortRule,
      focusFrontEnabled: config.focusFrontEnabled,
      genderAlternate: config.genderAlternate,
      isolatedIds,
    })
  } catch (cause) {
    return dbFailure('保存规则配置失败', cause, { classId })
  }
}
