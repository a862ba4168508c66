// When the controller writes the note list: shortly after a burst of changes, but never later
// than a fixed time after the oldest change not yet written, however often changes come (steady
// typing would otherwise put off the save until a pause). A failed save is tried again later.

export interface SaveTimes {
  /** Quiet time after the last change. */
  debounceMs: number;
  /** The longest a change waits for its save to start. */
  maxWaitMs: number;
  /** The wait before a failed save is tried again. */
  retryMs: number;
}

export class SaveSchedule {
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** When the oldest change not yet handed to a save was made. */
  private oldestChange: number | null = null;

  constructor(
    private readonly save: () => Promise<void>,
    private readonly times: SaveTimes,
  ) {}

  /** A change to write. */
  changed(): void {
    const now = Date.now();
    if (this.oldestChange === null) this.oldestChange = now;
    const latest = this.oldestChange + this.times.maxWaitMs - now;
    this.arm(Math.max(0, Math.min(this.times.debounceMs, latest)));
  }

  /** True while a save waits. */
  pending(): boolean {
    return this.timer !== null;
  }

  /** Takes the waiting save away, for the caller to do now; true when one waited. */
  takePending(): boolean {
    const was = this.timer !== null;
    this.cancel();
    return was;
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.oldestChange = null;
  }

  /** Tries again after the retry time, unless a save waits already. */
  retryLater(): void {
    if (this.timer !== null) return;
    this.oldestChange = Date.now();
    this.arm(this.times.retryMs);
  }

  private arm(ms: number): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.fire(), ms);
  }

  private fire(): void {
    this.timer = null;
    this.oldestChange = null;
    this.save().catch((e) => {
      console.error("notes save failed", e);
      this.retryLater();
    });
  }
}
