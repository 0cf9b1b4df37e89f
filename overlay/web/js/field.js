// The field feed as the graphics use it: `state.field` (see
// docs/overlay-state.md) read once per snapshot into plain cars in place
// order, so that every graphic on a page works from the same values.

import { teams } from './teams.js';

const cache = new WeakMap();

const NUMBER = /#\s*(\d{1,3})\b/;

// "Vortex GT #07" -> "7"; none without a "#NN".
export function carNumber(vehicle) {
  const match = NUMBER.exec(String(vehicle || ''));
  return match ? String(Number(match[1])) : '';
}

function int(value) {
  return Number.isInteger(value) ? value : null;
}

function time(value) {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null;
}

const STATUSES = ['running', 'finished', 'retired', 'disqualified'];
const PIT_PHASES = { none: 0, lane: 1, standing: 2, leaving: 3 };

function text(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}

// The roster's row (raw.league) where the server has one: its names, number,
// code and team come first; the race's points and places if it ended now (raw.result).
function readLeague(raw) {
  const league = raw.league && typeof raw.league === 'object' ? raw.league : {};
  const result = raw.result && typeof raw.result === 'object' ? raw.result : {};
  return {
    fullName: text(league.fullName), shortName: text(league.shortName), code: text(league.code),
    number: text(league.number), team: text(league.team), teamColour: text(league.teamColour),
    country: text(league.country), photo: text(league.photo),
    points: int(result.points), placesGained: int(result.placesGained), grid: int(result.grid),
  };
}

function readCar(raw, index) {
  const vehicle = typeof raw.vehicle === 'string' ? raw.vehicle : '';
  const league = readLeague(raw);
  const best = raw.bestLap && typeof raw.bestLap === 'object' ? raw.bestLap : {};
  const last = raw.lastLap && typeof raw.lastLap === 'object' ? raw.lastLap : {};
  const pit = raw.pit && typeof raw.pit === 'object' ? raw.pit : {};
  const slot = int(raw.slot);
  return {
    id: slot !== null ? `slot${slot}` : `${raw.driver}|${vehicle}|${index}`,
    slot,
    place: int(raw.place) || index + 1,
    driver: league.fullName || (typeof raw.driver === 'string' ? raw.driver : ''),
    simulatorName: typeof raw.driver === 'string' ? raw.driver : '',
    short: league.shortName || (typeof raw.shortName === 'string' ? raw.shortName : ''),
    code: league.code || (typeof raw.code === 'string' ? raw.code : ''),
    number: league.number || carNumber(vehicle),
    vehicle,
    team: league.team || (typeof raw.team === 'string' ? raw.team : ''),
    teamColour: league.teamColour,
    country: league.country,
    photo: league.photo,
    points: league.points,
    placesGained: league.placesGained,
    grid: league.grid,
    laps: int(raw.laps),
    sector: int(raw.sector),
    status: STATUSES.includes(raw.status) ? raw.status : 'other',
    inPits: Boolean(raw.inPits),
    pitStops: int(raw.pitStops) || 0,
    pitPhase: PIT_PHASES[pit.phase] || 0,
    pitStandingMs: int(pit.standingMs),
    lapDistanceM: typeof raw.lapDistanceM === 'number' ? raw.lapDistanceM : null,
    lapStartMs: typeof raw.lapStartMs === 'number' ? raw.lapStartMs : null,
    bestLapMs: time(best.ms),
    bestLapOn: int(best.lap),
    lastLapMs: time(last.ms),
    bestSectorsMs: Array.isArray(best.sectorsMs) ? best.sectorsMs.map(time) : [null, null, null],
    topSpeedKmh: Array.isArray(raw.topSpeedsKmh) && typeof raw.topSpeedsKmh[0] === 'number' ? raw.topSpeedsKmh[0] : null,
    intervalMs: typeof raw.intervalMs === 'number' ? raw.intervalMs : null,
    gapMs: typeof raw.gapMs === 'number' ? raw.gapMs : null,
    lapsDown: int(raw.lapsBehind) || 0,
    speedKmh: typeof raw.speedKmh === 'number' ? raw.speedKmh : null,
    player: Boolean(raw.player),
    focus: Boolean(raw.focus),
  };
}

function read(feed) {
  const session = feed.session && typeof feed.session === 'object' ? feed.session : {};
  const onAir = feed.onAir && typeof feed.onAir === 'object' ? feed.onAir : {};
  const cars = feed.cars.filter((car) => car && typeof car === 'object').map(readCar);
  cars.sort((a, b) => a.place - b.place);
  const focusSlot = int(onAir.focusSlot);
  const focus = cars.find((car) => car.focus) || cars.find((car) => car.slot !== null && car.slot === focusSlot) || null;
  let fastest = null;
  for (const car of cars) if (car.bestLapMs !== null && (!fastest || car.bestLapMs < fastest.bestLapMs)) fastest = car;
  const yellows = Array.isArray(session.yellowSectors) ? session.yellowSectors.map(Boolean) : [false, false, false];
  return {
    session, onAir, cars, focus, fastest, yellows,
    isRace: session.typeName === 'race' || session.type === 7,
    phase: typeof session.phaseName === 'string' ? session.phaseName : 'other',
  };
}

// What the server made of the plug-in's field feed: 'read'; 'newer' (a
// newer plug-in's layout, which this server does not read); 'unreadable'
// (its sizes do not add up); 'none' (an older plug-in writes no feed).
export function feedStatus(state) {
  const feed = state && state.field;
  if (!feed || typeof feed !== 'object') return 'none';
  if (Array.isArray(feed.cars)) return 'read';
  if (feed.newerLayout === true) return 'newer';
  return 'unreadable';
}

// The field of this snapshot, or null without a feed.
export function fieldOf(state) {
  const feed = state && state.field;
  if (!feed || typeof feed !== 'object' || !Array.isArray(feed.cars)) return null;
  let model = cache.get(feed);
  if (!model) {
    model = read(feed);
    model.teams = model.cars.map((car) => car.team);
    // The roster's team colours, where it gives them.
    model.teamColours = new Map(model.cars.filter((car) => car.teamColour).map((car) => [car.team, car.teamColour]));
    cache.set(feed, model);
  }
  teams.field(model.teams, model.teamColours);
  return model;
}

export function focusCar(state) {
  const model = fieldOf(state);
  return model ? model.focus : null;
}
