/**
 * A readers-writer lock for the page's one database connection. Single statements share it; a
 * multi-statement transaction, and the closing and replacing of the database file, hold it alone.
 * Waiters are served in arrival order, so a waiting holder is not starved by a stream of statements
 * that arrive after it.
 */
export class Gate {
  private sharing = 0
  private held = false
  private readonly queue: { alone: boolean; enter: () => void }[] = []

  /** Runs `work` beside other shared work, once no one holds the gate alone or waits to. */
  async shared<T>(work: () => Promise<T>): Promise<T> {
    if (this.held || this.queue.length > 0) await this.wait(false)
    else this.sharing++
    try {
      return await work()
    } finally {
      this.sharing--
      this.admit()
    }
  }

  /** Runs `work` alone, once the shared work that started before it has ended. */
  async alone<T>(work: () => Promise<T>): Promise<T> {
    if (this.held || this.sharing > 0 || this.queue.length > 0) await this.wait(true)
    else this.held = true
    try {
      return await work()
    } finally {
      this.held = false
      this.admit()
    }
  }

  private wait(alone: boolean): Promise<void> {
    return new Promise((enter) => this.queue.push({ alone, enter }))
  }

  // Lets in the next holder alone, or every shared waiter up to the next one that wants to be alone.
  private admit(): void {
    if (this.held) return
    while (this.queue.length > 0) {
      const next = this.queue[0]!
      if (next.alone) {
        if (this.sharing > 0) return
        this.queue.shift()
        this.held = true
        next.enter()
        return
      }
      this.queue.shift()
      this.sharing++
      next.enter()
    }
  }
}
