// The rule drawer's draft: plain copies of the class's rules, so that nothing the drawer edits reaches
// the host's object before "保存规则".

import { DEFAULT_RULE_CONFIG, SORT_RULE_LABELS } from '../../data/ruleConfigRepository'
import type { RuleConfig, SortRule, Student } from '../../foundation/types'
import { shownText } from '../../foundation/shownText'

/** The sort rules with their labels, in the order the drawer lists them. */
export const SORT_RULE_OPTIONS = Object.entries(SORT_RULE_LABELS) as [SortRule, string][]

/** A copy that shares nothing with the given rules; a missing isolated list becomes an empty one. */
export function copyRules(rules: RuleConfig): RuleConfig {
  return {
    classId: rules.classId,
    sortRule: rules.sortRule,
    focusFrontEnabled: rules.focusFrontEnabled,
    genderAlternate: rules.genderAlternate,
    isolatedIds: [...(rules.isolatedIds ?? [])],
  }
}

export function defaultRules(classId: number): RuleConfig {
  return { classId, ...DEFAULT_RULE_CONFIG, isolatedIds: [] }
}

/** A student's name, or the id itself when the roster does not hold it. */
export function studentName(students: ReadonlyMap<number, Student>, id: number): string {
  return shownText(students.get(id)?.name ?? String(id))
}

/** The isolated list with the id appended, or the same list when it already holds the id. */
export function withIsolated(isolatedIds: readonly number[], id: number): number[] {
  return isolatedIds.includes(id) ? [...isolatedIds] : [...isolatedIds, id]
}

export function withoutIsolated(isolatedIds: readonly number[], id: number): number[] {
  return isolatedIds.filter((other) => other !== id)
}
