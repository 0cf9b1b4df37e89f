// Time and value texts as a broadcast shows them. Every function takes what
// the state document holds (ms as integers, null for "no value") and returns
// a string; "" where nothing should show.

function pad(value, width) {
  return String(value).padStart(width, '0');
}

function isTime(ms) {
  return typeof ms === 'number' && Number.isFinite(ms);
}

// 85724 -> "1:25.724", 9050 -> "9.050", 3723004 -> "1:02:03.004".
export function lapTime(ms) {
  if (!isTime(ms) || ms < 0) return '';
  const whole = Math.floor(ms);
  const millis = whole % 1000;
  const seconds = Math.floor(whole / 1000) % 60;
  const minutes = Math.floor(whole / 60000) % 60;
  const hours = Math.floor(whole / 3600000);
  if (hours > 0) return `${hours}:${pad(minutes, 2)}:${pad(seconds, 2)}.${pad(millis, 3)}`;
  if (minutes > 0) return `${minutes}:${pad(seconds, 2)}.${pad(millis, 3)}`;
  return `${seconds}.${pad(millis, 3)}`;
}

// A gap or difference with its sign: 840 -> "+0.840", -17 -> "-0.017",
// 62345 -> "+1:02.345". Zero reads "+0.000" unless `zero` is given.
export function signedTime(ms, zero) {
  if (!isTime(ms)) return '';
  if (ms === 0 && zero !== undefined) return zero;
  return (ms < 0 ? '-' : '+') + lapTime(Math.abs(ms));
}

// A sign-and-time pair from the document ({sign, ms}). "+;0;" is the
// placeholder for no comparison; "-;0;" an exact tie.
export function signedPair(pair) {
  if (!pair || !isTime(pair.ms)) return '';
  if (pair.ms === 0) return pair.sign === '-' ? lapTime(0) : '';
  return (pair.sign === '-' ? '-' : '+') + lapTime(Math.abs(pair.ms));
}

// A running clock with tenths: 3281 -> "0:03.2", 83456 -> "1:23.4".
export function clockTenths(ms) {
  if (!isTime(ms) || ms < 0) return '';
  const tenths = Math.floor(ms / 100);
  const seconds = Math.floor(tenths / 10) % 60;
  const minutes = Math.floor(tenths / 600);
  return `${minutes}:${pad(seconds, 2)}.${tenths % 10}`;
}

// Seconds with one decimal for a pit stop: 2000 -> "2.0".
export function seconds1(ms) {
  if (!isTime(ms) || ms < 0) return '';
  return (Math.floor(ms / 100) / 10).toFixed(1);
}

// The session clock as sent ("0:03.47" is 3 min 47 s) -> "03:47", "1:23:45".
export function sessionClock(text) {
  if (typeof text !== 'string') return '';
  const match = /^\s*(\d+):(\d+)\.(\d+)\s*$/.exec(text);
  if (!match) return text.trim();
  const hours = Number(match[1]);
  if (hours > 0) return `${hours}:${pad(match[2], 2)}:${pad(match[3], 2)}`;
  return `${pad(match[2], 2)}:${pad(match[3], 2)}`;
}

// Race progress: "LAP 5/10" from laps to go, or the time left in a timed race.
export function progress(race) {
  const p = race && race.progress;
  if (!p) return '';
  if (Number.isInteger(p.lapsToGo) && Number.isInteger(p.raceLaps) && p.raceLaps > 0) {
    if (p.lapsToGo <= 0) return 'FINISH';
    const lap = Math.min(p.raceLaps, p.raceLaps - p.lapsToGo + 1);
    return p.lapsToGo === 1 ? `FINAL LAP` : `LAP ${lap}/${p.raceLaps}`;
  }
  if (typeof p.timeLeft === 'string') return sessionClock(p.timeLeft);
  return typeof p.text === 'string' ? p.text.trim() : '';
}

// Laps to go as a short caption ("6 TO GO"), "" in a timed race.
export function lapsToGo(race) {
  const p = race && race.progress;
  if (!p || !Number.isInteger(p.lapsToGo) || p.lapsToGo <= 0) return '';
  return p.lapsToGo === 1 ? '1 LAP TO GO' : `${p.lapsToGo} LAPS TO GO`;
}

export function speed(kmh, decimals = 1) {
  if (!isTime(kmh) || kmh <= 0) return '';
  return kmh.toFixed(decimals);
}

// Gear number as a driver reads it: 0 N, 8 R.
export function gear(value) {
  if (!Number.isInteger(value)) return '';
  if (value === 0) return 'N';
  if (value === 8) return 'R';
  return String(value);
}

// A caption's value in words a viewer reads: "+1 LAPs" -> "+1 LAP",
// "+3 LAPs" -> "+3 LAPS", "DNF" -> "RETIRED", "DQ" -> "DISQUALIFIED", the
// pit list's "DNQ" (retired or disqualified: the feed tells which) ->
// "RETIRED", "FINISH"
// -> "FINISHED"; a blank (no value yet) -> "" for the caller to dash.
export function captionValue(value) {
  if (typeof value !== 'string') return '';
  const text = value.trim();
  const laps = /^\+(\d+) LAPs$/.exec(text);
  if (laps) return lapsDown(Number(laps[1]));
  return STATUS_WORDS[text] || text;
}

const STATUS_WORDS = { DNF: 'RETIRED', DQ: 'DISQUALIFIED', DNQ: 'RETIRED', FINISH: 'FINISHED' };

// Laps behind the leader: 1 -> "+1 LAP", 3 -> "+3 LAPS".
export function lapsDown(laps) {
  if (!Number.isInteger(laps) || laps <= 0) return '';
  return `+${laps} ${laps === 1 ? 'LAP' : 'LAPS'}`;
}

// The dash shown where a row has no value yet.
export const DASH = '\u2013';

// "n/m" paging, or "" when there is one page only or the total is unknown.
export function paging(page, pages) {
  if (!Number.isInteger(page) || page < 1) return '';
  if (!Number.isInteger(pages) || pages < page) return `${page}`;
  return pages > 1 ? `${page}/${pages}` : '';
}

// A sector code (1, 2, 0 = last) as shown: "S1", "S2", "S3".
export function sectorName(code) {
  if (code === 1) return 'S1';
  if (code === 2) return 'S2';
  if (code === 0) return 'S3';
  return '';
}
