// The viewers' live timing page: follows the field the overlay server
// publishes, through the broker's WebSocket listener. The retained `state`
// gives the whole field; each `delta` (a JSON merge patch) moves it on when
// its base is the copy's seq. After a gap the page takes the state again.
// Every text from the broker goes in as text, never as markup.
import { connect } from './vendor/mqtt/mqtt.esm.js';

const params = new URLSearchParams(location.search);
const meta = (name) => document.querySelector(`meta[name="${name}"]`)?.content || '';
const brokerUrl = params.get('broker') || meta('velmora-broker');
const prefix = (params.get('prefix') || meta('velmora-prefix')).replace(/\/+$/, '');
const topics = {
  state: `${prefix}/state`, delta: `${prefix}/delta`, results: `${prefix}/results`,
  notices: `${prefix}/notices`, status: `${prefix}/status`,
};
// Deltas kept while no state has come yet, in case they follow it.
const kEarlyDeltas = 64;
const kNotices = 8;

const view = {
  link: document.getElementById('link'),
  track: document.getElementById('track'),
  sessionName: document.getElementById('session-name'),
  flag: document.getElementById('flag'),
  clock: document.getElementById('clock'),
  tower: document.querySelector('#tower tbody'),
  notices: document.getElementById('notices'),
  results: document.getElementById('results'),
};

// `live`: the copy is known to be current: a delta applied on it, or a state
// came again with the copy's own seq. A retained state alone may be up to 5 s old.
const copy = { synced: false, live: false, run: null, seq: 0, field: null, early: [], followingState: true };
let client = null;
let publisherOnline = null;

function say(text, kind) {
  view.link.textContent = text;
  view.link.className = `link ${kind}`;
}

function applyPatch(target, patch) {
  if (patch === null || typeof patch !== 'object' || Array.isArray(patch)) return patch;
  const out = target !== null && typeof target === 'object' && !Array.isArray(target) ? target : {};
  for (const [key, value] of Object.entries(patch)) {
    if (value === null) delete out[key];
    else out[key] = applyPatch(out[key], value);
  }
  return out;
}

function parse(payload) {
  try {
    const value = JSON.parse(new TextDecoder().decode(payload));
    return value && typeof value === 'object' && Number.isInteger(value.seq) && typeof value.run === 'string'
      ? value : null;
  } catch (error) {
    return null;
  }
}

// The state is only needed to (re)start the copy: once a delta follows it the
// page stops taking it, so a viewer's phone carries the deltas alone.
function wantState(want) {
  if (!client || want === copy.followingState) return;
  copy.followingState = want;
  if (want) client.subscribe(topics.state, { qos: 1 });
  else client.unsubscribe(topics.state);
}

function takeState(state) {
  if (!('field' in state)) return;
  if (copy.synced && state.run === copy.run && state.seq <= copy.seq) {
    if (state.seq === copy.seq && !copy.live) {
      copy.live = true;
      render();
    }
    return;
  }
  copy.synced = true;
  copy.live = false;
  copy.run = state.run;
  copy.seq = state.seq;
  copy.field = state.field;
  const early = copy.early;
  copy.early = [];
  for (const delta of early) {
    if (delta.run === copy.run && delta.base === copy.seq) applyDelta(delta);
  }
  render();
}

function applyDelta(delta) {
  copy.field = applyPatch(copy.field, delta.patch);
  copy.seq = delta.seq;
  copy.live = true;
  wantState(false);
}

function takeDelta(delta) {
  if (!Number.isInteger(delta.base) || !('patch' in delta)) return;
  if (!copy.synced) {
    copy.early.push(delta);
    if (copy.early.length > kEarlyDeltas) copy.early.shift();
    return;
  }
  if (delta.run === copy.run && delta.seq <= copy.seq) return;
  if (delta.run !== copy.run || delta.base !== copy.seq) {
    // A delta went missing (or the publisher started again): the state again.
    copy.synced = false;
    copy.live = false;
    copy.early = [delta];
    wantState(true);
    say('Catching up…', 'connecting');
    return;
  }
  applyDelta(delta);
  render();
}

function timeText(ms) {
  if (ms === undefined || ms === null) return '';
  const total = Math.abs(ms);
  const minutes = Math.floor(total / 60000);
  const seconds = ((total % 60000) / 1000).toFixed(3).padStart(6, '0');
  return minutes > 0 ? `${minutes}:${seconds}` : ((total % 60000) / 1000).toFixed(3);
}

function clockText(ms) {
  if (ms === undefined || ms === null || ms < 0) return '';
  const s = Math.floor(ms / 1000);
  const h = Math.floor(s / 3600);
  const m = String(Math.floor((s % 3600) / 60)).padStart(h > 0 ? 2 : 1, '0');
  const rest = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${m}:${rest}` : `${m}:${rest}`;
}

function gapText(car, race) {
  // Outside a race the gap is to the best lap, and means nothing before a lap is timed.
  if (!race && !(car.bestLap && car.bestLap.ms)) return '';
  if (car.lapsBehind > 0) return `+${car.lapsBehind} L`;
  if (car.place === 1) return car.status === 'finished' ? 'Winner' : 'Leader';
  return car.gapMs === undefined ? '' : `+${timeText(car.gapMs)}`;
}

const kSessionNames = {
  testDay: 'Test day', practice1: 'Practice 1', practice2: 'Practice 2', practice3: 'Practice 3',
  practice4: 'Practice 4', qualifying: 'Qualifying', warmUp: 'Warm-up', race: 'Race', other: 'Session',
};

function flagOf(session) {
  if (!session) return ['none', ''];
  if (session.phaseName === 'sessionOver') return ['chequered', 'Finish'];
  if (session.phaseName === 'fullCourseYellow') return ['yellow', 'Full course yellow'];
  const sectors = (session.yellowSectors || []).map((on, i) => (on ? i + 1 : 0)).filter(Boolean);
  if (sectors.length) return ['yellow', `Yellow S${sectors.join(', S')}`];
  if (session.phaseName === 'green') return ['green', 'Green'];
  if (session.phaseName === 'countdown') return ['none', 'Formation'];
  return ['none', ''];
}

function cell(row, className, text) {
  const td = document.createElement('td');
  td.className = className;
  td.textContent = text;
  row.appendChild(td);
  return td;
}

function render() {
  const field = copy.field;
  const cars = [];
  if (field && field.cars && Array.isArray(field.carOrder)) {
    for (const key of field.carOrder) if (field.cars[key]) cars.push(field.cars[key]);
  }
  const session = field ? field.session : null;
  view.track.textContent = session && session.track ? session.track : 'Live timing';
  view.sessionName.textContent = session ? (kSessionNames[session.typeName] || kSessionNames.other) : '';
  const [flagClass, flagText] = flagOf(session);
  view.flag.className = `flag ${flagClass}`;
  view.flag.textContent = flagText || '\u00a0';
  if (session) {
    const laps = session.raceLaps > 0 && session.raceLaps < 1000 && session.typeName === 'race';
    const leader = cars[0];
    if (laps) view.clock.textContent = `Lap ${Math.min((leader ? leader.laps : 0) + 1, session.raceLaps)}/${session.raceLaps}`;
    else if (session.endTimeMs !== undefined) view.clock.textContent = clockText(session.endTimeMs - session.timeMs);
    else view.clock.textContent = clockText(session.timeMs);
  } else {
    view.clock.textContent = '';
  }
  let fastest = null;
  for (const car of cars) {
    const ms = car.bestLap && car.bestLap.ms;
    if (ms && (fastest === null || ms < fastest)) fastest = ms;
  }
  const race = !!session && session.typeName === 'race';
  const rows = document.createDocumentFragment();
  for (const car of cars) {
    const row = document.createElement('tr');
    row.dataset.slot = car.slot;
    if (car.focus) row.classList.add('focus');
    if (car.status && car.status !== 'running' && car.status !== 'finished') row.classList.add('out');
    cell(row, 'pos', car.place ?? '');
    cell(row, 'code', car.code || '');
    cell(row, 'driver', car.driver || car.shortName || '');
    cell(row, 'team', car.team || '');
    cell(row, 'laps', car.laps ?? '');
    cell(row, 'gap', car.status === 'retired' ? 'Out' : gapText(car, race));
    cell(row, 'interval', car.place > 1 && car.intervalMs !== undefined && !car.lapsBehind ? `+${timeText(car.intervalMs)}` : '');
    cell(row, 'last', timeText(car.lastLap && car.lastLap.ms));
    const best = cell(row, 'best', timeText(car.bestLap && car.bestLap.ms));
    if (fastest !== null && car.bestLap && car.bestLap.ms === fastest) best.classList.add('fastest');
    cell(row, 'pit', car.inPits ? 'PIT' : car.pitStops ? String(car.pitStops) : '');
    rows.appendChild(row);
  }
  view.tower.replaceChildren(rows);
  if (!copy.synced) return;
  if (publisherOnline === false) say('The broadcast is offline: last known timing', 'offline');
  else if (copy.live) say('Live', 'live');
  else say('Catching up…', 'connecting');
}

// Results as the league publishes them: {"title", "columns": [...], "rows": [[...]]}, or rows of objects.
function renderResults(results) {
  const head = view.results.querySelector('thead');
  const body = view.results.querySelector('tbody');
  const rows = Array.isArray(results.rows) ? results.rows : Array.isArray(results) ? results : [];
  if (!rows.length) {
    view.results.hidden = true;
    return;
  }
  const columns = Array.isArray(results.columns) ? results.columns
    : Object.keys(rows[0] && typeof rows[0] === 'object' ? rows[0] : {});
  const headRow = document.createElement('tr');
  for (const column of columns) {
    const th = document.createElement('th');
    th.textContent = typeof column === 'string' ? column : String(column.title ?? column.key ?? '');
    headRow.appendChild(th);
  }
  head.replaceChildren(headRow);
  const fragment = document.createDocumentFragment();
  for (const entry of rows) {
    const tr = document.createElement('tr');
    columns.forEach((column, i) => {
      const key = typeof column === 'string' ? column : column.key;
      const value = Array.isArray(entry) ? entry[i] : entry && entry[key];
      cell(tr, '', value === undefined || value === null ? '' : typeof value === 'object' ? JSON.stringify(value) : String(value));
    });
    fragment.appendChild(tr);
  }
  body.replaceChildren(fragment);
  view.results.querySelector('h2').textContent = results.title ? `Results: ${results.title}` : 'Results';
  view.results.hidden = false;
}

function addNotice(notice) {
  const list = view.notices.querySelector('ul');
  const item = document.createElement('li');
  item.textContent = typeof notice === 'string' ? notice : String(notice.text ?? notice.message ?? JSON.stringify(notice));
  list.prepend(item);
  while (list.children.length > kNotices) list.lastElementChild.remove();
  view.notices.hidden = false;
}

function start() {
  if (!brokerUrl || !prefix) {
    say('This page needs the broker and the topic prefix: live.html?broker=wss://HOST:PORT&prefix=velmora/LEAGUE', 'error');
    return;
  }
  client = connect(brokerUrl, { protocolVersion: 4, clean: true, reconnectPeriod: 2000, connectTimeout: 10000, resubscribe: false });
  client.on('connect', () => {
    // A new connection starts from the retained state.
    copy.synced = false;
    copy.live = false;
    copy.early = [];
    copy.followingState = true;
    client.subscribe([topics.state, topics.results, topics.status], { qos: 1 });
    client.subscribe([topics.delta, topics.notices], { qos: 0 });
    say('Connected: waiting for the timing…', 'connecting');
  });
  client.on('reconnect', () => say('Reconnecting…', 'connecting'));
  client.on('offline', () => say('Offline: reconnecting…', 'offline'));
  client.on('error', (error) => say(`Broker: ${error.message}`, 'error'));
  client.on('message', (topic, payload) => {
    if (topic === topics.status) {
      publisherOnline = new TextDecoder().decode(payload) === 'online';
      if (copy.synced) render();
      return;
    }
    if (topic === topics.results || topic === topics.notices) {
      let value = null;
      try { value = JSON.parse(new TextDecoder().decode(payload)); } catch (error) { return; }
      if (topic === topics.results) renderResults(value || {});
      else addNotice(value);
      return;
    }
    const message = parse(payload);
    if (!message) return;
    if (topic === topics.state) takeState(message);
    else if (topic === topics.delta) takeDelta(message);
  });
}

// For the tests: the copy as it stands.
window.velmoraLive = { copy, topics };
start();
