import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { listExclusions } from '../data/exclusionRepository'
import { DEFAULT_RULE_CONFIG } from '../data/ruleConfigRepository'
import { logger } from '../foundation/logger'
import type {
  ExclusionPair,
  GridSize,
  RuleConfig,
  Seat,
  SeatAssignment,
  SeatingReport,
  Student,
  SwapOutcome,
} from '../foundation/types'
import { generateSeating } from './gridSeating'
import { swapSeats } from './swapSeats'

/**
 * The grid chart on screen with the rules and pairs it is generated from. One chart for the whole
 * page: whichever class page writes it last owns it.
 */
export const useSeatingStore = defineStore('seating', () => {
  const rules = ref<RuleConfig>({ classId: 0, ...DEFAULT_RULE_CONFIG, isolatedIds: [] })
  const assignments = ref<SeatAssignment[]>([])
  const report = ref<SeatingReport | null>(null)
  const exclusions = ref<ExclusionPair[]>([])
  /** The chart holds changes not yet saved as a seating record. */
  const dirty = ref(false)

  const hasResult = computed(() => assignments.value.length > 0)

  /** A failed load keeps the pairs held before; the repository has already logged its cause. */
  async function loadExclusions(classId: number): Promise<void> {
    const result = await listExclusions(classId)
    if (!result.ok) {
      logger.error('加载打散规则失败', result.error, { classId })
      return
    }
    exclusions.value = result.value.map((pair) => ({ aId: pair.studentAId, bId: pair.studentBId }))
  }

  // No seed: every generation under "random" draws a fresh order.
  function generate(students: readonly Student[], grid: GridSize): void {
    const roster = students.map(({ id, studentNo, name, gender, heightCm, score, focusFront }) => ({
      id,
      studentNo,
      name,
      gender,
      heightCm,
      score,
      focusFront,
    }))
    const { sortRule, focusFrontEnabled, genderAlternate, isolatedIds } = rules.value
    const result = generateSeating(
      roster,
      grid,
      { sortRule, focusFrontEnabled, genderAlternate },
      exclusions.value,
      undefined,
      { isolatedIds: [...isolatedIds] },
    )
    assignments.value = result.assignments
    report.value = result.report
    dirty.value = true
  }

  /** The report is left as generated: it describes the computed chart, not the teacher's edits. */
  function swap(first: Seat, second: Seat): SwapOutcome {
    const entries = assignments.value.map(({ seat, studentId }) => ({ row: seat.row, col: seat.col, studentId }))
    const result = swapSeats(entries, first, second)
    if (!result.ok) return { ok: false, message: result.message }
    assignments.value = result.value.map(({ row, col, studentId }) => ({ seat: { row, col }, studentId }))
    dirty.value = true
    return { ok: true }
  }

  function reset(): void {
    assignments.value = []
    report.value = null
    dirty.value = false
  }

  return { rules, assignments, report, exclusions, dirty, hasResult, loadExclusions, generate, swap, reset }
})
