// The seating engine: pure, synchronous computations over plain records.
export { createRng, shuffle, type Rng } from './random'
export { compareNullable, sortByRule } from './sorting'
export { FRONT_ROWS, findViolations, gridSeats, isAdjacent, seatKey, swapStudentSeats } from './seats'
export { MAX_REPAIR_STEPS, generateSeating, repairBudget } from './gridSeating'
export { formGroups, isWholeAtLeastOne, layoutGroupSeating } from './grouping'
export { swapSeats } from './swapSeats'
