// The graphics the field feed makes possible: the flag and session banner,
// the lap counter and session clock, the starting grid, the classification,
// the driver lower third and the race progress strip. Where the display
// pages say enough (the flag outside races, the lap of the race, the focus
// car), they work without the feed too.

import { el, fields, setText, setClass, setData, show, KeyedRows } from './dom.js';
import * as fmt from './format.js';
import { Popup, racePage } from './live.js';
import { fieldOf } from './field.js';
import { teams } from './teams.js';
import { Pager, GridMemory, feedProgress } from './race.js';
import { sceneLeads } from './scene.js';

const SESSION_NAMES = {
  testDay: 'TEST DAY', practice1: 'PRACTICE 1', practice2: 'PRACTICE 2', practice3: 'PRACTICE 3',
  practice4: 'PRACTICE 4', qualifying: 'QUALIFYING', warmUp: 'WARM-UP', race: 'RACE',
};
const SECTOR_NAMES = ['SECTOR 1', 'SECTOR 2', 'SECTOR 3'];

export function sessionName(model) {
  return (model && SESSION_NAMES[model.session.typeName]) || '';
}

function scoreOf(state, kind) {
  const score = state && state.score;
  return score && score.kind === kind ? score : null;
}

// ---- Flag and session banner ----

// What the banner says now: { kind, text, detail } or null.
export function flagState(state) {
  const model = fieldOf(state);
  if (model) {
    const session = model.session;
    if (model.phase === 'sessionOver') {
      return { kind: 'over', text: `${sessionName(model) || 'SESSION'} OVER`, detail: session.track || '' };
    }
    if (model.isRace && typeof session.winnerFinishMs === 'number') {
      const winner = model.cars.find((car) => car.status === 'finished' && car.place === 1) || model.cars[0];
      return { kind: 'chequered', text: 'CHEQUERED FLAG', detail: winner ? `${winner.driver} WINS` : '' };
    }
    if (model.phase === 'fullCourseYellow') return { kind: 'yellow', text: 'FULL COURSE YELLOW', detail: '' };
    const sectors = model.yellows.map((on, i) => (on ? SECTOR_NAMES[i] : null)).filter(Boolean);
    if (sectors.length > 0) return { kind: 'yellow', text: 'YELLOW FLAG', detail: sectors.join(' \u00B7 ') };
    return null;
  }
  // Without the feed: the focus page's flag outside races.
  const page = scoreOf(state, 'focus');
  if (page && page.flag === 'S') return { kind: 'yellow', text: 'FULL COURSE YELLOW', detail: '' };
  if (page && page.flag === 'Y') return { kind: 'yellow', text: 'YELLOW FLAG', detail: 'AHEAD' };
  return null;
}

export function flag(root) {
  const banner = el('div', 'panel banner');
  root.appendChild(banner);
  const mark = el('span', 'mark');
  const f = fields(banner, 'text|detail');
  banner.prepend(mark);

  return {
    update(state) {
      const now = flagState(state);
      show(root, Boolean(now));
      if (!now) return;
      setData(banner, 'kind', now.kind);
      setText(f.text, now.text);
      setText(f.detail, now.detail);
    },
  };
}

// ---- Lap counter and session clock ----

// The clock's value: the lap of the race, or the time left, stopped at the
// flag and when the session is over.
export function clockState(state, now, at) {
  const model = fieldOf(state);
  if (model) {
    const session = model.session;
    const name = sessionName(model);
    const over = model.phase === 'sessionOver';
    if (model.isRace && Number.isInteger(session.raceLaps) && session.raceLaps > 0) {
      const text = over ? 'FINISH' : feedProgress(model);
      return { label: name, text: text || '', running: false };
    }
    if (typeof session.endTimeMs === 'number' && typeof session.timeMs === 'number') {
      const running = !over && (model.phase === 'green' || model.phase === 'fullCourseYellow');
      const elapsed = running ? Math.min(1500, Math.max(0, now - at)) : 0;
      const left = Math.max(0, session.endTimeMs - session.timeMs - elapsed);
      return { label: name, text: over ? 'FINISH' : clockText(left), running: running && left > 0 };
    }
    return { label: name, text: '', running: false };
  }
  const race = racePage(state);
  if (race) return { label: 'RACE', text: fmt.progress(race), running: false };
  const page = scoreOf(state, 'focus') || scoreOf(state, 'tower');
  if (page) return { label: 'TIME LEFT', text: fmt.sessionClock(page.timeLeft), running: false };
  return null;
}

function clockText(ms) {
  const seconds = Math.ceil(ms / 1000);
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor(seconds / 60) % 60;
  const pad = (n) => String(n).padStart(2, '0');
  return hours > 0 ? `${hours}:${pad(minutes)}:${pad(seconds % 60)}` : `${pad(minutes)}:${pad(seconds % 60)}`;
}

export function clock(root) {
  const box = el('div', 'panel lap-clock');
  root.appendChild(box);
  const f = fields(box, 'label|value');
  let state = null;
  let at = 0;
  let running = false;

  const draw = (now) => {
    const value = clockState(state, now, at);
    show(root, Boolean(value && value.text));
    if (!value) return false;
    setText(f.label, value.label);
    setText(f.value, value.text);
    setData(box, 'state', value.text === 'FINISH' ? 'finish' : '');
    return value.running;
  };

  return {
    update(next) {
      state = next;
      at = performance.now();
      running = draw(at);
    },
    tick(now) {
      if (running) running = draw(now);
    },
  };
}

// ---- Starting grid ----

export function grid(root, options) {
  const panel = el('div', 'panel grid');
  root.appendChild(panel);
  const head = el('div', 'grid-head');
  const h = fields(head, 'title|page');
  setText(h.title, 'STARTING GRID');
  const list = el('div', 'grid-slots');
  panel.append(head, list);
  const pager = new Pager(options.rows || 20, 8);
  let model = null;

  const fill = (now) => {
    const page = pager.slice(model.cars, now);
    setText(h.page, page.text);
    while (list.children.length > page.rows.length) list.lastChild.remove();
    page.rows.forEach((car, index) => {
      let node = list.children[index];
      if (!node) {
        node = el('div', 'grid-slot');
        fields(node, 'pos|stripe|number|driver|team');
        list.appendChild(node);
      }
      const [pos, stripe, number, driver, team] = node.children;
      setText(pos, car.place);
      stripe.style.background = teams.colour(car.team);
      setText(number, car.number);
      setText(driver, car.driver || car.short);
      setText(team, car.team);
      // Two by two, the even places set back half a row.
      setClass(node, 'right', car.place % 2 === 0);
    });
  };

  return {
    update(state) {
      model = fieldOf(state);
      const on = Boolean(model && model.isRace && model.cars.length > 0 && GridMemory.beforeStart(model));
      show(root, on);
      if (on) fill(performance.now());
    },
    tick(now) {
      if (model && root.classList.contains('on') && model.cars.length > pager.size) {
        const before = pager.page;
        pager.slice(model.cars, now);
        if (pager.page !== before) fill(now);
      }
    },
  };
}

// ---- Classification ----

const FINAL_WORDS = { retired: 'RETIRED', disqualified: 'DISQUALIFIED' };

export function classificationValue(car, index, model) {
  if (FINAL_WORDS[car.status]) return FINAL_WORDS[car.status];
  if (car.status !== 'finished') return 'RUNNING';
  if (index === 0) {
    const session = model.session;
    if (typeof session.winnerFinishMs === 'number' && typeof session.greenLightMs === 'number') {
      return fmt.lapTime(session.winnerFinishMs - session.greenLightMs);
    }
    return 'WINNER';
  }
  if (car.lapsDown > 0) return fmt.lapsDown(car.lapsDown);
  return typeof car.gapMs === 'number' && car.gapMs > 0 ? fmt.signedTime(car.gapMs) : fmt.DASH;
}

// Once every car has taken the flag or is out, or the session is over.
export function raceClassified(model) {
  if (!model || !model.isRace || model.cars.length === 0) return false;
  if (typeof model.session.winnerFinishMs !== 'number') return false;
  if (model.phase === 'sessionOver') return true;
  return model.cars.every((car) => car.status !== 'running' && car.status !== 'other');
}

export function classification(root, options) {
  const panel = el('div', 'panel classification');
  root.appendChild(panel);
  const head = el('div', 'classification-head');
  const h = fields(head, 'title|detail|page');
  setText(h.title, 'CLASSIFICATION');
  const list = el('div', 'rows');
  const foot = el('div', 'classification-foot');
  const ft = fields(foot, 'label|driver|time');
  setText(ft.label, 'FASTEST LAP');
  panel.append(head, list, foot);
  const rows = new KeyedRows(list, () => {
    const row = el('div');
    fields(row, 'pos|stripe|number|driver|team|laps|value|gained|points');
    return row;
  });
  const pager = new Pager(options.rows || 20, 10);
  let model = null;

  const fill = (now) => {
    const page = pager.slice(model.cars, now);
    setText(h.page, page.text);
    // With a league: the places each car gained from the grid and its points.
    setClass(panel, 'with-points', model.cars.some((car) => car.points !== null));
    rows.update(page.rows, (car) => car.id, (node, car, index) => {
      const [pos, stripe, number, driver, team, laps, value, gained, points] = node.children;
      const up = car.placesGained;
      setText(gained, up === null ? '' : up > 0 ? `\u25B2${up}` : up < 0 ? `\u25BC${-up}` : '\u2013');
      setClass(gained, 'up', up !== null && up > 0);
      setClass(gained, 'down', up !== null && up < 0);
      setText(points, car.points === null ? '' : car.points > 0 ? `+${car.points}` : '');
      setText(pos, car.status === 'retired' || car.status === 'disqualified' ? fmt.DASH : car.place);
      stripe.style.background = teams.colour(car.team);
      setText(number, car.number);
      setText(driver, car.driver || car.short);
      setText(team, car.team);
      setText(laps, Number.isInteger(car.laps) ? `${car.laps} ${car.laps === 1 ? 'LAP' : 'LAPS'}` : '');
      setText(value, classificationValue(car, page.offset + index, model));
      setClass(node, 'out', car.status === 'retired' || car.status === 'disqualified');
      setClass(node, 'fastest-lap', Boolean(model.fastest && model.fastest.id === car.id));
    });
  };

  return {
    update(state) {
      model = fieldOf(state);
      const on = raceClassified(model);
      show(root, on);
      if (!on) return;
      setText(h.detail, [model.session.track, Number.isInteger(model.session.raceLaps) ? `${model.session.raceLaps} LAPS` : ''].filter(Boolean).join(' \u00B7 '));
      const fastest = model.fastest;
      setClass(foot, 'none', !fastest);
      if (fastest) {
        setText(ft.driver, fastest.driver || fastest.short);
        setText(ft.time, `${fmt.lapTime(fastest.bestLapMs)}${fastest.bestLapOn ? ` \u00B7 LAP ${fastest.bestLapOn}` : ''}`);
      }
      fill(performance.now());
    },
    tick(now) {
      if (model && root.classList.contains('on') && model.cars.length > pager.size) {
        const before = pager.page;
        pager.slice(model.cars, now);
        if (pager.page !== before) fill(now);
      }
    },
  };
}

// ---- Driver lower third ----

// The focus car as the lower third names it: from the feed, else the page.
export function lowerThirdCar(state) {
  const model = fieldOf(state);
  if (model && model.focus) {
    const car = model.focus;
    // Keyed by the name the pages print too: the feed coming or going does
    // not make a new focus car.
    return { key: car.short || car.driver, place: car.place, number: car.number, driver: car.driver || car.short, team: car.team,
      detail: model.isRace ? feedProgress(model) : sessionName(model) };
  }
  const page = racePage(state) || scoreOf(state, 'focus');
  if (page) {
    const focus = page.kind === 'race' ? page.focus : page;
    if (focus && focus.driver) {
      return { key: focus.driver, place: focus.place, number: '', driver: focus.driver, team: focus.team || '', detail: '' };
    }
  }
  return null;
}

export function lowerthird(root, options) {
  const card = el('div', 'panel lower-third');
  root.appendChild(card);
  const stripe = el('span', 'stripe');
  const place = el('span', 'place');
  const body = el('div', 'body');
  const f = fields(body, 'driver|team', 'div');
  const number = el('span', 'number');
  const logo = el('img', 'logo');
  logo.alt = '';
  card.append(stripe, place, body, number, logo);
  // Up for eight seconds when the focus changes; the broadcast package has
  // the battle box for the car already in focus when it opens.
  // Under a scene the server says how long it is up.
  const popup = new Popup(8000, document.body.classList.contains('broadcast'));
  let led = false;

  return {
    update(state) {
      const car = lowerThirdCar(state);
      const timed = popup.update(car ? car.key : null);
      led = sceneLeads(state);
      const on = led ? Boolean(car) : timed;
      if (car) {
        setText(place, Number.isInteger(car.place) ? car.place : '');
        setText(f.driver, car.driver);
        setText(f.team, [car.team, car.detail].filter(Boolean).join(' \u00B7 '));
        setText(number, car.number ? `#${car.number}` : '');
        setClass(number, 'none', !car.number);
        stripe.style.background = teams.colour(car.team);
        const src = teams.logo(car.team);
        if (src) {
          if (logo.getAttribute('src') !== src) logo.src = src;
        } else {
          logo.removeAttribute('src');
        }
        setClass(logo, 'none', !src);
      }
      show(root, on);
    },
    tick(now) {
      if (!led && root.classList.contains('on') && !popup.visible(now)) show(root, false);
    },
  };
}

// ---- Race progress strip ----

export function progress(root) {
  const strip = el('div', 'panel progress-strip');
  root.appendChild(strip);
  const head = el('div', 'progress-head');
  const h = fields(head, 'title|lap');
  setText(h.title, 'ON TRACK');
  const track = el('div', 'track');
  const line = el('span', 'line');
  const finish = el('span', 'finish');
  track.append(line, finish);
  strip.append(head, track);
  const dots = new Map();

  return {
    update(state) {
      const model = fieldOf(state);
      const length = model ? model.session.lapLengthM : null;
      const on = Boolean(model && model.isRace && model.cars.length > 0 && typeof length === 'number' && length > 0 &&
        !GridMemory.beforeStart(model) && !raceClassified(model));
      show(root, on);
      if (!on) return;
      setText(h.lap, feedProgress(model));
      const seen = new Set();
      const leader = model.cars[0];
      for (const car of model.cars) {
        if (car.status === 'retired' || car.status === 'disqualified' || typeof car.lapDistanceM !== 'number') continue;
        seen.add(car.id);
        let dot = dots.get(car.id);
        if (!dot) {
          dot = el('span', 'dot');
          dot.appendChild(el('span', 'tag'));
          track.appendChild(dot);
          dots.set(car.id, dot);
        }
        const fraction = Math.max(0, Math.min(1, car.lapDistanceM / length));
        const left = `${(fraction * 100).toFixed(2)}%`;
        if (dot.style.left !== left) dot.style.left = left;
        dot.style.setProperty('--team', teams.colour(car.team));
        const isLeader = car === leader;
        setClass(dot, 'leader', isLeader);
        setClass(dot, 'focus', car.focus);
        setClass(dot, 'pits', car.inPits);
        setText(dot.firstChild, isLeader ? `P1 ${car.code}` : car.focus ? `P${car.place} ${car.code}` : '');
      }
      for (const [id, dot] of dots) {
        if (!seen.has(id)) {
          dot.remove();
          dots.delete(id);
        }
      }
    },
  };
}
