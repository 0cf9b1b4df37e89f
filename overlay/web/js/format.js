// Text forms for times, gaps and values as a TV graphic shows them. Every
// function takes the state document's values (ms as integers, null for "none")
// and returns a string; none throws on odd input, a graphic shows "" instead.

const DASH = '\u2014';

function isNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

function pad(value, width) {
  return String(value).padStart(width, '0');
}

// 85724 -> "1:25.724", 59123 -> "59.123", 3725004 -> "1:02:05.004".
export function lapTime(ms) {
  if (!isNumber(ms) || ms < 0) return DASH;
  const whole = Math.round(ms);
  const millis = whole % 1000;
  const seconds = Math.floor(whole / 1000) % 60;
  const minutes = Math.floor(whole / 60000) % 60;
  const hours = Math.floor(whole / 3600000);
  if (hours > 0) return `${hours}:${pad(minutes, 2)}:${pad(seconds, 2)}.${pad(millis, 3)}`;
  if (minutes > 0) return `${minutes}:${pad(seconds, 2)}.${pad(millis, 3)}`;
  return `${seconds}.${pad(millis, 3)}`;
}

// A gap with its sign: 840 -> "+0.840", -17 -> "-0.017", 65123 -> "+1:05.123".
export function gap(ms) {
  if (!isNumber(ms)) return '';
  const sign = ms < 0 ? '-' : '+';
  return sign + lapTime(Math.abs(ms));
}

// A gap without its sign ("0.840"): the battle box's distance to a car.
export function distance(ms) {
  if (!isNumber(ms)) return '';
  return lapTime(Math.abs(ms));
}

// A sign-and-time pair {sign, ms}: "+0.133", "-0.040"; "" when it has no time.
export function signed(pair) {
  if (!pair || !isNumber(pair.ms)) return '';
  return (pair.sign === '-' ? '-' : '+') + lapTime(Math.abs(pair.ms));
}

// A running clock with tenths: 3281 -> "0:03.2", 83456 -> "1:23.4".
export function clock(ms) {
  if (!isNumber(ms) || ms < 0) return '';
  const tenths = Math.floor(ms / 100);
  const seconds = Math.floor(tenths / 10) % 60;
  const minutes = Math.floor(tenths / 600);
  return `${minutes}:${pad(seconds, 2)}.${tenths % 10}`;
}

// A stop watch in seconds with tenths: 2000 -> "2.0".
export function seconds(ms) {
  if (!isNumber(ms) || ms < 0) return '';
  return (Math.floor(ms / 100) / 10).toFixed(1);
}

// The session clock as sent ("H:MM.SS": hours, minutes, seconds) as a
// viewer reads it: "0:03.47" -> "3:47", "1:23.45" -> "1:23:45".
export function sessionClock(text) {
  if (typeof text !== 'string') return '';
  const match = /^\s*(\d+):(\d{1,2})\.(\d{1,2})\s*$/.exec(text);
  if (!match) return text.trim();
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  const secs = pad(Number(match[3]), 2);
  return hours > 0 ? `${hours}:${pad(minutes, 2)}:${secs}` : `${minutes}:${secs}`;
}

// km/h with one decimal: 186.1 -> "186.1 km/h"; whole numbers stay whole.
export function speed(kmh) {
  if (!isNumber(kmh)) return '';
  return `${Number.isInteger(kmh) ? kmh : kmh.toFixed(1)} km/h`;
}

// "+1 LAPs" -> "+1 Lap", "+3 LAPs" -> "+3 Laps", "2 PITs" -> "2 Stops".
export function countText(text) {
  if (typeof text !== 'string') return '';
  const trimmed = text.trim();
  let match = /^\+?(\d+) LAPs$/.exec(trimmed);
  if (match) return `+${match[1]} ${match[1] === '1' ? 'Lap' : 'Laps'}`;
  match = /^(\d+) PITs$/.exec(trimmed);
  if (match) return `${match[1]} ${match[1] === '1' ? 'Stop' : 'Stops'}`;
  return trimmed;
}

// The value column of a caption row, by the caption's kind.
export function captionValue(kind, row) {
  if (!row) return '';
  if (kind === 'qualifying' || kind === 'lastLap' || kind === 'fastest') {
    return isNumber(row.lapTimeMs) ? lapTime(row.lapTimeMs) : DASH;
  }
  if (kind === 'speedTrap') return speed(row.speedKmh);
  if ((kind === 'standings' || kind === 'finish') && isNumber(row.gapMs)) {
    if (row.gapMs === 0) return kind === 'finish' ? 'Winner' : 'Leader';
    return gap(row.gapMs);
  }
  return countText(row.value);
}

// Laps to go as the battle box's header says it.
export function progressText(progress) {
  if (!progress) return '';
  if (isNumber(progress.lapsToGo) && isNumber(progress.raceLaps) && progress.raceLaps > 0) {
    const { lapsToGo, raceLaps } = progress;
    if (lapsToGo <= 0) return 'Finish';
    if (lapsToGo === 1) return 'Final lap';
    const lap = Math.max(1, Math.min(raceLaps, raceLaps - lapsToGo + 1));
    return `Lap ${lap}/${raceLaps}`;
  }
  if (typeof progress.timeLeft === 'string' && progress.timeLeft.trim() !== '') {
    return sessionClock(progress.timeLeft);
  }
  return typeof progress.text === 'string' ? progress.text.trim() : '';
}

// Kilometres from the winner record: 43.5 -> "43.500 km".
export function kilometres(km) {
  if (!isNumber(km)) return '';
  return `${km.toFixed(3)} km`;
}

// The track's name from a record file path (".\\...\\VelmoraGT.Velmora Park.eve" -> "Velmora Park").
export function trackFromRecordFile(path, mod) {
  if (typeof path !== 'string') return '';
  let name = path.split(/[\\/]/).pop() || '';
  name = name.replace(/\.eve$/i, '');
  if (typeof mod === 'string' && mod !== '' && name.startsWith(mod + '.')) name = name.slice(mod.length + 1);
  return name;
}

export { DASH };
