// The race graphics: the focus car's battle box, start lights, the lap chart
// as a timing tower. Each takes its section element and the page's options
// and returns { update(state), tick(now)? }.

import { el, fields, setText, setClass, setData, show, KeyedRows } from './dom.js';
import * as fmt from './format.js';
import { LiveClock, racePage } from './live.js';
import { fieldOf, focusCar } from './field.js';
import { teams } from './teams.js';
import { sceneLeads } from './scene.js';

function gapRow(parent, label) {
  const row = el('div', `battle-rival ${label}`);
  parent.appendChild(row);
  const f = fields(row, 'arrow|label|driver|gap|change|trend');
  setText(f.label, label === 'ahead' ? 'AHEAD' : 'BEHIND');
  return { row, ...f };
}

// A rival's gap as an interval (the gaps are sent negative) and what it did
// since the previous line. `closing` is seen from the focus car: the car
// ahead comes nearer, the car behind comes nearer.
function fillRival(view, rival, side) {
  setClass(view.row, 'none', !rival);
  if (!rival) return;
  setText(view.arrow, side === 'ahead' ? '\u25B2' : '\u25BC');
  setText(view.driver, rival.driver || '');
  const gap = typeof rival.gapMs === 'number' ? Math.abs(rival.gapMs) : null;
  setText(view.gap, gap === null ? '' : fmt.signedTime(gap));
  const previous = typeof rival.previousGapMs === 'number' && rival.previousGapMs !== 0 ? Math.abs(rival.previousGapMs) : null;
  setText(view.change, gap !== null && previous !== null ? fmt.signedTime(gap - previous) : '');
  // Ahead: "+" the gap shrank. Behind: "+" the car behind closed in.
  const closing = rival.trend === '+';
  setData(view.row, 'trend', rival.hideTrend ? '' : closing ? 'closing' : 'opening');
  setText(view.trend, rival.hideTrend ? '' : closing ? 'CLOSING' : 'OPENING');
}

// The car ahead (-1) or behind (+1) of the focus car in the feed, in the
// race page's form: the gap negative, the trend kept from the page when the
// page speaks of the same car.
function feedRival(model, car, step, fromPage) {
  const index = model.cars.indexOf(car);
  const other = model.cars[index + step];
  if (!other || other.status === 'retired' || other.status === 'disqualified') return null;
  if ((step < 0 ? car : other).lapsDown !== (step < 0 ? other : car).lapsDown) return null;
  const interval = step < 0 ? car.intervalMs : other.intervalMs;
  const samePage = fromPage && fromPage.driver === other.short;
  return {
    driver: other.short || other.driver,
    gapMs: typeof interval === 'number' ? -Math.abs(interval) : null,
    previousGapMs: samePage ? fromPage.previousGapMs : null,
    trend: samePage ? fromPage.trend : '-',
    hideTrend: !samePage,
  };
}

export function battle(root) {
  const box = el('div', 'panel battle');
  root.appendChild(box);
  const head = el('div', 'battle-head');
  const f = fields(head, 'place|name|progress');
  const name = f.name;
  const driver = el('span', 'driver');
  const team = el('span', 'team');
  name.append(driver, team);
  const timing = el('div', 'battle-timing');
  const t = fields(timing, 'clock|sector|split');
  box.append(head, timing);
  const ahead = gapRow(box, 'ahead');
  const behind = gapRow(box, 'behind');
  const clock = new LiveClock();
  const flag = new FlagWatch();
  let shown = false;
  let finished = false;

  return {
    update(state) {
      const race = racePage(state);
      shown = Boolean(race && race.focus && race.focus.driver);
      show(root, shown);
      if (!shown) return;
      const focus = race.focus;
      finished = flag.focusFinished(state, race);
      // With the feed, the place, the rivals and their gaps are the feed's,
      // as in the tower beside it: one snapshot, one story.
      const model = fieldOf(state);
      const car = model && model.focus && model.isRace ? model.focus : null;
      setText(f.place, car ? car.place : Number.isInteger(focus.place) ? focus.place : '');
      setText(driver, focus.driver);
      setText(team, focus.team || '');
      setText(f.progress, car ? feedProgress(model) || fmt.progress(race) : fmt.progress(race));
      // The lap clock stops at the flag: a finished car runs no lap.
      const running = !finished && typeof focus.lapClockMs === 'number' && focus.lapClockMs > 0;
      clock.set(finished ? null : focus.lapClockMs, running);
      setClass(t.clock, 'done', finished);
      setText(t.sector, fmt.sectorName(focus.sector));
      const split = focus.split && focus.split.ms ? fmt.signedPair(focus.split) : '';
      setText(t.split, split);
      setData(t.split, 'sign', focus.split ? focus.split.sign : '');
      fillRival(ahead, car ? feedRival(model, car, -1, race.ahead) : race.ahead, 'ahead');
      fillRival(behind, car ? feedRival(model, car, 1, race.behind) : race.behind, 'behind');
    },
    tick(now) {
      if (!shown) return;
      if (finished) {
        setText(t.clock, 'FINISHED');
        return;
      }
      const ms = clock.now(now);
      setText(t.clock, ms ? fmt.clockTenths(ms) : '');
    },
  };
}

// Whether the focus car has taken the chequered flag. The field feed says
// so; from the race page alone: once the leader has done the race's laps,
// the focus car's lap clock starting again means it crossed the line.
export class FlagWatch {
  constructor() {
    this.lastClock = null;
    this.finished = false;
    this.driver = null;
  }

  focusFinished(state, race) {
    const car = focusCar(state);
    if (car) return car.status === 'finished';
    const focus = race.focus || {};
    const p = race.progress || {};
    const leaderDone = Number.isInteger(p.lapsToGo) && Number.isInteger(p.raceLaps) && p.lapsToGo <= 0;
    if (!leaderDone || focus.driver !== this.driver) {
      this.finished = false;
      this.driver = focus.driver;
      this.lastClock = leaderDone ? focus.lapClockMs : null;
      if (!leaderDone) return false;
    }
    if (race.winner && focus.place === 1) this.finished = true;
    const clockMs = typeof focus.lapClockMs === 'number' ? focus.lapClockMs : null;
    if (clockMs !== null && this.lastClock !== null && clockMs < this.lastClock) this.finished = true;
    if (clockMs !== null) this.lastClock = clockMs;
    return this.finished;
  }
}

export function lights(root) {
  const gantry = el('div', 'panel lights');
  root.appendChild(gantry);
  let count = 0;
  let sawOn = false;
  let outUntil = 0;
  // Under a scene the server says how long the lights stay after going out.
  let led = false;

  return {
    update(state) {
      const race = racePage(state);
      const lightsState = race && race.lights;
      led = sceneLeads(state);
      if (!lightsState) {
        sawOn = false;
        show(root, false);
        return;
      }
      const red = Math.max(1, Math.min(10, Number.isInteger(lightsState.red) ? lightsState.red : 5));
      if (red !== count) {
        gantry.replaceChildren();
        for (let i = 0; i < red; i += 1) {
          const column = el('div', 'light');
          column.append(el('span', 'lamp'), el('span', 'lamp'));
          gantry.appendChild(column);
        }
        count = red;
      }
      const frame = Number.isInteger(lightsState.frame) ? lightsState.frame : 0;
      const out = Boolean(lightsState.out);
      const lit = out ? 0 : Math.max(0, Math.min(red, frame));
      [...gantry.children].forEach((column, index) => setClass(column, 'lit', index < lit));
      // The lights going out stay on screen for a moment, then the gantry goes.
      if (!out) {
        sawOn = true;
        outUntil = 0;
      } else if (sawOn && !outUntil) {
        outUntil = performance.now() + 3000;
      }
      setClass(gantry, 'out', out);
      setData(root, 'lit', lit);
      show(root, led || !out || (outUntil && performance.now() < outUntil));
    },
    tick(now) {
      if (!led && outUntil && now >= outUntil) {
        show(root, false);
        outUntil = 0;
        sawOn = false;
      }
    },
  };
}

// The race tower's marker for a car that is not simply running: in the pit
// lane, leaving it, retired, disqualified, finished.
export function carMarker(car) {
  if (car.status === 'retired') return 'DNF';
  if (car.status === 'disqualified') return 'DQ';
  if (car.status === 'finished') return 'FIN';
  if (car.pitPhase === 3) return 'OUT';
  if (car.inPits || car.pitPhase === 1 || car.pitPhase === 2) return 'PIT';
  return '';
}

// The time a tower row shows: the interval to the car ahead or the gap to
// the leader, laps down for a lapped car, nothing for a car out of the race.
export function towerTime(car, index, gaps, beforeStart) {
  if (beforeStart) return '';
  if (car.status === 'retired' || car.status === 'disqualified') return '';
  if (index === 0) return car.status === 'finished' ? 'WINNER' : 'LEADER';
  if (car.lapsDown > 0) return fmt.lapsDown(car.lapsDown);
  const ms = gaps === 'leader' ? car.gapMs : car.intervalMs;
  return typeof ms === 'number' && ms > 0 ? fmt.signedTime(ms) : fmt.DASH;
}

// Race progress from the feed: "LAP 5/10", "FINAL LAP", "FINISH".
export function feedProgress(model) {
  const laps = model.session.raceLaps;
  const leader = model.cars[0];
  if (!Number.isInteger(laps) || laps <= 0 || !leader || !Number.isInteger(leader.laps)) return '';
  if (leader.status === 'finished' || leader.laps >= laps) return 'FINISH';
  const lap = Math.max(1, Math.min(laps, leader.laps + 1));
  return lap === laps ? 'FINAL LAP' : `LAP ${lap}/${laps}`;
}

// Pages of a list longer than fits: each page shows a while, then the next.
export class Pager {
  constructor(size, seconds = 8) {
    this.size = size;
    this.ms = seconds * 1000;
    this.page = 0;
    this.since = performance.now();
  }

  // The rows to show now and "n/m" (or "" for one page).
  slice(items, now = performance.now()) {
    const pages = Math.max(1, Math.ceil(items.length / this.size));
    if (now - this.since >= this.ms) {
      this.page += 1;
      this.since = now;
    }
    if (this.page >= pages) this.page = 0;
    const start = this.page * this.size;
    return { rows: items.slice(start, start + this.size), offset: start, text: pages > 1 ? `${this.page + 1}/${pages}` : '', pages };
  }
}

export function tower(root, options) {
  const panel = el('div', 'panel tower');
  root.appendChild(panel);
  const head = el('div', 'tower-head');
  const h = fields(head, 'title|page|lap');
  setText(h.title, 'RACE');
  const list = el('div', 'rows');
  panel.append(head, list);
  const rows = new KeyedRows(list, () => {
    const row = el('div');
    fields(row, 'pos|stripe|number|code|marker|gap|change');
    return row;
  });
  const chartRows = new KeyedRows(list, () => {
    const row = el('div');
    fields(row, 'pos|code|gap|last');
    return row;
  });
  const limit = options.rows || 20;
  const pager = new Pager(limit);
  const grid = new GridMemory();
  let model = null;
  let mode = null;

  const fillFeed = (now) => {
    const cars = model.cars;
    const page = pager.slice(cars, now);
    setText(h.page, page.text);
    const fastest = model.fastest;
    const known = grid.places(model);
    rows.update(page.rows, (car) => car.id, (node, car, index) => {
      const [pos, stripe, number, code, marker, gap, change] = node.children;
      const place = page.offset + index;
      setText(pos, car.place);
      stripe.style.background = teams.colour(car.team);
      setText(number, car.number);
      setText(code, car.code || car.short);
      const mark = carMarker(car);
      setText(marker, mark);
      setData(marker, 'marker', mark);
      setText(gap, towerTime(car, place, options.gaps, known === null && GridMemory.beforeStart(model)));
      const start = known ? known.get(car.id) : undefined;
      const moved = start !== undefined && car.status !== 'retired' && car.status !== 'disqualified' ? start - car.place : 0;
      setText(change, moved > 0 ? `\u25B2${moved}` : moved < 0 ? `\u25BC${-moved}` : '');
      setData(change, 'sign', moved > 0 ? 'faster' : moved < 0 ? 'slower' : '');
      setClass(node, 'fastest', Boolean(fastest && fastest.id === car.id));
      setClass(node, 'focus', car.focus);
      setClass(node, 'out', car.status === 'retired' || car.status === 'disqualified');
    });
  };

  return {
    update(state) {
      model = fieldOf(state);
      const race = racePage(state);
      if (model && model.isRace && model.cars.length > 0) {
        if (mode !== 'feed') chartRows.clear();
        mode = 'feed';
        setData(panel, 'source', 'feed');
        show(root, true);
        setText(h.title, options.gaps === 'leader' ? 'GAP' : 'INTERVAL');
        setText(h.lap, GridMemory.beforeStart(model) ? 'GRID' : feedProgress(model));
        fillFeed(performance.now());
        return;
      }
      // Without the feed: the race page's lap chart, the cars that crossed
      // the line on this lap.
      if (mode !== 'chart') rows.clear();
      mode = 'chart';
      model = null;
      setData(panel, 'source', 'chart');
      setText(h.title, 'RACE');
      setText(h.page, '');
      const chart = race && race.lapChart;
      const items = chart && Array.isArray(chart.rows) ? chart.rows.slice(0, limit) : [];
      show(root, items.length > 0);
      setText(h.lap, fmt.progress(race));
      let best = null;
      for (const row of items) if (typeof row.bestLapMs === 'number' && row.bestLapMs > 0 && (best === null || row.bestLapMs < best)) best = row.bestLapMs;
      chartRows.update(items, (row) => row.code, (node, row, index) => {
        const [pos, code, gap, last] = node.children;
        setText(pos, Number.isInteger(row.row) ? row.row : index + 1);
        setText(code, row.code);
        // Caught while the field crosses the line, the chart can give a row a
        // zero or negative time behind the leader (REY -1199, LIM 0): no viewer
        // should read "-1.199" there, so such a row shows no gap for that update.
        const gapMs = typeof row.gapMs === 'number' && row.gapMs > 0 ? row.gapMs : null;
        setText(gap, index === 0 ? 'LEADER' : fmt.signedTime(gapMs));
        setText(last, fmt.lapTime(row.lastLapMs));
        // Purple when the lap just driven is the best of the chart.
        setClass(node, 'fastest', best !== null && row.lastLapMs === best);
      });
    },
    tick(now) {
      // A long field turns its pages between updates too.
      if (mode === 'feed' && model && model.cars.length > limit) {
        const before = pager.page;
        pager.slice(model.cars, now);
        if (pager.page !== before) fillFeed(now);
      }
    },
  };
}

// Each car's place on the grid, kept from the snapshots before the start of
// this race (a page opened after the start has none, and shows no places
// gained or lost rather than made-up ones).
export class GridMemory {
  constructor() {
    this.grid = null;
  }

  static beforeStart(model) {
    const session = model.session;
    return model.phase === 'beforeSession' || model.phase === 'countdown' || typeof session.greenLightMs !== 'number';
  }

  places(model) {
    if (GridMemory.beforeStart(model)) {
      this.grid = new Map(model.cars.map((car) => [car.id, car.place]));
      return null;
    }
    return this.grid;
  }
}
