// The race's cards and full-screen captions: every caption with its title and
// paging, fastest lap, the focus car's pit stop, the three-lap comparison and
// the winner.

import { el, fields, setText, setClass, setData, show, replay } from './dom.js';
import * as fmt from './format.js';
import { LiveClock, Popup, racePage, holdMs } from './live.js';
import { fieldOf } from './field.js';
import { sceneLeads } from './scene.js';

const CAPTION_TITLES = {
  standings: 'RUNNING ORDER',
  finish: 'FINAL CLASSIFICATION',
  qualifying: 'QUALIFYING TIMES',
  lastLap: 'LAST LAP TIMES',
  fastest: 'FASTEST LAPS',
  speedTrap: 'SPEED TRAP',
  pit: 'PIT STOPS',
};
const SPEED_TRAP_LINES = { finish: 'FINISH LINE', sector1: 'SECTOR 1', sector2: 'SECTOR 2' };

function captionTitle(caption) {
  const title = CAPTION_TITLES[caption.kind];
  if (title) return title;
  return (caption.title || '').trim().toUpperCase();
}

function captionSubtitle(caption) {
  if (caption.kind === 'speedTrap') return SPEED_TRAP_LINES[caption.speedTrapLine] || '';
  if (caption.kind === 'qualifying') return '';
  const laps = caption.leaderLaps;
  if (!Number.isInteger(laps) || laps <= 0) return '';
  return caption.kind === 'finish' ? `${laps} LAPS` : `AFTER LAP ${laps}`;
}

function captionValue(caption, row, model) {
  switch (caption.kind) {
    case 'standings':
    case 'finish':
      if (Number.isInteger(row.gapMs)) return row.gapMs === 0 ? (caption.kind === 'finish' ? 'WINNER' : 'LEADER') : fmt.signedTime(row.gapMs);
      return fmt.captionValue(row.value);
    case 'qualifying':
    case 'lastLap':
    case 'fastest':
      return typeof row.lapTimeMs === 'number' ? fmt.lapTime(row.lapTimeMs) : '';
    case 'speedTrap':
      return typeof row.speedKmh === 'number' ? `${fmt.speed(row.speedKmh)} km/h` : fmt.captionValue(row.value);
    case 'pit':
      if (/PITs$/.test(row.value || '')) return Number.isInteger(row.pitStops) && row.pitStops === 1 ? '1 STOP' : `${row.pitStops} STOPS`;
      if ((row.value || '').trim() === 'DNQ' && model) {
        const car = model.cars.find((entry) => entry.short === row.driver);
        if (car && car.status === 'disqualified') return 'DISQUALIFIED';
      }
      return fmt.captionValue(row.value);
    default:
      return fmt.captionValue(row.value);
  }
}

const CAPTION_LAYOUTS = ['side', 'lower'];

// The number of cars a caption pages through: the field feed's field, else
// the most cars any page of this session has shown.
class FieldSize {
  constructor() {
    this.most = 0;
  }

  // The pages of the caption on air: the feed says how many; else the cars.
  pages(state) {
    const field = state && state.field;
    const onAir = field && field.onAir && field.onAir.caption;
    return onAir && Number.isInteger(onAir.pages) && onAir.pages > 0 ? onAir.pages : null;
  }

  update(state, caption) {
    const field = state && state.field;
    if (field && Array.isArray(field.cars) && field.cars.length > 0) return field.cars.length;
    const race = racePage(state);
    if (race && race.lapChart && Number.isInteger(race.lapChart.count)) this.most = Math.max(this.most, race.lapChart.count);
    if (caption && Array.isArray(caption.rows)) for (const row of caption.rows) if (Number.isInteger(row.position)) this.most = Math.max(this.most, row.position);
    return this.most;
  }
}

export function captions(root, options) {
  const layout = CAPTION_LAYOUTS.includes(options.layout) ? options.layout : 'side';
  root.dataset.layout = layout;
  const panel = el('div', 'panel caption');
  root.appendChild(panel);
  const head = el('div', 'caption-head');
  const h = fields(head, 'title|subtitle');
  const list = el('div', 'caption-rows');
  const foot = el('div', 'caption-foot');
  const page = el('span', 'page');
  foot.appendChild(page);
  panel.append(head, list, foot);
  const size = new FieldSize();
  let shownKey = null;

  return {
    update(state) {
      const race = racePage(state);
      const caption = race && race.caption;
      const cars = size.update(state, caption);
      const rows = caption && Array.isArray(caption.rows) ? caption.rows : [];
      // The last page has no rows: the caption is over.
      const on = rows.length > 0;
      show(root, on);
      if (!on) {
        shownKey = null;
        return;
      }
      const key = `${caption.kind}|${caption.title}|${rows[0].position}`;
      setData(panel, 'kind', caption.kind);
      setText(h.title, captionTitle(caption));
      setText(h.subtitle, captionSubtitle(caption));
      const pageNumber = Number.isInteger(caption.page) ? caption.page : Math.ceil((rows[0].position || 1) / 8);
      const paging = fmt.paging(pageNumber, size.pages(state) || (cars > 0 ? Math.ceil(cars / 8) : null));
      setText(page, paging ? `PAGE ${paging}` : '');
      if (key === shownKey) {
        fillCaptionRows(list, caption, rows, layout, fieldOf(state));
        return;
      }
      // A new page: the rows are built afresh and the list turns over.
      if (shownKey !== null) replay(list, 'turn');
      shownKey = key;
      list.replaceChildren();
      fillCaptionRows(list, caption, rows, layout, fieldOf(state));
    },
  };
}

function fillCaptionRows(list, caption, rows, layout, model) {
  while (list.children.length > rows.length) list.lastChild.remove();
  rows.forEach((row, index) => {
    let node = list.children[index];
    if (!node) {
      node = el('div', 'caption-row');
      fields(node, 'pos|driver|vehicle|pits|value');
      node.style.setProperty('--i', String(index));
      list.appendChild(node);
    }
    const [pos, driver, vehicle, pits, value] = node.children;
    setText(pos, row.position);
    setText(driver, row.driver);
    setText(vehicle, layout !== 'side' && row.vehicle && row.vehicle !== '0' ? row.vehicle : '');
    const stops = Number.isInteger(row.pitStops) && caption.kind !== 'speedTrap' && caption.kind !== 'pit' && row.pitStops > 0;
    setText(pits, stops ? `${row.pitStops} ${row.pitStops === 1 ? 'STOP' : 'STOPS'}` : '');
    setText(value, captionValue(caption, row, model) || fmt.DASH);
    setClass(node, 'off-lap', row.letter === 'S' && (caption.kind === 'standings' || caption.kind === 'finish'));
  });
}

export function fastest(root, options) {
  const card = el('div', 'panel card fastest');
  root.appendChild(card);
  const f = fields(card, 'label|driver|time|team|lap');
  setText(f.label, 'FASTEST LAP');
  // Under a scene the server says how long it is up.
  const popup = new Popup(holdMs(options, 8));
  let led = false;

  return {
    update(state) {
      const race = racePage(state);
      const lap = race && race.fastestLap;
      const key = lap && lap.driver ? `${lap.driver}|${lap.timeMs}` : null;
      const timed = popup.update(key);
      led = sceneLeads(state);
      const on = led ? Boolean(key) : timed;
      if (key) {
        setText(f.driver, lap.driver);
        setText(f.team, lap.team || '');
        setText(f.time, fmt.lapTime(lap.timeMs));
        // The feed knows on which lap it was set; the page gives a lap count.
        const model = fieldOf(state);
        const car = model && model.fastest && model.fastest.short === lap.driver ? model.fastest : null;
        const setOn = car && car.bestLapOn ? car.bestLapOn : lap.laps;
        setText(f.lap, Number.isInteger(setOn) && setOn > 0 ? `LAP ${setOn}` : '');
      }
      show(root, on);
    },
    tick(now) {
      if (!led && root.classList.contains('on') && !popup.visible(now)) show(root, false);
    },
  };
}

const PIT_PHASES = { 1: 'PIT LANE', 2: 'IN THE BOX', 3: 'PIT EXIT' };

export function pit(root) {
  const card = el('div', 'panel card pit');
  root.appendChild(card);
  const f = fields(card, 'label|driver|phase|time');
  setText(f.label, 'PIT STOP');
  const clock = new LiveClock(1000);
  let phase = 0;

  return {
    update(state) {
      const race = racePage(state);
      const stop = race && race.pit;
      phase = stop && Number.isInteger(stop.phase) ? stop.phase : 0;
      const on = phase >= 1 && phase <= 3;
      show(root, on);
      if (!on) return;
      setText(f.driver, race.focus ? race.focus.driver : '');
      setText(f.phase, PIT_PHASES[phase]);
      setData(card, 'phase', phase);
      clock.set(stop.standingMs || 0, phase === 2);
    },
    tick(now) {
      if (!phase) return;
      const ms = clock.now(now);
      setText(f.time, phase === 1 && !ms ? '' : `${fmt.seconds1(ms || 0)} s`);
    },
  };
}

export function comparison(root) {
  const panel = el('div', 'panel comparison');
  root.appendChild(panel);
  const head = el('div', 'comparison-head');
  head.append(el('span', 'title', 'LAST 3 LAPS'), el('span', 'lap', 'LAP -3'), el('span', 'lap', 'LAP -2'), el('span', 'lap', 'LAST'));
  const front = el('div', 'comparison-row front');
  const back = el('div', 'comparison-row back');
  const diff = el('div', 'comparison-row diff');
  for (const row of [front, back, diff]) fields(row, 'driver|a|b|c');
  setText(diff.firstChild, 'GAP');
  panel.append(head, front, back, diff);

  return {
    update(state) {
      const race = racePage(state);
      const cmp = race && race.lapComparison;
      const laps = cmp && cmp.back && Array.isArray(cmp.back.lapsMs) ? cmp.back.lapsMs : null;
      const diffs = cmp && Array.isArray(cmp.differencesMs) ? cmp.differencesMs : null;
      const on = Boolean(laps && diffs && laps.length === 3 && diffs.length === 3);
      show(root, on);
      if (!on) return;
      setText(front.firstChild, cmp.front ? cmp.front.driver : '');
      setText(back.firstChild, cmp.back.driver);
      for (let i = 0; i < 3; i += 1) {
        const frontLap = typeof laps[i] === 'number' && typeof diffs[i] === 'number' ? laps[i] - diffs[i] : null;
        setText(front.children[i + 1], fmt.lapTime(frontLap));
        setText(back.children[i + 1], fmt.lapTime(laps[i]));
        const cell = diff.children[i + 1];
        setText(cell, fmt.signedTime(diffs[i]));
        // Positive: the car further back was slower on that lap.
        setData(cell, 'sign', typeof diffs[i] !== 'number' ? '' : diffs[i] > 0 ? 'slower' : 'faster');
      }
    },
  };
}

export function winner(root) {
  const card = el('div', 'panel card winner');
  root.appendChild(card);
  const f = fields(card, 'label|driver|team|stats', 'div');
  setText(f.label, 'WINNER');
  const s = fields(f.stats, 'time|distance|speed');

  return {
    update(state) {
      const race = racePage(state);
      const win = race && race.winner;
      show(root, Boolean(win));
      if (!win) return;
      setText(f.driver, win.driver);
      setText(f.team, win.team || '');
      setText(s.time, fmt.lapTime(win.raceTimeMs));
      setText(s.distance, typeof win.distanceKm === 'number' ? `${win.distanceKm.toFixed(3)} km` : '');
      setText(s.speed, typeof win.averageSpeedKmh === 'number' ? `${win.averageSpeedKmh.toFixed(1)} km/h` : '');
    },
  };
}
