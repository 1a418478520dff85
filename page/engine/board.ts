// The working state of one grid computation in flat arrays. Cells are numbered row by row from 0
// and students by their place in the seating order from 0, so the hot loops of the repair touch
// typed arrays only.

const NONE = -1

export class Board {
  readonly rows: number
  readonly cols: number
  /** Row and column of each cell, counted from 1. */
  readonly rowOf: Int32Array
  readonly colOf: Int32Array
  /** Four entries per cell: above, below, left, right; NONE outside the grid. */
  readonly neighbours: Int32Array
  readonly occupant: Int32Array
  readonly seatOf: Int32Array
  /** The occupied cells in the order in which they became occupied. */
  readonly order: number[] = []

  constructor(rows: number, cols: number, cellCount: number, studentCount: number) {
    this.rows = rows
    this.cols = cols
    this.rowOf = new Int32Array(cellCount)
    this.colOf = new Int32Array(cellCount)
    this.neighbours = new Int32Array(cellCount * 4).fill(NONE)
    this.occupant = new Int32Array(cellCount).fill(NONE)
    this.seatOf = new Int32Array(studentCount).fill(NONE)
    for (let cell = 0; cell < cellCount; cell++) {
      const row = Math.floor(cell / cols) + 1
      const col = (cell % cols) + 1
      this.rowOf[cell] = row
      this.colOf[cell] = col
      const at = cell * 4
      if (row > 1) this.neighbours[at] = cell - cols
      if (row < rows) this.neighbours[at + 1] = cell + cols
      if (col > 1) this.neighbours[at + 2] = cell - 1
      if (col < cols) this.neighbours[at + 3] = cell + 1
    }
  }

  get cellCount(): number {
    return this.occupant.length
  }

  isFree(cell: number): boolean {
    return this.occupant[cell] === NONE
  }

  adjacent(a: number, b: number): boolean {
    return Math.abs(this.rowOf[a] - this.rowOf[b]) + Math.abs(this.colOf[a] - this.colOf[b]) === 1
  }

  /** True when no neighbour of the cell is occupied. */
  isClear(cell: number): boolean {
    for (let k = cell * 4; k < cell * 4 + 4; k++) {
      const next = this.neighbours[k]
      if (next !== NONE && this.occupant[next] !== NONE) return false
    }
    return true
  }

  place(student: number, cell: number): void {
    this.occupant[cell] = student
    this.seatOf[student] = cell
    this.order.push(cell)
  }

  /** Moves a student to a free cell; the cell left behind drops out of the order. */
  move(student: number, cell: number): void {
    const old = this.seatOf[student]
    this.occupant[old] = NONE
    this.order.splice(this.order.indexOf(old), 1)
    this.place(student, cell)
  }

  /** Exchanges the cells of two seated students; the order of the cells stays. */
  swap(a: number, b: number): void {
    const cellA = this.seatOf[a]
    const cellB = this.seatOf[b]
    this.seatOf[a] = cellB
    this.seatOf[b] = cellA
    this.occupant[cellA] = b
    this.occupant[cellB] = a
  }
}

/**
 * The exclusion pairs between seated students. Two students may be named by several pairs (in
 * either order); only the first of them can ever be the first violation, so it stands for all.
 */
export class PairTable {
  /** Student indexes of each pair as it names them; NONE for a pair that never counts. */
  readonly first: Int32Array
  readonly second: Int32Array
  /** The pairs that stand for their two students, in list order. */
  readonly leading: number[] = []
  private readonly size: number
  private readonly matrix: Int32Array | null
  private readonly sparse: Map<number, number> | null

  constructor(pairIds: readonly { aId: number; bId: number }[], indexOf: ReadonlyMap<number, number>, size: number) {
    this.size = size
    // A class holds at most 70 students; the map only guards against a caller with far more.
    const dense = size <= 512
    this.matrix = dense ? new Int32Array(size * size).fill(NONE) : null
    this.sparse = dense ? null : new Map()
    this.first = new Int32Array(pairIds.length).fill(NONE)
    this.second = new Int32Array(pairIds.length).fill(NONE)
    pairIds.forEach((pair, index) => {
      const a = indexOf.get(pair.aId)
      const b = indexOf.get(pair.bId)
      if (a === undefined || b === undefined || a === b) return
      this.first[index] = a
      this.second[index] = b
      if (this.between(a, b) !== NONE) return
      this.leading.push(index)
      this.store(a * size + b, index)
      this.store(b * size + a, index)
    })
  }

  /** The first pair that names the two students, or NONE. */
  between(a: number, b: number): number {
    const key = a * this.size + b
    if (this.matrix !== null) return this.matrix[key]
    return this.sparse!.get(key) ?? NONE
  }

  /** True when the pair counts (both students seated, two different students). */
  counts(index: number): boolean {
    return this.first[index] !== NONE
  }

  private store(key: number, index: number): void {
    if (this.matrix !== null) this.matrix[key] = index
    else this.sparse!.set(key, index)
  }
}

/** A set of small whole numbers that finds its smallest member in a few word reads. */
export class LowestSet {
  // Level 0 holds one bit per member; each higher level one bit per non-empty word below it.
  private readonly levels: Int32Array[]

  constructor(size: number) {
    let words = Math.max(1, Math.ceil(size / 32))
    this.levels = [new Int32Array(words)]
    while (words > 1) {
      words = Math.ceil(words / 32)
      this.levels.push(new Int32Array(words))
    }
  }

  add(value: number): void {
    for (const level of this.levels) {
      const word = value >>> 5
      const before = level[word]
      level[word] = before | (1 << (value & 31))
      if (before !== 0) return
      value = word
    }
  }

  delete(value: number): void {
    for (const level of this.levels) {
      const word = value >>> 5
      const after = level[word] & ~(1 << (value & 31))
      level[word] = after
      if (after !== 0) return
      value = word
    }
  }

  /** The smallest member, or -1 when the set is empty. */
  lowest(): number {
    let value = 0
    for (let l = this.levels.length - 1; l >= 0; l--) {
      const word = this.levels[l][value]
      if (word === 0) return NONE
      value = (value << 5) | (31 - Math.clz32(word & -word))
    }
    return value
  }
}
