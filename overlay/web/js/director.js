// The director's console: the field from the plug-in's field feed, a click on
// a car puts the camera on it, buttons and keys for every command, what is on
// air now in every spot of the picture with a take, a clear and back-to-auto
// for each, the session and its lap, the automatic director and its picks,
// and the connection state.
//
// Commands go to POST /api/command as JSON. Without a control token the
// server takes them from this page because the browser names the page's
// origin; with one, the token comes from the URL's fragment
// (/director#control=TOKEN, never sent to the server in a URL) or the form,
// and is kept in this tab's session storage.

import { Connection, readOptions, withToken } from './overlay.js';
import { el, setClass, setData, setText } from './dom.js';
import { feedStatus } from './field.js';
import { signedTime } from './format.js';
import { SPOTS } from './scene.js';

// Under the field list: where its cars come from when not from the feed.
function fieldNote(state, listed) {
  const fromChart = listed ? ' the list shows the cars of the race page\u2019s lap chart.' : ' no field yet.';
  switch (feedStatus(state)) {
    case 'read': return '';
    case 'newer': return `The field feed is from a newer plug-in than this overlay server reads and is not read:${fromChart}`;
    case 'unreadable': return `The field feed could not be read:${fromChart}`;
    default: return listed ? 'This plug-in sends no field feed: the list shows the cars of the race page\u2019s lap chart.' : 'No field yet.';
  }
}

const CAPTION_NAMES = {
  standings: 'Standings', qualifying: 'Qualifying times', pit: 'Pit stops', lastLap: 'Last lap',
  fastest: 'Fastest laps', speedFinishLine: 'Speed trap', finish: 'Finishing order',
};

const KEYS = {
  s: 'caption-standings', l: 'caption-last-lap', f: 'caption-fastest', p: 'caption-pit-stops', x: 'caption-speed-trap',
  m: 'tower-toggle', t: 'tower-form', PageUp: 'tower-up', PageDown: 'tower-down',
  g: 'status-toggle', b: 'back-to-player', ArrowUp: 'focus-up', ArrowDown: 'focus-down', z: 'activation',
};

const TOKEN_KEY = 'velmora-control-token';

function controlTokenFromFragment() {
  const match = /(?:^#|&)control=([^&]*)/.exec(location.hash);
  if (!match) return '';
  let token = '';
  try {
    token = decodeURIComponent(match[1]);
  } catch (error) {
    return '';
  }
  // Out of the address bar, so it is not shown or bookmarked with the page.
  history.replaceState(null, '', location.pathname + location.search);
  return token;
}

// The car's number as the host's vehicle name carries it ("Vortex GT #07").
function carNumber(vehicle) {
  const match = typeof vehicle === 'string' ? /#\s*(\w+)/.exec(vehicle) : null;
  return match ? match[1] : '';
}

// The rows of the table: the field feed's cars, or, from a plug-in without
// the feed, the race page's lap chart (the cars that crossed the line); null
// while that page carries a caption instead, so the list stays as it was.
export function fieldRows(state) {
  const field = state && state.field;
  if (field && Array.isArray(field.cars)) {
    return field.cars.map((car) => ({
      key: `slot${car.slot}`,
      slot: car.slot,
      place: car.place,
      number: carNumber(car.vehicle),
      driver: car.driver || car.shortName || '',
      gap: car.place === 1 ? '' : (car.lapsBehind > 0 ? `+${car.lapsBehind} L` : signedTime(car.gapMs)),
      interval: car.place === 1 ? '' : signedTime(car.intervalMs),
      pit: Boolean(car.inPits),
      out: car.status && car.status !== 'running' ? car.status : '',
      focus: Boolean(car.focus),
    }));
  }
  const score = state && state.score;
  if (score && score.kind === 'race' && score.caption) return null;
  const chart = score && score.kind === 'race' && score.lapChart;
  if (chart && Array.isArray(chart.rows)) {
    const focusDriver = score.focus && score.focus.place;
    return chart.rows.map((row) => ({
      key: `place${row.row}`,
      slot: null,
      place: row.row,
      number: '',
      driver: row.code || '',
      gap: row.row === 1 ? '' : signedTime(row.gapMs),
      interval: row.row === 1 ? '' : signedTime(row.intervalMs),
      pit: false,
      out: '',
      focus: focusDriver === row.row,
    }));
  }
  return [];
}

const SESSION_NAMES = {
  testDay: 'Test day', practice1: 'Practice 1', practice2: 'Practice 2', practice3: 'Practice 3', practice4: 'Practice 4',
  qualifying: 'Qualifying', warmUp: 'Warm-up', race: 'Race',
};
const PHASE_NAMES = {
  preSession: 'before the start', grid: 'on the grid', countdown: 'countdown', green: 'green flag', yellow: 'yellow flag',
  finish: 'chequered flag', classification: 'classified', afterSession: 'session over',
};

function clockText(ms) {
  const seconds = Math.max(0, Math.ceil(ms / 1000));
  const pad = (n) => String(n).padStart(2, '0');
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor(seconds / 60) % 60;
  return hours > 0 ? `${hours}:${pad(minutes)}:${pad(seconds % 60)}` : `${pad(minutes)}:${pad(seconds % 60)}`;
}

// The session, its lap or time left, and its phase: "Race · Lap 6/10 · green flag".
export function sessionText(state) {
  const scene = state && state.scene;
  const field = state && state.field;
  const session = field && field.session;
  const parts = [];
  const phase = scene && PHASE_NAMES[scene.phase];
  if (session && Array.isArray(field.cars)) {
    parts.push(SESSION_NAMES[session.typeName] || 'Session');
    const leader = field.cars[0];
    const laps = session.raceLaps;
    if (session.typeName === 'race' && Number.isInteger(laps) && laps > 0 && leader && Number.isInteger(leader.laps)) {
      if (scene && (scene.phase === 'grid' || scene.phase === 'countdown')) parts.push('Grid');
      else if (leader.status === 'finished' || leader.laps >= laps) parts.push('Finish');
      else parts.push(`Lap ${Math.min(laps, leader.laps + 1)}/${laps}`);
    } else if (typeof session.endTimeMs === 'number' && typeof session.timeMs === 'number') {
      parts.push(`${clockText(session.endTimeMs - session.timeMs)} left`);
    }
  } else {
    const score = state && state.score;
    if (score && score.kind === 'race') {
      parts.push('Race');
      if (score.progress && typeof score.progress.text === 'string' && score.progress.text.trim()) {
        parts.push(`Lap ${score.progress.text.trim()}`);
      }
    } else if (score && (score.kind === 'focus' || score.kind === 'tower')) {
      parts.push('Session');
      if (score.timeLeft) parts.push(`${score.timeLeft} left`);
    }
  }
  if (phase) parts.push(phase);
  return parts.length ? parts.join(' \u00B7 ') : 'No session';
}

// How a spot's owner got there, in words, `ageMs` after it did.
export function ownerText(entry, ageMs, titles) {
  const seconds = Math.max(0, Math.floor(ageMs / 1000));
  const age = seconds < 60 ? `${seconds} s` : `${Math.floor(seconds / 60)} min`;
  if (!entry) return { name: '–', how: '' };
  const name = entry.graphic ? (titles[entry.graphic] || entry.graphic) : 'nobody';
  let how;
  if (entry.cover) how = `with the ${entry.cover} spot`;
  else if (entry.by === 'director') how = entry.graphic ? `taken, ${age}` : `cleared, ${age}`;
  else how = entry.graphic ? `auto, ${age}` : 'auto';
  if (entry.by === 'director' && typeof entry.until === 'number') how += ' (timed)';
  if (entry.graphic && !entry.showing) how += ', nothing to show';
  return { name, how };
}

// What is on air, in words.
export function onAirText(state) {
  const field = state && state.field;
  const score = state && state.score;
  const out = { focus: '–', camera: '–', caption: 'none', tower: '–' };
  const cars = field && Array.isArray(field.cars) ? field.cars : [];
  const bySlot = (slot) => cars.find((car) => car.slot === slot);
  const air = field && field.onAir;
  if (air) {
    const focus = bySlot(air.focusSlot);
    out.focus = focus ? `P${focus.place} ${focus.driver}` : '–';
    const camera = air.camera || {};
    if (camera.seekTargetPlace) out.camera = `moving to P${camera.seekTargetPlace}`;
    else if (camera.request === 'player') out.camera = 'moving to the player';
    else if (camera.request === 'next' || camera.request === 'previous') out.camera = `stepping (${camera.request})`;
    else out.camera = focus ? `on P${focus.place} ${focus.driver}` : 'on the focus car';
    const caption = air.caption;
    out.caption = caption ? `${CAPTION_NAMES[caption.kind] || caption.kind}, page ${Math.min(caption.page, caption.pages)} of ${caption.pages}` : 'none';
    const tower = air.tower;
    out.tower = tower ? (tower.on ? `on, ${tower.form}, rows ${tower.firstRow}–${tower.lastRow}` : 'off') : '–';
    return out;
  }
  if (score && score.kind === 'race') {
    if (score.focus) out.focus = `P${score.focus.place} ${score.focus.driver || ''}`.trim();
    out.camera = 'on the focus car';
    const caption = score.caption;
    out.caption = caption ? (CAPTION_NAMES[caption.kind] || caption.kind || 'caption') : 'none';
    out.tower = 'off';
  } else if (score && score.kind === 'tower') {
    out.tower = 'on';
  }
  return out;
}

function main() {
  const { token } = readOptions(location.search);
  let controlToken = controlTokenFromFragment() || sessionStorage.getItem(TOKEN_KEY) || '';
  if (controlToken) sessionStorage.setItem(TOKEN_KEY, controlToken);

  const connection = document.getElementById('connection');
  const body = document.querySelector('#field tbody');
  const note = document.getElementById('field-note');
  const log = document.getElementById('log');
  const tokenForm = document.getElementById('token-form');
  const tokenInput = document.getElementById('token-input');
  const placeForm = document.getElementById('place-form');
  const placeInput = document.getElementById('place-input');
  const air = {
    focus: document.getElementById('air-focus'), camera: document.getElementById('air-camera'),
    caption: document.getElementById('air-caption'), tower: document.getElementById('air-tower'),
  };
  const autoButtons = [...document.querySelectorAll('#auto button')];
  document.getElementById('preview').src = withToken('/overlay/broadcast', token);

  // What tests look at.
  const status = { state: null, connected: false, reading: false, sent: [], auto: 'off', catalogue: null };
  window.velmoraDirector = status;

  let reading = false;
  let socketOpen = false;
  let serverAnswers = true;
  const showConnection = () => {
    let text;
    let name;
    if (!socketOpen || !serverAnswers) {
      name = 'offline';
      text = 'The overlay server does not answer; reconnecting…';
    } else if (!reading) {
      name = 'no-plugin';
      text = 'Connected; no plug-in is taking commands (simulator not running, or nobody in the car).';
    } else {
      name = 'ready';
      text = 'Connected; the plug-in takes commands.';
    }
    setData(connection, 'state', name);
    setText(connection, text);
  };

  const addLog = (text, className) => {
    const item = el('li', className, `${new Date().toLocaleTimeString()}  ${text}`);
    log.prepend(item);
    while (log.children.length > 30) log.lastChild.remove();
    return item;
  };

  const send = async (command, extra = {}) => {
    const headers = { 'Content-Type': 'application/json' };
    if (controlToken) headers.Authorization = `Bearer ${controlToken}`;
    const detail = extra.place || extra.mode || [extra.graphic, extra.spot].filter(Boolean).join(' ');
    const label = detail ? `${command} ${detail}` : command;
    let answer = {};
    let code = 0;
    try {
      const response = await fetch(withToken('/api/command', token), {
        method: 'POST', headers, body: JSON.stringify({ command, ...extra }), cache: 'no-store',
      });
      code = response.status;
      answer = await response.json().catch(() => ({}));
    } catch (error) {
      code = 0;
    }
    status.sent.push({ command, ...extra, status: code, sequence: answer.sequence });
    if (code === 401) {
      tokenForm.hidden = false;
      tokenInput.focus();
    }
    const ok = code === 202 || code === 200;
    const text = ok && answer.done ? `${command}: ${answer.done}` : label;
    const item = addLog(ok ? `${answer.sequence ? `#${answer.sequence} ` : ''}${text}` :
      `${label}: ${code || 'no answer'} ${answer.error || ''}`, ok ? (answer.done ? 'taken' : 'sent') : 'refused');
    if (ok && answer.sequence) item.dataset.sequence = String(answer.sequence);
    if (ok && answer.auto) status.auto = answer.auto.mode;
    // The scene changes at once: the answer carries it.
    if (ok && answer.scene && status.state) {
      ownScene.push(`${command}|${answer.done}`);
      renderSpots({ ...status.state, scene: answer.scene });
    }
    return ok;
  };

  // The spots: what is on air in each, a take for every graphic that lives
  // there, clear, and back to the scene.
  const spotsBody = document.querySelector('#spots tbody');
  const sessionLine = document.getElementById('session');
  const ownScene = [];  // this console's scene commands, not logged twice
  let titles = {};
  let spotRows = null;
  let sceneAt = 0;  // the local time the scene in view arrived
  const buildSpots = (catalogue) => {
    titles = Object.fromEntries(catalogue.graphics.map((g) => [g.name, g.title]));
    const spotTitles = Object.fromEntries(catalogue.spots.map((spot) => [spot.name, spot.title]));
    spotRows = new Map();
    spotsBody.replaceChildren();
    for (const spot of SPOTS) {
      const row = el('tr');
      row.dataset.spot = spot;
      // The spot, who is on air in it and how.
      const name = el('td', 'spot');
      const ownerName = el('span', 'owner', '–');
      const how = el('span', 'how');
      name.append(el('span', 'name', spotTitles[spot] || spot), how, ownerName);
      const takes = el('td', 'takes');
      const buttons = new Map();
      for (const graphic of catalogue.graphics.filter((g) => g.spots.includes(spot))) {
        const button = el('button', 'take', graphic.title);
        button.type = 'button';
        button.dataset.graphic = graphic.name;
        button.title = `${graphic.title} on air in the ${spotTitles[spot] || spot} spot`;
        button.addEventListener('click', async () => setClass(button, 'refused', !(await send('take', { graphic: graphic.name, spot }))));
        takes.appendChild(button);
        buttons.set(graphic.name, button);
      }
      const actions = el('td', 'actions');
      const clear = el('button', 'clear', 'Clear');
      clear.type = 'button';
      clear.title = 'Nothing in this spot until it goes back to auto';
      clear.addEventListener('click', () => send('clear', { spot }));
      const auto = el('button', 'auto', 'Auto');
      auto.type = 'button';
      auto.title = 'This spot back to the scene';
      auto.addEventListener('click', () => send('release', { spot }));
      actions.append(clear, auto);
      row.append(name, takes, actions);
      spotsBody.appendChild(row);
      spotRows.set(spot, { row, ownerName, how, buttons });
    }
  };
  const renderSpots = (state) => {
    const scene = state && state.scene;
    if (scene !== shownScene) {
      shownScene = scene;
      sceneAt = performance.now();
    }
    setText(sessionLine, sessionText(state));
    setData(sessionLine, 'phase', scene ? scene.phase : '');
    if (!spotRows) return;
    const spots = (scene && scene.spots) || {};
    for (const [spot, view] of spotRows) {
      const entry = spots[spot];
      const ageMs = entry && scene && typeof scene.at === 'number' ? scene.at - entry.since + (performance.now() - sceneAt) : 0;
      const text = ownerText(entry, ageMs, titles);
      setText(view.ownerName, text.name);
      setText(view.how, text.how);
      setData(view.row, 'by', entry ? entry.by : '');
      setData(view.row, 'graphic', entry && entry.graphic ? entry.graphic : '');
      setClass(view.row, 'empty', !entry || !entry.graphic);
      for (const [name, button] of view.buttons) {
        const owns = Boolean(entry && entry.graphic === name && !entry.cover);
        setClass(button, 'on', owns);
        setClass(button, 'idle', owns && !entry.showing);
        button.setAttribute('aria-pressed', owns ? 'true' : 'false');
      }
    }
  };
  let shownScene = null;
  document.getElementById('clear-all').addEventListener('click', () => send('clear-all'));
  document.getElementById('release-all').addEventListener('click', () => send('release'));
  const loadCatalogue = async () => {
    try {
      const response = await fetch(withToken('/api/scene', token), { cache: 'no-store' });
      if (!response.ok) throw new Error(String(response.status));
      status.catalogue = await response.json();
      buildSpots(status.catalogue);
      if (status.state) renderSpots(status.state);
    } catch (error) {
      setTimeout(loadCatalogue, 2000);
    }
  };
  loadCatalogue();
  // The ages count on between documents.
  setInterval(() => {
    if (status.state) renderSpots(status.state);
  }, 1000);

  // The buttons, and a short flash on the one a key pressed.
  for (const button of document.querySelectorAll('button[data-command]')) {
    button.addEventListener('click', async () => {
      const ok = await send(button.dataset.command);
      setClass(button, 'refused', !ok);
    });
  }
  const press = (name) => {
    const button = document.querySelector(`button[data-command="${name}"]`);
    if (button) {
      button.classList.add('pressed');
      setTimeout(() => button.classList.remove('pressed'), 150);
    }
    send(name);
  };
  for (const button of autoButtons) {
    button.addEventListener('click', () => send('auto-director', { mode: button.dataset.auto }));
  }
  placeForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const place = Number(placeInput.value);
    if (Number.isInteger(place) && place >= 1 && place <= 99) send('focus-place', { place });
    placeInput.value = '';
  });
  tokenForm.addEventListener('submit', (event) => {
    event.preventDefault();
    controlToken = tokenInput.value.trim();
    tokenInput.value = '';
    if (controlToken) sessionStorage.setItem(TOKEN_KEY, controlToken);
    tokenForm.hidden = Boolean(controlToken);
  });

  // Digits typed anywhere go to the place field; Enter sends it.
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const typing = event.target instanceof HTMLInputElement;
    if (typing && event.target !== placeInput) return;
    if (/^[0-9]$/.test(event.key)) {
      if (!typing) {
        placeInput.value = (placeInput.value + event.key).slice(-2);
        event.preventDefault();
      }
      return;
    }
    if (event.key === 'Enter' && placeInput.value) {
      event.preventDefault();
      placeForm.requestSubmit();
      return;
    }
    if (typing) return;
    if (event.key === 'Escape') return void send('auto-director', { mode: 'off' });
    if (event.key === 'A' && event.shiftKey) return void send('auto-director', { mode: 'leader' });
    if (event.key === 'a') return void send('auto-director', { mode: 'battle' });
    const name = KEYS[event.key.length === 1 ? event.key.toLowerCase() : event.key];
    if (name && !(event.shiftKey && event.key.length === 1)) {
      event.preventDefault();
      press(name);
    }
  });

  // The field table: rows kept by car, a click puts the camera on it.
  const rows = new Map();
  const buildRow = () => {
    const row = el('tr');
    for (const name of ['place', 'number', 'driver', 'gap', 'interval', 'marks']) row.appendChild(el('td', name));
    row.addEventListener('click', async () => {
      const place = Number(row.dataset.place);
      if (!place) return;
      row.classList.add('sending');
      await send('focus-place', { place });
      row.classList.remove('sending');
    });
    return row;
  };
  const renderField = (state) => {
    const items = fieldRows(state);
    if (items === null) return;
    const seen = new Set();
    items.forEach((item, index) => {
      let row = rows.get(item.key);
      if (!row) {
        row = buildRow();
        rows.set(item.key, row);
      }
      seen.add(item.key);
      if (body.children[index] !== row) body.insertBefore(row, body.children[index] || null);
      setData(row, 'place', item.place);
      setData(row, 'slot', item.slot === null ? '' : item.slot);
      const cells = row.children;
      setText(cells[0], item.place);
      setText(cells[1], item.number);
      setText(cells[2], item.driver);
      setText(cells[3], item.gap);
      setText(cells[4], item.interval);
      const marks = [item.pit ? 'PIT' : '', item.out ? 'OUT' : ''].filter(Boolean).join(' ');
      if (cells[5].dataset.marks !== marks) {
        cells[5].dataset.marks = marks;
        cells[5].replaceChildren(...(item.pit ? [el('span', 'mark pit', 'PIT')] : []),
          ...(item.out ? [el('span', 'mark out', item.out.toUpperCase().slice(0, 3))] : []));
      }
      setClass(row, 'focus', item.focus);
      setClass(row, 'out', Boolean(item.out));
    });
    for (const [key, row] of rows) {
      if (!seen.has(key)) {
        row.remove();
        rows.delete(key);
      }
    }
    setText(note, fieldNote(state, items.length > 0));
  };

  const render = (state) => {
    status.state = state;
    renderField(state);
    renderSpots(state);
    const text = onAirText(state);
    for (const key of Object.keys(air)) setText(air[key], text[key]);
  };

  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new Connection(`${scheme}//${location.host}${withToken('/ws', token)}`, render, (open) => {
    socketOpen = open;
    status.connected = open;
    showConnection();
  });
  socket.open();

  // What others did meanwhile: the automatic director's picks, another
  // console's or Companion's commands and takes. The first answer is the
  // past, not news.
  const seen = new Set();
  let primed = false;
  const logOthers = (recent) => {
    for (const entry of [...recent].reverse()) {
      const key = entry.sequence ? `#${entry.sequence}` : `${entry.at}|${entry.command}|${entry.detail}|${entry.from}`;
      if (seen.has(key)) continue;
      seen.add(key);
      if (!primed) continue;
      if (entry.sequence && log.querySelector(`li[data-sequence="${entry.sequence}"]`)) continue;
      const own = ownScene.indexOf(`${entry.command}|${entry.detail}`);
      if (!entry.sequence && own >= 0) {
        ownScene.splice(own, 1);
        continue;
      }
      const auto = entry.from === 'the automatic director';
      const what = entry.detail ? `${entry.command}: ${entry.detail}` : entry.place ? `${entry.command} ${entry.place}` : entry.command;
      const item = addLog(`${entry.sequence ? `#${entry.sequence} ` : ''}${auto ? 'auto: ' : ''}${what} (${auto ? 'automatic director' : entry.from})`,
        auto ? 'auto sent' : 'others sent');
      if (entry.sequence) item.dataset.sequence = String(entry.sequence);
      else item.classList.replace('sent', 'taken');
    }
    primed = true;
  };

  // What the plug-in took, and the automatic director's state.
  const pollLast = async () => {
    try {
      const response = await fetch(withToken('/api/command/last', token), { cache: 'no-store' });
      if (!response.ok) throw new Error(String(response.status));
      const last = await response.json();
      serverAnswers = true;
      reading = Boolean(last.plugin && last.plugin.reading);
      status.reading = reading;
      status.auto = last.auto ? last.auto.mode : 'off';
      for (const button of autoButtons) setClass(button, 'on', button.dataset.auto === status.auto);
      if (last.controlTokenRequired && !controlToken) tokenForm.hidden = false;
      logOthers(Array.isArray(last.recent) ? last.recent : []);
      // What the plug-in did with each command: carried out, or refused
      // (a place the field does not have, a command it could not check).
      const outcomes = new Map((last.recent || []).map((entry) => [entry.sequence, entry.outcome]));
      const taken = last.plugin ? last.plugin.taken : 0;
      for (const item of log.querySelectorAll('li.sent[data-sequence]')) {
        const sequence = Number(item.dataset.sequence);
        if (((taken - sequence) >>> 0) >= 0x80000000) continue;
        const outcome = outcomes.get(sequence) || 'taken';
        if (outcome === 'waiting') continue;
        if (outcome === 'refused') {
          item.classList.replace('sent', 'refused');
          item.textContent += '  \u2717 refused by the plug-in';
        } else {
          item.classList.replace('sent', 'taken');
          item.textContent += outcome === 'carried-out' ? '  \u2713 carried out' : '  \u2713 taken';
        }
      }
    } catch (error) {
      serverAnswers = false;
    }
    showConnection();
  };
  pollLast();
  setInterval(pollLast, 500);
  showConnection();
}

main();
