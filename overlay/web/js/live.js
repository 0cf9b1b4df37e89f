// Pieces the graphics share: a clock that runs on between updates, a card
// that pops up for a while when its content changes, and the race page.

// Race pages arrive about twice a second; in between the clock runs on the
// local timer, never further than `limit` ms past the last value sent (a
// paused or stopped session must not count on).
export class LiveClock {
  constructor(limit = 1500) {
    this.limit = limit;
    this.value = null;
    this.at = 0;
    this.running = false;
  }

  set(ms, running) {
    if (ms !== this.value || running !== this.running) {
      this.value = typeof ms === 'number' ? ms : null;
      this.at = performance.now();
      this.running = Boolean(running);
    }
  }

  now(time = performance.now()) {
    if (this.value === null) return null;
    if (!this.running) return this.value;
    return this.value + Math.min(this.limit, Math.max(0, time - this.at));
  }
}

// A card that comes in when its key changes and goes after `holdMs`
// (0: stays while the key is there). A key present at the very first update
// counts as a change, so a graphic opened mid-race shows what is current.
export class Popup {
  // `quietFirst`: the first key is taken as it is, without showing the card
  // (in the broadcast package the battle box already names the focus car).
  constructor(holdMs, quietFirst = false) {
    this.holdMs = holdMs;
    this.key = null;
    this.until = 0;
    this.quiet = quietFirst;
  }

  // True while the card should be on.
  update(key, now = performance.now()) {
    if (key === null || key === undefined) {
      this.key = null;
      return false;
    }
    if (key !== this.key) {
      this.key = key;
      this.until = this.quiet ? 0 : now + this.holdMs;
      this.quiet = false;
      if (this.until === 0) return false;
    }
    return (this.holdMs === 0 && this.until !== 0) || now < this.until;
  }

  visible(now = performance.now()) {
    return this.key !== null && ((this.holdMs === 0 && this.until !== 0) || now < this.until);
  }
}

export function racePage(state) {
  const score = state && state.score;
  return score && score.kind === 'race' ? score : null;
}

export function holdMs(options, fallbackSeconds) {
  return Math.round((options.hold === null ? fallbackSeconds : options.hold) * 1000);
}
