// Outside races: the practice and qualifying towers (best laps, live
// timing), the focus card with its list, and the track-record card.

import { el, fields, setText, setClass, setData, show, KeyedRows } from './dom.js';
import * as fmt from './format.js';
import { LiveClock } from './live.js';
import { fieldOf } from './field.js';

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

export function timing(root, options) {
  const panel = el('div', 'panel timing');
  root.appendChild(panel);
  const head = el('div', 'timing-head');
  const h = fields(head, 'title|clock');
  const info = el('div', 'timing-info');
  const i = fields(info, 'track|air');
  const columns = el('div', 'timing-columns');
  fields(columns, 'pos|driver|best|gap|s1|s2|s3|laps|speed');
  ['P', 'DRIVER', 'BEST', 'GAP', 'S1', 'S2', 'S3', 'LAPS', 'KM/H'].forEach((text, n) => setText(columns.children[n], text));
  const list = el('div', 'rows');
  panel.append(head, info, columns, list);
  const rows = new KeyedRows(list, () => {
    const row = el('div');
    fields(row, 'pos|driver|best|gap|s1|s2|s3|laps|speed');
    return row;
  });
  const limit = options.rows || 11;

  return {
    update(state) {
      const tower = scoreOf(state, 'tower');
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
      setText(h.clock, fmt.sessionClock(tower.timeLeft));
      setText(i.track, typeof tower.trackTempC === 'number' ? `TRACK ${tower.trackTempC.toFixed(1)}\u00B0C` : '');
      setText(i.air, typeof tower.airTempC === 'number' ? `AIR ${tower.airTempC.toFixed(1)}\u00B0C` : '');
      rows.update(items, (row) => `${row.isRecord ? '*' : ''}${row.driver}`, (node, row, index) => {
        const [pos, driver, best, gap, s1, s2, s3, laps, speed] = node.children;
        setText(pos, row.isRecord ? 'TR' : row.place);
        setText(driver, row.driver);
        setText(best, typeof row.bestLapMs === 'number' ? fmt.lapTime(row.bestLapMs) : fmt.DASH);
        // A window scrolled down the field: a line where places are skipped.
        const previous = index > 0 ? items[index - 1] : null;
        setClass(node, 'after-gap', Boolean(previous && !row.isRecord && !previous.isRecord &&
          Number.isInteger(row.place) && Number.isInteger(previous.place) && row.place > previous.place + 1));
        if (index === 0 || row.isRecord) setText(gap, '');
        else if (form === 'TL') setText(gap, fmt.signedTime(row.gapMs));
        else setText(gap, typeof row.gapMs === 'number' ? fmt.signedTime(row.gapMs) : '');
        const sectors = Array.isArray(row.sectors) ? row.sectors : [];
        [s1, s2, s3].forEach((cell, n) => {
          setText(cell, sectorText(sectors[n]));
          setData(cell, 'sign', form === 'TL' && sectors[n] && typeof sectors[n].ms === 'number' ? sectors[n].sign : '');
        });
        setText(laps, Number.isInteger(row.laps) ? row.laps : '');
        setText(speed, row.topSpeedKmh ? fmt.speed(row.topSpeedKmh, 0) : '');
        setClass(node, 'record', Boolean(row.isRecord));
        setClass(node, 'in-pits', row.onTrack === false);
      });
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

  return {
    update(state) {
      const page = scoreOf(state, 'focus');
      shown = Boolean(page && page.driver);
      show(root, shown);
      if (!shown) return;
      setText(h.place, Number.isInteger(page.place) ? page.place : '');
      setText(h.driver, page.driver);
      setText(h.team, page.team || '');
      setText(h.clock, fmt.sessionClock(page.timeLeft));
      setText(i.flag, FLAGS[page.flag] || '');
      setData(i.flag, 'flag', page.flag || '');
      setText(i.sector, fmt.sectorName(page.sector));
      clock.set(page.lapClockMs, typeof page.lapClockMs === 'number' && page.lapClockMs > 0);
      setText(l.split, page.againstReference ? fmt.signedPair(page.againstReference) : '');
      setData(l.split, 'sign', page.againstReference ? page.againstReference.sign : '');
      const ownBest = page.againstOwnBest ? fmt.signedPair(page.againstOwnBest) : '';
      setText(l.best, ownBest ? `PERSONAL BEST ${ownBest}` : '');
      setData(l.best, 'sign', ownBest ? page.againstOwnBest.sign : '');
      const reference = page.reference || {};
      setText(r.label, reference.isRecord ? 'TRACK RECORD' : 'TARGET');
      setText(r.driver, reference.driver || '');
      // The reference's time at the timing line the focus car comes to next.
      const line = NEXT_LINES[page.sector] || 'AT THE NEXT SPLIT';
      setText(r.next, typeof page.referenceNextMs === 'number' ? `${line} ${fmt.lapTime(page.referenceNextMs)}` : '');
      setText(r.speed, typeof page.ownSpeedKmh === 'number' && page.ownSpeedKmh > 0 ? `${fmt.speed(page.ownSpeedKmh)} km/h` : '');

      // Cars without a time yet are left out: a list of times, not of names.
      const timed = page.list && Array.isArray(page.list.rows) ? page.list.rows.filter((row) => typeof row.bestLapMs === 'number') : [];
      const entries = timed.slice(0, limit);
      setClass(listPanel, 'empty', entries.length === 0);
      const cars = page.list && Number.isInteger(page.list.count) ? page.list.count : null;
      setText(lh.count, cars === null ? '' : timed.length < cars ? `${timed.length} OF ${cars} CARS` : `${cars} CARS`);
      rows.update(entries, (row) => `${row.code}|${row.place}`, (node, row, index) => {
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
