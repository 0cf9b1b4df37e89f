// The race graphics: the focus car's battle box, start lights, the lap chart
// as a timing tower. Each takes its section element and the page's options
// and returns { update(state), tick(now)? }.

import { el, fields, setText, setClass, setData, show, KeyedRows } from './dom.js';
import * as fmt from './format.js';
import { LiveClock, racePage } from './live.js';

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
  setData(view.row, 'trend', closing ? 'closing' : 'opening');
  setText(view.trend, closing ? 'CLOSING' : 'OPENING');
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
  let shown = false;

  return {
    update(state) {
      const race = racePage(state);
      shown = Boolean(race && race.focus && race.focus.driver);
      show(root, shown);
      if (!shown) return;
      const focus = race.focus;
      setText(f.place, Number.isInteger(focus.place) ? focus.place : '');
      setText(driver, focus.driver);
      setText(team, focus.team || '');
      setText(f.progress, fmt.progress(race));
      const running = typeof focus.lapClockMs === 'number' && focus.lapClockMs > 0;
      clock.set(focus.lapClockMs, running);
      setText(t.sector, fmt.sectorName(focus.sector));
      const split = focus.split && focus.split.ms ? fmt.signedPair(focus.split) : '';
      setText(t.split, split);
      setData(t.split, 'sign', focus.split ? focus.split.sign : '');
      fillRival(ahead, race.ahead, 'ahead');
      fillRival(behind, race.behind, 'behind');
    },
    tick(now) {
      if (!shown) return;
      const ms = clock.now(now);
      setText(t.clock, ms ? fmt.clockTenths(ms) : '');
    },
  };
}

export function lights(root) {
  const gantry = el('div', 'panel lights');
  root.appendChild(gantry);
  let count = 0;
  let sawOn = false;
  let outUntil = 0;

  return {
    update(state) {
      const race = racePage(state);
      const lightsState = race && race.lights;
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
      show(root, !out || (outUntil && performance.now() < outUntil));
    },
    tick(now) {
      if (outUntil && now >= outUntil) {
        show(root, false);
        outUntil = 0;
        sawOn = false;
      }
    },
  };
}

export function tower(root, options) {
  const panel = el('div', 'panel tower');
  root.appendChild(panel);
  const head = el('div', 'tower-head');
  const h = fields(head, 'title|lap');
  setText(h.title, 'RACE');
  const list = el('div', 'rows');
  panel.append(head, list);
  const rows = new KeyedRows(list, () => {
    const row = el('div');
    fields(row, 'pos|code|gap|last');
    return row;
  });
  const limit = options.rows || 20;

  return {
    update(state) {
      const race = racePage(state);
      const chart = race && race.lapChart;
      const items = chart && Array.isArray(chart.rows) ? chart.rows.slice(0, limit) : [];
      show(root, items.length > 0);
      setText(h.lap, fmt.progress(race));
      let best = null;
      for (const row of items) if (typeof row.bestLapMs === 'number' && row.bestLapMs > 0 && (best === null || row.bestLapMs < best)) best = row.bestLapMs;
      rows.update(items, (row) => row.code, (node, row, index) => {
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
  };
}
