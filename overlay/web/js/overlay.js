// The graphics' one script: opens /ws (reconnecting with back-off), keeps the
// latest state, applies the theme and renders every graphic named in the
// page's <body data-graphics="...">. No framework: each graphic keeps its own
// elements and only touches the text that changed, so CSS transitions run.
import * as fmt from './format.js';

const params = new URLSearchParams(location.search);
const options = {
  token: params.get('token') || '',
  theme: cleanTheme(params.get('theme') || ''),
  rows: positiveInt(params.get('rows')),
  scale: positiveNumber(params.get('scale')),
  // The race tower's time column: the gap to the leader, or "interval".
  towerColumn: params.get('tower') === 'interval' ? 'interval' : 'gap',
  // Seconds a fastest-lap card stays on after a new fastest lap; 0 keeps it on.
  hold: params.has('hold') ? Math.max(0, Number(params.get('hold')) || 0) : 10,
};

function positiveInt(text) {
  const value = Number.parseInt(text || '', 10);
  return Number.isFinite(value) && value > 0 ? Math.min(value, 60) : null;
}
function positiveNumber(text) {
  const value = Number.parseFloat(text || '');
  return Number.isFinite(value) && value > 0 ? Math.min(value, 4) : null;
}
// The same rule the server applies to a style name, so a URL cannot point the
// stylesheet link anywhere but a theme file.
function cleanTheme(text) {
  return String(text).toLowerCase().replace(/[^a-z0-9_-]/g, '');
}

// ---------------------------------------------------------------- DOM helpers

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}
function setText(node, text) {
  const value = text === null || text === undefined ? '' : String(text);
  if (node.textContent !== value) node.textContent = value;
}
function setAttr(node, name, value) {
  const text = value === null || value === undefined ? null : String(value);
  if (text === null) {
    if (node.hasAttribute(name)) node.removeAttribute(name);
  } else if (node.getAttribute(name) !== text) {
    node.setAttribute(name, text);
  }
}
function signClass(pair) {
  if (!pair || typeof pair.ms !== 'number') return 'none';
  return pair.sign === '-' ? 'faster' : 'slower';
}

// Shows or hides a graphic with its enter/leave transition: a hidden graphic
// is `hidden` (takes no room in a stacked region) once it has slid out.
function show(node, on) {
  const shown = node.dataset.shown === 'true';
  if (on === shown) return;
  clearTimeout(node._leaveTimer);
  if (on) {
    node.hidden = false;
    void node.offsetWidth;  // start the transition from the "out" state
    node.dataset.shown = 'true';
  } else {
    node.dataset.shown = 'false';
    const ms = transitionMs(node);
    node._leaveTimer = setTimeout(() => { if (node.dataset.shown === 'false') node.hidden = true; }, ms);
  }
}
function transitionMs(node) {
  const text = getComputedStyle(node).getPropertyValue('--leave-ms').trim();
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : 450;
}

// A list whose rows are keyed, so a row that moves animates from where it was
// (first/last/invert/play) and new rows fade in.
class KeyedList {
  constructor(parent, makeRow) {
    this.parent = parent;
    this.makeRow = makeRow;
    this.rows = new Map();
  }
  update(items, keyOf, fill) {
    const before = new Map();
    for (const [key, row] of this.rows) before.set(key, row.getBoundingClientRect().top);
    const seen = new Set();
    let index = 0;
    for (const item of items) {
      const key = keyOf(item, index);
      seen.add(key);
      let row = this.rows.get(key);
      if (!row) {
        row = this.makeRow();
        row.classList.add('entering');
        this.rows.set(key, row);
        setTimeout(() => row.classList.remove('entering'), 30);
      }
      fill(row, item, index);
      const at = this.parent.children[index];
      if (at !== row) this.parent.insertBefore(row, at || null);
      index += 1;
    }
    for (const [key, row] of this.rows) {
      if (!seen.has(key)) {
        row.remove();
        this.rows.delete(key);
      }
    }
    for (const [key, row] of this.rows) {
      if (!before.has(key)) continue;
      const delta = before.get(key) - row.getBoundingClientRect().top;
      if (Math.abs(delta) < 1) continue;
      row.style.transition = 'none';
      row.style.transform = `translateY(${delta}px)`;
      void row.offsetWidth;
      row.style.transition = '';
      row.style.transform = '';
    }
  }
}

// A clock that runs on between updates (the plug-in sends about two a
// second): shows the last value plus the time since it came, at most `cap` ms
// ahead, so it never runs away when updates stop.
class RunningClock {
  constructor(cap = 1500) { this.cap = cap; this.base = null; this.at = 0; this.running = false; }
  set(ms, running) {
    if (ms !== this.base || running !== this.running) {
      this.base = ms;
      this.at = performance.now();
      this.running = running;
    }
  }
  value() {
    if (typeof this.base !== 'number') return null;
    if (!this.running) return this.base;
    return this.base + Math.min(this.cap, performance.now() - this.at);
  }
}

// The short name's family part in three capitals ("M Quinn" -> "QUI"): how
// the race tower marks the focus car's row, which carries only a code.
function codeOf(shortName) {
  if (typeof shortName !== 'string') return '';
  const space = shortName.indexOf(' ');
  const rest = (space >= 0 ? shortName.slice(space + 1) : shortName).replace(/[^A-Za-z\u00C0-\u024F]/g, '');
  return rest.slice(0, 3).toUpperCase();
}

function raceOf(state) {
  return state && state.score && state.score.kind === 'race' ? state.score : null;
}

// ------------------------------------------------------------------ graphics

const graphics = {};

graphics.battle = {
  build(root) {
    const box = el('section', 'gfx battle');
    const head = el('div', 'battle-head');
    this.progress = el('span', 'progress');
    this.clock = el('span', 'lap-clock');
    this.split = el('span', 'split');
    head.append(this.progress, this.clock, this.split);
    const focus = el('div', 'battle-focus');
    this.place = el('span', 'place');
    const names = el('div', 'names');
    this.driver = el('span', 'driver');
    this.team = el('span', 'team');
    names.append(this.driver, this.team);
    focus.append(this.place, names);
    this.ahead = this.rival('ahead', 'Ahead');
    this.behind = this.rival('behind', 'Behind');
    box.append(head, focus, this.ahead.row, this.behind.row);
    root.append(box);
    this.box = box;
    this.lapClock = new RunningClock();
  },
  rival(cls, label) {
    const row = el('div', `rival ${cls}`);
    const tag = el('span', 'rival-label', label);
    const driver = el('span', 'driver');
    const gapText = el('span', 'gap');
    const trend = el('span', 'trend');
    row.append(tag, driver, gapText, trend);
    return { row, driver, gap: gapText, trend };
  },
  fillRival(part, rival, gaining) {
    part.row.hidden = !rival;
    if (!rival) return;
    setText(part.driver, rival.driver || '');
    setText(part.gap, fmt.distance(rival.gapMs));
    // How much nearer or further than one sector line ago.
    let change = '';
    if (typeof rival.gapMs === 'number' && typeof rival.previousGapMs === 'number' && rival.previousGapMs !== 0) {
      change = fmt.gap(Math.abs(rival.gapMs) - Math.abs(rival.previousGapMs));
    }
    setText(part.trend, change);
    setAttr(part.row, 'data-trend', gaining ? 'gaining' : 'losing');
  },
  update(state) {
    const race = raceOf(state);
    const on = !!(race && race.focus && race.focus.driver);
    show(this.box, on);
    if (!race || !race.focus) return;
    const f = race.focus;
    setText(this.progress, fmt.progressText(race.progress));
    setText(this.place, f.place > 0 ? f.place : '');
    setText(this.driver, f.driver);
    setText(this.team, f.team);
    const clockOn = typeof f.lapClockMs === 'number' && f.lapClockMs > 0 && f.lapClockMs < 400000;
    this.lapClock.set(clockOn ? f.lapClockMs : null, clockOn);
    setText(this.split, f.split && typeof f.split.ms === 'number' && (f.split.ms !== 0 || f.split.sign === '-')
      ? `S${f.sector === 0 ? 3 : f.sector} ${fmt.signed(f.split)}` : '');
    setAttr(this.split, 'data-sign', signClass(f.split));
    // From the focus car's side: ahead "+" the gap shrank or stayed (gaining);
    // behind "+" the car behind closed in (losing).
    this.fillRival(this.ahead, race.ahead, race.ahead && race.ahead.trend === '+');
    this.fillRival(this.behind, race.behind, race.behind && race.behind.trend !== '+');
    this.tick();
  },
  tick() {
    setText(this.clock, fmt.clock(this.lapClock.value()));
  },
};

graphics.lights = {
  build(root) {
    this.box = el('section', 'gfx lights');
    this.bank = el('div', 'lamps');
    this.box.append(this.bank);
    root.append(this.box);
    this.count = 0;
    this.wasOut = true;
  },
  update(state) {
    const race = raceOf(state);
    const lights = race && race.lights;
    if (!lights || !(lights.red > 0)) { show(this.box, false); return; }
    const red = Math.min(lights.red, 10);
    if (red !== this.count) {
      this.bank.replaceChildren();
      for (let i = 0; i < red; i += 1) {
        const column = el('div', 'lamp-column');
        column.append(el('span', 'lamp'), el('span', 'lamp'));
        this.bank.append(column);
      }
      this.count = red;
    }
    const lit = lights.out ? 0 : Math.max(0, Math.min(lights.frame, red));
    [...this.bank.children].forEach((column, i) => column.classList.toggle('lit', i < lit));
    this.box.classList.toggle('out', !!lights.out);
    if (!lights.out && lights.frame > 0) {
      clearTimeout(this.offTimer);
      this.wasOut = false;
      show(this.box, true);
    } else if (lights.out && !this.wasOut) {
      // Lights out: the dark lamps stay a moment, then the panel leaves.
      this.wasOut = true;
      clearTimeout(this.offTimer);
      this.offTimer = setTimeout(() => show(this.box, false), 2500);
    } else if (lights.out && this.box.dataset.shown !== 'true') {
      show(this.box, false);
    } else if (!lights.out && lights.frame <= 0) {
      show(this.box, false);
    }
  },
};

graphics.tower = {
  build(root) {
    this.box = el('section', 'gfx tower');
    const head = el('div', 'tower-head');
    this.lap = el('span', 'lap');
    this.progress = el('span', 'progress');
    head.append(this.lap, this.progress);
    this.body = el('ol', 'tower-rows');
    this.box.append(head, this.body);
    root.append(this.box);
    this.list = new KeyedList(this.body, () => {
      const row = el('li', 'tower-row');
      row.append(el('span', 'pos'), el('span', 'code'), el('span', 'time'));
      return row;
    });
  },
  update(state) {
    const race = raceOf(state);
    const chart = race && race.lapChart;
    const on = !!(chart && chart.rows && chart.rows.length > 0);
    show(this.box, on);
    if (!on) return;
    setText(this.lap, fmt.progressText(race.progress));
    setText(this.progress, race.progress && typeof race.progress.timeLeft === 'string' ? '' : 'Lap chart');
    const rows = chart.rows.slice(0, options.rows || 12);
    let best = null;
    for (const row of chart.rows) {
      if (typeof row.bestLapMs === 'number' && row.bestLapMs > 0 && (best === null || row.bestLapMs < best)) best = row.bestLapMs;
    }
    const focusCode = race.focus ? codeOf(race.focus.driver) : '';
    // Two drivers can share a code (MAR, MAR): the n-th of a code is its own row.
    const seen = new Map();
    const keys = rows.map((row) => {
      const n = (seen.get(row.code) || 0) + 1;
      seen.set(row.code, n);
      return `${row.code}#${n}`;
    });
    this.list.update(rows, (row, index) => keys[index], (node, row, index) => {
      const [pos, code, time] = node.children;
      setText(pos, index + 1);
      setText(code, row.code);
      // While the field crosses the line the chart can carry a zero or negative
      // time behind the leader for a row; no viewer should read "-1.199" there.
      const value = options.towerColumn === 'interval' ? row.intervalMs : row.gapMs;
      setText(time, index === 0 ? 'Leader' : (typeof value === 'number' && value > 0 ? fmt.gap(value) : ''));
      node.classList.toggle('fastest', best !== null && row.bestLapMs === best);
      node.classList.toggle('focus', focusCode !== '' && row.code === focusCode);
    });
  },
};

const CAPTION_TITLES = {
  standings: 'Running Order',
  finish: 'Classification',
  qualifying: 'Qualifying Times',
  lastLap: 'Last Laps',
  fastest: 'Fastest Laps',
  pit: 'Pit Stops',
};
const TRAP_LINES = { finish: 'Finish Line', sector1: 'Sector 1', sector2: 'Sector 2' };

function captionTitle(caption) {
  if (caption.kind === 'speedTrap') return `Speed Trap \u2013 ${TRAP_LINES[caption.speedTrapLine] || 'Finish Line'}`;
  if (CAPTION_TITLES[caption.kind]) return CAPTION_TITLES[caption.kind];
  return (caption.title || '').trim();
}

graphics.captions = {
  build(root) {
    this.box = el('section', 'gfx captions');
    const head = el('div', 'caption-head');
    this.title = el('h1', 'caption-title');
    this.sub = el('span', 'caption-sub');
    head.append(this.title, this.sub);
    this.pages = el('div', 'caption-pages');
    this.box.append(head, this.pages);
    root.append(this.box);
    this.pageKey = null;
    this.current = null;
  },
  update(state) {
    const race = raceOf(state);
    const caption = race && race.caption;
    const on = !!(caption && caption.rows && caption.rows.length > 0);
    show(this.box, on);
    if (!on) { this.pageKey = null; return; }
    setText(this.title, captionTitle(caption));
    const lap = caption.leaderLaps > 0 ? `Lap ${caption.leaderLaps}` : '';
    const page = caption.page ? `Page ${caption.page}` : '';
    setText(this.sub, [lap, page].filter(Boolean).join(' \u00b7 '));
    setAttr(this.box, 'data-kind', caption.kind);
    const key = `${caption.kind}|${caption.title}|${caption.rows[0].position}`;
    if (key !== this.pageKey) this.turn(key, caption);
    else this.fill(this.current, caption);
  },
  // A new page slides in over the old one, which turns away.
  turn(key, caption) {
    const page = el('ol', 'caption-page');
    page.dataset.page = String(caption.page || '');
    this.fill(page, caption);
    const old = this.current;
    if (old) {
      old.classList.add('leaving');
      setTimeout(() => old.remove(), 700);
    }
    page.classList.add('arriving');
    this.pages.append(page);
    void page.offsetWidth;
    page.classList.remove('arriving');
    this.current = page;
    this.pageKey = key;
  },
  fill(page, caption) {
    const rows = caption.rows;
    while (page.children.length > rows.length) page.lastChild.remove();
    rows.forEach((row, i) => {
      let node = page.children[i];
      if (!node) {
        node = el('li', 'caption-row');
        node.style.setProperty('--i', String(i));
        node.append(el('span', 'pos'), el('span', 'driver'), el('span', 'vehicle'), el('span', 'stops'), el('span', 'value'));
        page.append(node);
      }
      const [pos, driver, vehicle, stops, value] = node.children;
      setText(pos, row.position);
      setText(driver, row.driver);
      setText(vehicle, caption.kind === 'speedTrap' || row.vehicle === '0' ? '' : row.vehicle);
      setText(stops, caption.kind === 'pit' || caption.kind === 'speedTrap' || !(row.pitStops > 0)
        ? '' : `${row.pitStops} ${row.pitStops === 1 ? 'stop' : 'stops'}`);
      setText(value, fmt.captionValue(caption.kind, row));
      node.classList.toggle('off-lap', row.letter === 'S' && (caption.kind === 'standings' || caption.kind === 'finish'));
    });
  },
};

graphics.fastest = {
  build(root) {
    this.box = el('section', 'gfx card fastest');
    this.box.append(el('div', 'card-title', 'Fastest Lap'));
    const body = el('div', 'card-body');
    this.driver = el('div', 'driver');
    this.team = el('div', 'team');
    this.time = el('div', 'time');
    this.lap = el('div', 'lap');
    body.append(this.driver, this.team, this.time, this.lap);
    this.box.append(body);
    root.append(this.box);
    this.key = null;
  },
  update(state) {
    const race = raceOf(state);
    const lap = race && race.fastestLap;
    if (!lap) { this.key = null; show(this.box, false); return; }
    setText(this.driver, lap.driver);
    setText(this.team, lap.team);
    setText(this.time, fmt.lapTime(lap.timeMs));
    setText(this.lap, lap.laps > 0 ? `Lap ${lap.laps}` : '');
    const key = `${lap.driver}|${lap.timeMs}`;
    if (key !== this.key) {
      // A new fastest lap: on air for a while, then away (or for good with ?hold=0).
      this.key = key;
      show(this.box, true);
      clearTimeout(this.timer);
      if (options.hold > 0) this.timer = setTimeout(() => show(this.box, false), options.hold * 1000);
    }
  },
};

const PIT_PHASES = { 1: 'Pit lane', 2: 'Stopped', 3: 'Leaving' };

graphics.pit = {
  build(root) {
    this.box = el('section', 'gfx card pit');
    this.box.append(el('div', 'card-title', 'Pit Stop'));
    const body = el('div', 'card-body');
    this.driver = el('div', 'driver');
    this.phase = el('div', 'phase');
    this.timer = el('div', 'timer');
    body.append(this.driver, this.phase, this.timer);
    this.box.append(body);
    root.append(this.box);
    this.standing = new RunningClock(1200);
  },
  update(state) {
    const race = raceOf(state);
    const pit = race && race.pit;
    const on = !!(pit && pit.phase >= 1 && pit.phase <= 3);
    show(this.box, on);
    if (!on) return;
    setText(this.driver, race.focus ? race.focus.driver : '');
    setText(this.phase, PIT_PHASES[pit.phase]);
    setAttr(this.box, 'data-phase', pit.phase);
    this.standing.set(pit.phase === 1 ? null : pit.standingMs, pit.phase === 2);
    this.tick();
  },
  tick() {
    const value = this.standing.value();
    setText(this.timer, value === null ? '' : `${fmt.seconds(value)} s`);
  },
};

graphics.comparison = {
  build(root) {
    this.box = el('section', 'gfx card comparison');
    this.box.append(el('div', 'card-title', 'Last Three Laps'));
    const table = el('div', 'compare-table');
    const head = el('div', 'compare-row compare-head');
    this.backName = el('span', 'back');
    this.frontName = el('span', 'front');
    head.append(el('span', 'lap'), this.backName, this.frontName, el('span', 'diff', 'Diff'));
    table.append(head);
    this.rows = [];
    for (let i = 0; i < 3; i += 1) {
      const row = el('div', 'compare-row');
      const parts = [el('span', 'lap'), el('span', 'back'), el('span', 'front'), el('span', 'diff')];
      row.append(...parts);
      table.append(row);
      this.rows.push(parts);
    }
    this.box.append(table);
    root.append(this.box);
  },
  update(state) {
    const race = raceOf(state);
    const cmp = race && race.lapComparison;
    const on = !!(cmp && cmp.back && Array.isArray(cmp.back.lapsMs) && Array.isArray(cmp.differencesMs));
    show(this.box, on);
    if (!on) return;
    setText(this.backName, cmp.back.driver);
    setText(this.frontName, cmp.front ? cmp.front.driver : '');
    // The back car's own completed laps end on the leader's lap or one before;
    // the rows are labelled oldest first, newest last.
    this.rows.forEach((parts, i) => {
      const [lap, back, front, diff] = parts;
      const own = cmp.back.lapsMs[i];
      const difference = cmp.differencesMs[i];
      setText(lap, i === 2 ? 'Last' : `Lap \u2212${2 - i}`);
      setText(back, fmt.lapTime(own));
      setText(front, typeof own === 'number' && typeof difference === 'number' ? fmt.lapTime(own - difference) : '');
      setText(diff, fmt.gap(difference));
      setAttr(diff, 'data-sign', typeof difference === 'number' ? (difference > 0 ? 'slower' : 'faster') : 'none');
    });
  },
};

graphics.winner = {
  build(root) {
    this.box = el('section', 'gfx card winner');
    this.box.append(el('div', 'card-title', 'Winner'));
    const body = el('div', 'card-body');
    this.driver = el('div', 'driver');
    this.team = el('div', 'team');
    const facts = el('div', 'facts');
    this.time = el('span', 'race-time');
    this.distance = el('span', 'distance');
    this.speed = el('span', 'average');
    facts.append(this.time, this.distance, this.speed);
    body.append(this.driver, this.team, facts);
    this.box.append(body);
    root.append(this.box);
  },
  update(state) {
    const race = raceOf(state);
    const w = race && race.winner;
    show(this.box, !!w);
    if (!w) return;
    setText(this.driver, w.driver);
    setText(this.team, w.team);
    setText(this.time, fmt.lapTime(w.raceTimeMs));
    setText(this.distance, fmt.kilometres(w.distanceKm));
    setText(this.speed, fmt.speed(w.averageSpeedKmh));
  },
};

graphics.timing = {
  build(root) {
    this.box = el('section', 'gfx timing');
    const head = el('div', 'timing-head');
    this.title = el('span', 'title');
    this.clock = el('span', 'session-clock');
    this.weather = el('span', 'weather');
    head.append(this.title, this.clock, this.weather);
    const columns = el('div', 'timing-row timing-columns');
    for (const [cls, text] of [['pos', ''], ['driver', ''], ['best', 'Best'], ['gap', 'Gap'], ['sector', 'S1'],
      ['sector', 'S2'], ['sector', 'S3'], ['laps', 'Laps'], ['top', 'km/h']]) columns.append(el('span', cls, text));
    this.body = el('ol', 'timing-rows');
    this.box.append(head, columns, this.body);
    root.append(this.box);
    this.list = new KeyedList(this.body, () => {
      const row = el('li', 'timing-row');
      row.append(el('span', 'pos'), el('span', 'driver'), el('span', 'best'), el('span', 'gap'),
        el('span', 'sector'), el('span', 'sector'), el('span', 'sector'), el('span', 'laps'), el('span', 'top'));
      return row;
    });
  },
  update(state) {
    const tower = state && state.score && state.score.kind === 'tower' ? state.score : null;
    show(this.box, !!tower);
    if (!tower) return;
    const live = tower.form === 'TL';
    setAttr(this.box, 'data-form', tower.form);
    setText(this.title, live ? 'Live Timing' : 'Best Laps');
    setText(this.clock, fmt.sessionClock(tower.timeLeft));
    setText(this.weather, typeof tower.trackTempC === 'number'
      ? `Track ${tower.trackTempC.toFixed(1)}\u00b0 \u00b7 Air ${tower.airTempC.toFixed(1)}\u00b0` : '');
    const rows = (tower.rows || []).slice(0, options.rows || 20);
    this.list.update(rows, (row) => `${row.isRecord ? '*' : ''}${row.driver}`, (node, row, index) => {
      const [pos, driver, best, gapText, s1, s2, s3, laps, top] = node.children;
      setText(pos, row.isRecord ? 'TR' : row.place);
      setText(driver, row.driver);
      setText(best, fmt.lapTime(row.bestLapMs));
      if (index === 0 || row.isRecord) setText(gapText, '');
      else setText(gapText, live ? fmt.gap(row.gapMs) : (typeof row.gapMs === 'number' ? fmt.gap(row.gapMs) : ''));
      [s1, s2, s3].forEach((cell, i) => {
        const sector = row.sectors && row.sectors[i];
        let text = '';
        let sign = 'none';
        // Live timing: the sector time itself, its sign (against the place-1
        // car's best lap) as its colour.
        if (sector && typeof sector.ms === 'number') {
          text = fmt.lapTime(sector.ms);
          if (live && index > 0) sign = signClass(sector);
        }
        setText(cell, text);
        setAttr(cell, 'data-sign', sign);
      });
      setText(laps, row.laps);
      setText(top, row.topSpeedKmh > 0 ? row.topSpeedKmh : '');
      node.classList.toggle('in-pits', !row.onTrack);
      node.classList.toggle('record', !!row.isRecord);
    });
  },
};

const FLAGS = { K: 'green', Y: 'yellow', I: 'countdown', S: 'caution' };
const FLAG_TEXT = { K: '', Y: 'Yellow', I: 'Start', S: 'Full course yellow' };

graphics.focus = {
  build(root, at) {
    this.card = el('section', 'gfx focus-card');
    const head = el('div', 'focus-head');
    this.place = el('span', 'place');
    const names = el('div', 'names');
    this.driver = el('span', 'driver');
    this.team = el('span', 'team');
    names.append(this.driver, this.team);
    this.flag = el('span', 'flag');
    this.clockLeft = el('span', 'session-clock');
    head.append(this.place, names, this.flag, this.clockLeft);
    const lap = el('div', 'focus-lap');
    this.lapClock = el('span', 'lap-clock');
    this.sector = el('span', 'sector');
    this.against = el('span', 'against-reference');
    this.own = el('span', 'against-own');
    lap.append(this.sector, this.lapClock, this.against, this.own);
    const ref = el('div', 'focus-reference');
    this.refName = el('span', 'reference');
    this.refNext = el('span', 'reference-next');
    this.speeds = el('span', 'speeds');
    ref.append(this.refName, this.refNext, this.speeds);
    this.card.append(head, lap, ref);
    this.listBox = el('section', 'gfx focus-list');
    this.listHead = el('div', 'focus-list-head', 'Best Laps');
    this.body = el('ol', 'focus-rows');
    this.listBox.append(this.listHead, this.body);
    at('focus-list').append(this.listBox);
    root.append(this.card);
    this.list = new KeyedList(this.body, () => {
      const row = el('li', 'focus-row');
      row.append(el('span', 'pos'), el('span', 'code'), el('span', 'best'), el('span', 'gap'));
      return row;
    });
    this.clock = new RunningClock();
  },
  update(state) {
    const q = state && state.score && state.score.kind === 'focus' ? state.score : null;
    show(this.card, !!q);
    show(this.listBox, !!(q && q.list && q.list.rows && q.list.rows.length));
    if (!q) return;
    setText(this.place, q.place > 0 ? q.place : '');
    setText(this.driver, q.driver);
    setText(this.team, q.team);
    setAttr(this.card, 'data-flag', FLAGS[q.flag] || 'green');
    setText(this.flag, FLAG_TEXT[q.flag] || '');
    setText(this.clockLeft, fmt.sessionClock(q.timeLeft));
    setText(this.sector, q.lapClockMs > 0 ? `S${q.sector === 0 ? 3 : q.sector}` : 'Best');
    const running = typeof q.lapClockMs === 'number' && q.lapClockMs > 0;
    this.clock.set(running ? q.lapClockMs : null, running);
    setText(this.against, fmt.signed(q.againstReference));
    setAttr(this.against, 'data-sign', signClass(q.againstReference));
    setText(this.own, fmt.signed(q.againstOwnBest) ? `Own ${fmt.signed(q.againstOwnBest)}` : '');
    setAttr(this.own, 'data-sign', signClass(q.againstOwnBest));
    const reference = q.reference || {};
    setText(this.refName, reference.driver ? `${reference.isRecord ? 'Record' : 'Ref'} ${reference.driver}` : '');
    setText(this.refNext, typeof q.referenceNextMs === 'number'
      ? `${q.lapClockMs > 0 ? 'next line' : 'best'} ${fmt.lapTime(q.referenceNextMs)}` : '');
    setText(this.speeds, typeof q.ownSpeedKmh === 'number' && q.ownSpeedKmh > 0 ? fmt.speed(q.ownSpeedKmh) : '');
    const rows = ((q.list && q.list.rows) || []).slice(0, options.rows || 12);
    const leader = rows.length ? rows[0].bestLapMs : null;
    this.list.update(rows, (row) => `${row.place}`, (node, row, index) => {
      const [pos, code, best, gapText] = node.children;
      setText(pos, row.place);
      setText(code, row.code);
      setText(best, fmt.lapTime(row.bestLapMs));
      setText(gapText, index === 0 || typeof row.bestLapMs !== 'number' || typeof leader !== 'number' ? '' : fmt.gap(row.gapMs));
      node.classList.toggle('fresh', !!row.fresh);
      node.classList.toggle('focus', row.place === q.place);
    });
    this.tick();
  },
  tick() {
    setText(this.lapClock, fmt.clock(this.clock.value()));
  },
};

graphics.telemetry = {
  build(root) {
    this.box = el('section', 'gfx telemetry');
    const speedBlock = el('div', 'tele-speed');
    this.speed = el('span', 'speed-value');
    speedBlock.append(this.speed, el('span', 'unit', 'km/h'));
    this.gear = el('div', 'tele-gear');
    const revs = el('div', 'tele-revs');
    this.revBar = el('div', 'bar rev-bar');
    this.revFill = el('div', 'fill');
    this.revBar.append(this.revFill);
    this.rpm = el('span', 'rpm');
    revs.append(this.revBar, this.rpm);
    const pedals = el('div', 'tele-pedals');
    this.throttle = this.pedal(pedals, 'throttle', 'Thr');
    this.brake = this.pedal(pedals, 'brake', 'Brk');
    const fuel = el('div', 'tele-fuel');
    this.fuel = el('span', 'fuel');
    this.fuelLaps = el('span', 'fuel-laps');
    fuel.append(el('span', 'label', 'Fuel'), this.fuel, this.fuelLaps);
    const g = el('div', 'tele-g');
    this.gDot = el('span', 'g-dot');
    const gField = el('div', 'g-field');
    gField.append(this.gDot);
    this.gText = el('span', 'g-text');
    g.append(gField, this.gText);
    this.damage = el('div', 'tele-damage');
    this.dents = [];
    for (let i = 0; i < 8; i += 1) {
      const cell = el('span', `dent dent-${i}`);
      this.damage.append(cell);
      this.dents.push(cell);
    }
    this.box.append(speedBlock, this.gear, revs, pedals, fuel, g, this.damage);
    root.append(this.box);
  },
  pedal(parent, cls, label) {
    const wrap = el('div', `pedal ${cls}`);
    const bar = el('div', 'bar');
    const fill = el('div', 'fill');
    bar.append(fill);
    wrap.append(bar, el('span', 'label', label));
    parent.append(wrap);
    return fill;
  },
  update(state) {
    const t = state && state.telemetry && state.telemetry.kind === 'telemetry' ? state.telemetry : null;
    show(this.box, !!t);
    if (!t) return;
    setAttr(this.box, 'data-status', t.status);
    setText(this.speed, typeof t.speedKmh === 'number' ? Math.round(t.speedKmh) : '');
    setText(this.gear, t.gear === null || t.gear === undefined ? '' : t.gear === 0 ? 'N' : t.gear === 8 ? 'R' : t.gear);
    const limit = t.rpmLimit > 0 ? t.rpmLimit : null;
    const share = limit && typeof t.rpm === 'number' ? Math.max(0, Math.min(1, t.rpm / limit)) : 0;
    this.revFill.style.transform = `scaleX(${share})`;
    this.revBar.classList.toggle('shift', share >= 0.96);
    setText(this.rpm, typeof t.rpm === 'number' ? `${t.rpm} rpm` : '');
    this.throttle.style.transform = `scaleY(${pct(t.throttlePct)})`;
    this.brake.style.transform = `scaleY(${pct(t.brakePct)})`;
    setText(this.fuel, typeof t.fuelL === 'number' ? `${t.fuelL.toFixed(1)} L` : '');
    setText(this.fuelLaps, typeof t.fuelLaps === 'number' ? `${t.fuelLaps.toFixed(1)} laps` : '');
    const lat = typeof t.lateralG === 'number' ? t.lateralG : 0;
    const lon = typeof t.longitudinalG === 'number' ? t.longitudinalG : 0;
    const clampG = (v) => Math.max(-3, Math.min(3, v)) / 3 * 50;
    this.gDot.style.transform = `translate(${clampG(lat)}%, ${-clampG(lon)}%)`;
    setText(this.gText, typeof t.lateralG === 'number' ? `${Math.hypot(lat, lon).toFixed(1)} g` : '');
    const damage = Array.isArray(t.damage) ? t.damage : [];
    this.dents.forEach((cell, i) => setAttr(cell, 'data-level', damage[i] > 0 ? Math.min(2, damage[i]) : 0));
    this.damage.hidden = !Array.isArray(t.damage);
  },
};
function pct(value) {
  return typeof value === 'number' ? Math.max(0, Math.min(100, value)) / 100 : 0;
}

graphics.record = {
  build(root) {
    this.box = el('section', 'gfx card record');
    this.title = el('div', 'card-title', 'Track Record');
    const body = el('div', 'card-body');
    this.track = el('div', 'track');
    this.holder = el('div', 'driver');
    this.time = el('div', 'time');
    body.append(this.track, this.holder, this.time);
    this.box.append(this.title, body);
    root.append(this.box);
  },
  update(state) {
    const header = state && state.header;
    const record = header && header.started ? header.record : null;
    // A card for practice, qualifying and test days: in a race the lap chart and
    // the fastest lap say what counts.
    const on = !!(record && record.holder && typeof record.lapMs === 'number' && record.lapMs > 0 && !raceOf(state));
    show(this.box, on);
    if (!on) return;
    setText(this.track, fmt.trackFromRecordFile(header.recordFile, header.mod));
    setText(this.holder, record.holder);
    setText(this.time, fmt.lapTime(record.lapMs));
  },
};

// ------------------------------------------------------------------ the page

const names = (document.body.dataset.graphics || '').split(/\s+/).filter((name) => graphics[name]);
// Every graphic has its place in the 1920x1080 frame, the same on every page,
// so single graphics stacked in OBS line up as they do in the broadcast page.
const REGIONS = {
  top: ['lights'],
  left: ['tower', 'timing', 'focus-list'],
  center: ['captions'],
  right: ['record', 'fastest', 'pit', 'comparison', 'winner'],
  'bottom-left': ['battle', 'focus'],
  'bottom-right': ['telemetry'],
};
const frame = el('div', 'frame');
frame.id = 'frame';
const regions = {};
for (const [region, members] of Object.entries(REGIONS)) {
  const node = el('div', `region region-${region}`);
  frame.append(node);
  for (const member of members) regions[member] = node;
}
document.body.prepend(frame);
const at = (part) => regions[part] || frame;
const built = [];
for (const name of names) {
  const graphic = graphics[name];
  graphic.build(at(name), at);
  built.push(graphic);
}
// Nothing is on air until the first state says so.
for (const node of frame.querySelectorAll('.gfx')) {
  node.hidden = true;
  node.dataset.shown = 'false';
}
if (options.scale) document.documentElement.style.setProperty('--scale', String(options.scale));

let latest = null;
function render(state) {
  latest = state;
  applyTheme(options.theme || cleanTheme(state.theme || '') || 'default');
  for (const graphic of built) {
    try {
      graphic.update(state);
    } catch (error) {
      // One graphic's fault must not blank the others on air.
      console.error(error);
    }
  }
  document.body.dataset.sequence = String(state.sequence ?? '');
}
setInterval(() => {
  if (!latest) return;
  for (const graphic of built) if (graphic.tick) graphic.tick();
}, 100);

// The theme sheet is swapped only once the new one has loaded, so the
// graphics never show unstyled in between.
let themeName = null;
function applyTheme(name) {
  if (name === themeName) return;
  themeName = name;
  const old = document.querySelectorAll('link[data-theme]');
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.dataset.theme = name;
  link.href = `/static/themes/${encodeURIComponent(name)}.css${tokenQuery()}`;
  const done = () => { if (themeName === name) old.forEach((node) => node.remove()); };
  link.addEventListener('load', done);
  link.addEventListener('error', done);
  document.head.append(link);
  document.documentElement.dataset.theme = name;
}

function tokenQuery() {
  return options.token ? `?token=${encodeURIComponent(options.token)}` : '';
}

// Reconnects with back-off (0.5 s doubling to 10 s, reset by a good message).
let retryMs = 500;
function connect() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(`${scheme}//${location.host}/ws${tokenQuery()}`);
  socket.addEventListener('open', () => { document.body.dataset.connection = 'open'; });
  socket.addEventListener('message', (event) => {
    let state;
    try {
      state = JSON.parse(event.data);
    } catch (error) {
      return;
    }
    retryMs = 500;
    render(state);
  });
  socket.addEventListener('close', () => {
    document.body.dataset.connection = 'closed';
    setTimeout(connect, retryMs);
    retryMs = Math.min(retryMs * 2, 10000);
  });
  socket.addEventListener('error', () => socket.close());
}

window.velmoraOverlay = { options, get state() { return latest; } };
connect();
