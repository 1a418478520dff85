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
 * page; it remembers the class it was made for, so that opening another class's page can drop it
 * while the same class's unsaved chart survives leaving and coming back.
 */
export const useSeatingStore = defineStore('seating', () => {
  const rules = ref<RuleConfig>({ classId: 0, ...DEFAULT_RULE_CONFIG, isolatedIds: [] })
  const assignments = ref<SeatAssignment[]>([])
  const report = ref<SeatingReport | null>(null)
  const exclusions = ref<ExclusionPair[]>([])
  /** The chart holds changes not yet saved as a seating record. */
  const dirty = ref(false)
  /** The class the chart was generated or reopened for; null while there is none. */
  const chartClassId = ref<number | null>(null)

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
  function generate(classId: number, students: readonly Student[], grid: GridSize): void {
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
    chartClassId.value = classId
  }

  /** Shows the seats of a reopened grid record as a saved chart; the report is left as it was. */
  function showRecordChart(classId: number, seats: SeatAssignment[]): void {
    assignments.value = seats
    dirty.value = false
    chartClassId.value = classId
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
    chartClassId.value = null
  }

  /** Drops a chart made for another class; the class's own chart, saved or not, stays. */
  function keepOnlyClass(classId: number): void {
    if (chartClassId.value !== null && chartClassId.value !== classId) reset()
  }

  return {
    rules,
    assignments,
    report,
    exclusions,
    dirty,
    chartClassId,
    hasResult,
    loadExclusions,
    generate,
    showRecordChart,
    swap,
    reset,
    keepOnlyClass,
  }
})
