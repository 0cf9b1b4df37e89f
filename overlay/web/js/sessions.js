// Outside races: the practice and qualifying towers (best laps, live
// timing), the focus card with its list, and the track-record card.

import { el, fields, setText, setClass, setData, show, KeyedRows } from './dom.js';
import * as fmt from './format.js';
import { LiveClock } from './live.js';
import { fieldOf } from './field.js';
import { timeLeftText, clockRunning } from './clock.js';

function scoreOf(state, kind) {
  const score = state && state.score;
  return score && score.kind === kind ? score : null;
}

function sectorText(sector) {
  if (!sector || sector.state === 'none') return '';
  if (sector.state === 'notRun') return '\u2013';
  if (typeof sector.ms !== 'number') return '';
  // The sector's time; live timing colours it by its sign against the
  // place-1 car's best lap.
  return fmt.lapTime(sector.ms);
}

// The best-lap tower from the field feed: every car, not the page's window of
// eleven; when the operator has scrolled it, place 1 and then the window,
// with a line between. The track-record row of a test day stays the page's.
// Live timing stays the page's own (its splits are taken at the lines).
function feedTowerRows(state, tower, limit) {
  const model = fieldOf(state);
  if (!model || model.isRace || model.cars.length === 0) return null;
  const records = tower.rows.filter((row) => row.isRecord);
  if (tower.form === 'TL' && records.length === 0) return null;
  const leaderBest = model.cars[0].bestLapMs;
  const toRow = (car) => ({
    onTrack: !car.inPits, place: car.place, driver: car.short || car.driver, isRecord: false,
    bestLapMs: car.bestLapMs,
    gapMs: car.bestLapMs !== null && leaderBest !== null ? car.bestLapMs - leaderBest : null,
    sectors: car.bestSectorsMs.map((ms) => ({ sign: '+', ms })),
    laps: car.laps, topSpeedKmh: car.topSpeedKmh,
  });
  const cars = model.cars;
  const room = Math.max(1, limit);
  const first = model.onAir.tower && Number.isInteger(model.onAir.tower.firstRow) ? model.onAir.tower.firstRow : 1;
  let chosen = cars.slice(0, room);
  if (cars.length > room && first > 1) {
    const start = Math.min(first - 1, cars.length - (room - 1));
    chosen = [cars[0], ...cars.slice(Math.max(1, start), Math.max(1, start) + room - 1)];
  }
  return [...chosen.map(toRow), ...records];
}

// The focus card's list of times: every car with a time from the field
// feed, keyed by the car, else the page's list. Cars without a time yet are
// left out: a list of times, not of names.
export function focusListRows(state, page, limit) {
  const pageRows = page.list && Array.isArray(page.list.rows) ? page.list.rows : [];
  const model = fieldOf(state);
  if (model && !model.isRace && model.cars.length > 0) {
    const fresh = new Set(pageRows.filter((row) => row.fresh).map((row) => row.code));
    const timed = model.cars.filter((car) => car.bestLapMs !== null).sort((a, b) => a.bestLapMs - b.bestLapMs);
    const best = timed.length > 0 ? timed[0].bestLapMs : null;
    const rows = timed.slice(0, limit).map((car, index) => ({
      key: car.id, place: index + 1, code: car.code, bestLapMs: car.bestLapMs, gapMs: car.bestLapMs - best,
      fresh: fresh.has(car.code) }));
    return { rows, timed: timed.length, cars: model.cars.length };
  }
  const timed = pageRows.filter((row) => typeof row.bestLapMs === 'number');
  const rows = timed.slice(0, limit).map((row) => ({ ...row, key: row.code }));
  return { rows, timed: timed.length, cars: page.list && Number.isInteger(page.list.count) ? page.list.count : null };
}

// How each sector time reads, as viewers know it: purple the best of
// anyone, green the driver's own best, yellow slower. Best laps: the best of
// each column is purple. Live timing with the feed: against every car's
// best-lap sectors and the driver's own; from the page alone, by its sign
// against the best lap of place 1 (faster: green, slower: yellow).
export function sectorMarks(model, items, form) {
  const timed = (row, n) => {
    const sector = Array.isArray(row.sectors) ? row.sectors[n] : null;
    return sector && typeof sector.ms === 'number' && sector.ms > 0 ? sector : null;
  };
  if (form !== 'TL') {
    const best = [0, 1, 2].map((n) => Math.min(...items.filter((row) => !row.isRecord).map((row) => (timed(row, n) || { ms: Infinity }).ms)));
    return (row, n) => (timed(row, n) && timed(row, n).ms === best[n] ? 'overall' : '');
  }
  const cars = model && !model.isRace ? model.cars : [];
  const overall = [0, 1, 2].map((n) => Math.min(...cars.map((car) => car.bestSectorsMs[n] || Infinity)));
  return (row, n) => {
    const sector = timed(row, n);
    if (!sector) return '';
    const car = cars.find((entry) => entry.pageName === row.driver);
    if (!car) return sector.sign === '-' ? 'personal' : 'slower';
    if (sector.ms <= overall[n]) return 'overall';
    const own = car.bestSectorsMs[n];
    return own === null || sector.ms <= own ? 'personal' : 'slower';
  };
}

export function timing(root, options) {
  const panel = el('div', 'panel timing');
  root.appendChild(panel);
  const head = el('div', 'timing-head');
  const h = fields(head, 'title|clock');
  const info = el('div', 'timing-info');
  const i = fields(info, 'track|air');
  const columns = el('div', 'timing-columns');
  fields(columns, 'pos|driver|best|gap|split|s1|s2|s3|laps|speed');
  ['P', 'DRIVER', 'BEST', 'GAP', 'SPLIT', 'S1', 'S2', 'S3', 'LAPS', 'KM/H'].forEach((text, n) => setText(columns.children[n], text));
  const list = el('div', 'rows');
  panel.append(head, info, columns, list);
  const rows = new KeyedRows(list, () => {
    const row = el('div');
    fields(row, 'pos|driver|best|gap|split|s1|s2|s3|laps|speed');
    return row;
  });
  const limit = options.rows || 11;
  let clockState = null;
  let clockPage = '';

  return {
    update(state) {
      const tower = scoreOf(state, 'tower');
      clockState = state;
      clockPage = tower ? tower.timeLeft : '';
      const fromFeed = tower && Array.isArray(tower.rows) ? feedTowerRows(state, tower, options.rows || 20) : null;
      const items = fromFeed || (tower && Array.isArray(tower.rows) ? tower.rows.slice(0, limit) : []);
      setData(panel, 'source', fromFeed ? 'feed' : 'page');
      show(root, items.length > 0);
      if (!tower) return;
      // A test day's two rows (place 1 and the track record) come in the
      // best-lap form under either header.
      const form = items.some((row) => row.isRecord) ? 'TB' : tower.form;
      setData(panel, 'form', form);
      setText(h.title, form === 'TL' ? 'LIVE TIMING' : 'BEST LAPS');
      setText(h.clock, timeLeftText(state, tower.timeLeft));
      setText(i.track, typeof tower.trackTempC === 'number' ? `TRACK ${tower.trackTempC.toFixed(1)}\u00B0C` : '');
      setText(i.air, typeof tower.airTempC === 'number' ? `AIR ${tower.airTempC.toFixed(1)}\u00B0C` : '');
      const marks = sectorMarks(fieldOf(state), items, form);
      const leaderBest = items.length > 0 && !items[0].isRecord ? items[0].bestLapMs : null;
      rows.update(items, (row) => `${row.isRecord ? '*' : ''}${row.driver}`, (node, row, index) => {
        const [pos, driver, best, gap, split, s1, s2, s3, laps, speed] = node.children;
        setText(pos, row.isRecord ? 'TR' : row.place);
        setText(driver, row.driver);
        setText(best, typeof row.bestLapMs === 'number' ? fmt.lapTime(row.bestLapMs) : fmt.DASH);
        setData(best, 'mark', !row.isRecord && index === 0 && typeof row.bestLapMs === 'number' ? 'overall' : '');
        // A window scrolled down the field: a line where places are skipped.
        const previous = index > 0 ? items[index - 1] : null;
        setClass(node, 'after-gap', Boolean(previous && !row.isRecord && !previous.isRecord &&
          Number.isInteger(row.place) && Number.isInteger(previous.place) && row.place > previous.place + 1));
        // The gap is to the best lap of place 1 in either form, as the best
        // laps beside it say; live timing's gap at the last line is the split.
        const gapMs = typeof row.bestLapMs === 'number' && typeof leaderBest === 'number' ? row.bestLapMs - leaderBest : null;
        setText(gap, index === 0 || row.isRecord || gapMs === null ? '' : fmt.signedTime(gapMs));
        setText(split, form === 'TL' && index > 0 && !row.isRecord ? fmt.signedTime(row.gapMs) : '');
        setData(split, 'sign', form === 'TL' && typeof row.gapMs === 'number' && row.gapMs !== 0 ? (row.gapMs < 0 ? '-' : '+') : '');
        const sectors = Array.isArray(row.sectors) ? row.sectors : [];
        [s1, s2, s3].forEach((cell, n) => {
          setText(cell, sectorText(sectors[n]));
          setData(cell, 'mark', row.isRecord ? '' : marks(row, n));
        });
        setText(laps, Number.isInteger(row.laps) ? row.laps : '');
        setText(speed, row.topSpeedKmh ? fmt.speed(row.topSpeedKmh, 0) : '');
        setClass(node, 'record', Boolean(row.isRecord));
        setClass(node, 'in-pits', row.onTrack === false);
      });
    },
    tick(now) {
      if (clockRunning(clockState)) setText(h.clock, timeLeftText(clockState, clockPage, now));
    },
  };
}

// The line ahead of the car in each sector (1, 2, 0 = the last).
const NEXT_LINES = { 1: 'AT SPLIT 1', 2: 'AT SPLIT 2', 0: 'AT THE LINE' };

const FLAGS = { K: 'GREEN', Y: 'YELLOW', I: 'COUNTDOWN', S: 'FULL COURSE YELLOW' };

export function focus(root, options) {
  const card = el('div', 'panel focus-card');
  const listPanel = el('div', 'panel focus-list');
  // The card is the lower third's spot, its list the tower's.
  card.dataset.spot = 'lower';
  listPanel.dataset.spot = 'tower';
  root.append(listPanel, card);

  const head = el('div', 'focus-head');
  const h = fields(head, 'place|driver|team|clock');
  const info = el('div', 'focus-info');
  const i = fields(info, 'flag|sector');
  const lap = el('div', 'focus-lap');
  const l = fields(lap, 'lapclock|split|best');
  const ref = el('div', 'focus-ref');
  const r = fields(ref, 'label|driver|next|speed');
  card.append(head, info, lap, ref);

  const listHead = el('div', 'focus-list-head');
  const lh = fields(listHead, 'title|count');
  setText(lh.title, 'TIMES');
  const list = el('div', 'rows');
  listPanel.append(listHead, list);
  const rows = new KeyedRows(list, () => {
    const row = el('div');
    fields(row, 'pos|code|best|gap');
    return row;
  });
  const limit = options.rows || 20;
  const clock = new LiveClock();
  let shown = false;
  let clockState = null;
  let clockPage = '';

  return {
    update(state) {
      const page = scoreOf(state, 'focus');
      clockState = state;
      clockPage = page ? page.timeLeft : '';
      shown = Boolean(page && page.driver);
      show(root, shown);
      if (!shown) return;
      setText(h.place, Number.isInteger(page.place) ? page.place : '');
      setText(h.driver, page.driver);
      setText(h.team, page.team || '');
      setText(h.clock, timeLeftText(state, page.timeLeft));
      setText(i.flag, FLAGS[page.flag] || '');
      setData(i.flag, 'flag', page.flag || '');
      setText(i.sector, fmt.sectorName(page.sector));
      clock.set(page.lapClockMs, typeof page.lapClockMs === 'number' && page.lapClockMs > 0);
      setText(l.split, page.againstReference ? fmt.signedPair(page.againstReference) : '');
      setData(l.split, 'sign', page.againstReference ? page.againstReference.sign : '');
      // Against a personal best not yet set the page sends a zero: nothing to say.
      const own = page.againstOwnBest;
      const ownBest = own && typeof own.ms === 'number' && own.ms !== 0 ? fmt.signedPair(own) : '';
      setText(l.best, ownBest ? `PERSONAL BEST ${ownBest}` : '');
      setData(l.best, 'sign', ownBest ? page.againstOwnBest.sign : '');
      const reference = page.reference || {};
      setText(r.label, reference.isRecord ? 'TRACK RECORD' : 'TARGET');
      setText(r.driver, reference.driver || '');
      // The reference's time at the timing line the focus car comes to next.
      const line = NEXT_LINES[page.sector] || 'AT THE NEXT SPLIT';
      setText(r.next, typeof page.referenceNextMs === 'number' ? `${line} ${fmt.lapTime(page.referenceNextMs)}` : '');
      setText(r.speed, typeof page.ownSpeedKmh === 'number' && page.ownSpeedKmh > 0 ? `${fmt.speed(page.ownSpeedKmh)} km/h` : '');

      const list = focusListRows(state, page, limit);
      setClass(listPanel, 'empty', list.rows.length === 0);
      setText(lh.count, list.cars === null ? '' : list.timed < list.cars ? `${list.timed} OF ${list.cars} CARS` : `${list.cars} CARS`);
      rows.update(list.rows, (row) => row.key, (node, row, index) => {
        const [pos, code, best, gap] = node.children;
        setText(pos, row.place);
        setText(code, row.code);
        setText(best, fmt.lapTime(row.bestLapMs));
        setText(gap, index === 0 ? '' : fmt.signedTime(row.gapMs));
        setClass(node, 'fresh', Boolean(row.fresh));
      });
    },
    tick(now) {
      if (!shown) return;
      const ms = clock.now(now);
      setText(l.lapclock, ms ? fmt.clockTenths(ms) : 'OUT LAP');
      if (clockRunning(clockState)) setText(h.clock, timeLeftText(clockState, clockPage, now));
    },
  };
}

export function record(root) {
  const card = el('div', 'panel card record');
  root.appendChild(card);
  const f = fields(card, 'label|holder|time|mod');
  setText(f.label, 'TRACK RECORD');

  return {
    update(state) {
      const header = state && state.header;
      const rec = header && header.started !== false ? header.record : null;
      const on = Boolean(rec && rec.holder && typeof rec.lapMs === 'number' && rec.lapMs > 0);
      show(root, on);
      if (!on) return;
      setText(f.holder, rec.holder);
      setText(f.time, fmt.lapTime(rec.lapMs));
      setText(f.mod, header.mod || '');
    },
  };
}
