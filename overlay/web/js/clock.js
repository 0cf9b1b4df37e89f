// One clock for every graphic on a page: the session clock, the time left,
// the lap counter. It reads the field feed's session time and adds the time
// since that snapshot arrived while the session runs, so the clock graphic,
// the timing tower's head and the focus card never disagree. Without the
// feed, the display pages' own clock and laps are used, the same way.

import * as fmt from './format.js';

// A snapshot late by more than this is not counted on: a paused or stopped
// session must not run on screen.
const RUN_ON_LIMIT_MS = 1500;
// The host's game phases before the start of a race that have names of their own.
const FORMATION_PHASE = 3;
const RUNNING_PHASES = ['green', 'fullCourseYellow'];

const arrivals = new WeakMap();

// When this page first saw the snapshot (the same for every graphic on it).
function arrivalOf(session, now) {
  let at = arrivals.get(session);
  if (at === undefined) {
    at = now;
    arrivals.set(session, at);
  }
  return at;
}

function sessionOf(state) {
  const feed = state && state.field;
  return feed && Array.isArray(feed.cars) && feed.session && typeof feed.session === 'object' ? feed.session : null;
}

// Whether the race has not started yet: before its green light.
export function raceBeforeStart(session) {
  const phase = session.phaseName;
  return phase === 'beforeSession' || phase === 'countdown' || typeof session.greenLightMs !== 'number' ||
    (typeof session.timeMs === 'number' && session.timeMs < session.greenLightMs);
}

// What a race shows in place of the lap before its start.
export function beforeStartText(session) {
  return session.phase === FORMATION_PHASE ? 'FORMATION' : 'GRID';
}

// The session time now, ms: the snapshot's, run on while the session runs.
export function sessionTimeNow(state, now = performance.now()) {
  const session = sessionOf(state);
  if (!session || typeof session.timeMs !== 'number') return null;
  const running = RUNNING_PHASES.includes(session.phaseName);
  const since = running ? Math.min(RUN_ON_LIMIT_MS, Math.max(0, now - arrivalOf(session, now))) : 0;
  return session.timeMs + since;
}

// The time left of a timed session, ms (null: not timed).
export function timeLeftMs(state, now = performance.now()) {
  const session = sessionOf(state);
  if (!session || typeof session.endTimeMs !== 'number') return null;
  const time = sessionTimeNow(state, now);
  return time === null ? null : Math.max(0, session.endTimeMs - time);
}

// Time left as the clock shows it, whole seconds counted down: "09:58", "1:02:03".
export function clockText(ms) {
  const seconds = Math.ceil(Math.max(0, ms) / 1000);
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor(seconds / 60) % 60;
  const pad = (n) => String(n).padStart(2, '0');
  return hours > 0 ? `${hours}:${pad(minutes)}:${pad(seconds % 60)}` : `${pad(minutes)}:${pad(seconds % 60)}`;
}

// The race's lap from the feed: "GRID", "FORMATION", "LAP 5/10", "FINAL LAP",
// "FINISH"; "" in a race without a lap count.
export function raceLapText(model) {
  const session = model.session;
  const laps = session.raceLaps;
  if (!Number.isInteger(laps) || laps <= 0) return '';
  if (raceBeforeStart(session)) return beforeStartText(session);
  const leader = model.cars[0];
  if (!leader || !Number.isInteger(leader.laps)) return '';
  if (leader.status === 'finished' || leader.laps >= laps || model.phase === 'sessionOver') return 'FINISH';
  const lap = Math.max(1, Math.min(laps, leader.laps + 1));
  return lap === laps ? 'FINAL LAP' : `LAP ${lap}/${laps}`;
}

// The race's lap from the race page alone: "LAP 1/10" is only said once the
// race has started (the page's lights are out).
export function pageLapText(race) {
  const lights = race && race.lights;
  if (lights && lights.out === false) return 'GRID';
  return fmt.progress(race);
}

// What a session clock shows: the time left, or the page's own when there is
// no feed; "" when neither says.
export function timeLeftText(state, pageText, now = performance.now()) {
  const session = sessionOf(state);
  if (session) {
    if (session.phaseName === 'sessionOver') return 'FINISH';
    const left = timeLeftMs(state, now);
    if (left !== null) return clockText(left);
  }
  return fmt.sessionClock(pageText);
}

// Whether clocks on the page have anything to count between snapshots.
export function clockRunning(state) {
  const session = sessionOf(state);
  return Boolean(session && RUNNING_PHASES.includes(session.phaseName) && typeof session.endTimeMs === 'number');
}
