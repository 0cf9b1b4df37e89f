// The shared script of every graphic page: reads the page's options from its
// URL, opens /ws (reconnecting with back-off), keeps the latest state, applies
// the theme it names and hands the state to each graphic on the page.
//
// A page names its graphics on <body data-graphics="battle lights">.

import { GRAPHICS } from './graphics.js';
import { teams } from './teams.js';
import { SceneGate, setFree } from './scene.js';

const THEME_NAME = /^[a-z0-9_-]{1,64}$/;

function oneOf(value, allowed, fallback) {
  const text = (value || '').toLowerCase();
  return allowed.includes(text) ? text : fallback;
}

export function readOptions(search) {
  const query = new URLSearchParams(search);
  const number = (name, fallback, min, max) => {
    const value = Number(query.get(name));
    if (!query.has(name) || !Number.isFinite(value)) return fallback;
    return Math.min(max, Math.max(min, value));
  };
  const theme = (query.get('theme') || '').toLowerCase();
  return {
    token: query.get('token') || '',
    theme: THEME_NAME.test(theme) ? theme : '',
    rows: Math.round(number('rows', 0, 1, 40)) || 0,  // 0: the graphic's own default
    scale: number('scale', 1, 0.1, 4),
    hold: query.has('hold') ? number('hold', 8, 0, 3600) : null,  // seconds; 0 keeps a card up
    layout: oneOf(query.get('layout'), ['side', 'lower'], 'side'),  // where captions go
    gaps: oneOf(query.get('gaps'), ['interval', 'leader'], 'interval'),  // the race tower's times
    scene: oneOf(query.get('scene'), ['on', 'off'], 'on'),  // off: show whoever owns the spot
  };
}

// A link this page builds: with the page's token when it has one.
export function withToken(path, token, extra) {
  const url = new URL(path, location.href);
  if (extra) for (const [key, value] of Object.entries(extra)) if (value !== '' && value !== null) url.searchParams.set(key, value);
  if (token) url.searchParams.set('token', token);
  return url.pathname + url.search;
}

class Theme {
  constructor(token) {
    this.token = token;
    this.name = '';
    this.link = null;
  }

  apply(name) {
    const wanted = THEME_NAME.test(name) ? name : 'default';
    if (wanted === this.name) return;
    this.name = wanted;
    document.documentElement.dataset.theme = wanted;
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.id = 'velmora-theme';
    link.href = withToken(`/static/themes/${wanted}.css`, this.token);
    // The old theme stays until the new one has loaded: no unstyled frame.
    const old = this.link;
    const done = () => { if (old && old !== this.link) old.remove(); };
    link.addEventListener('load', done, { once: true });
    link.addEventListener('error', done, { once: true });
    if (old) old.removeAttribute('id');
    document.head.appendChild(link);
    this.link = link;
  }
}

// A close frame's "try again later": the server had no room for this
// graphic and said why. It is shown, and asked again only after a while, so
// that graphics past the server's room never storm it.
const REFUSED_CODE = 1013;
const REFUSED_RETRY_MS = 30000;

// The connection: one WebSocket, opened again after a loss with a back-off
// from half a second up to ten (thirty after a refusal). onStatus(connected,
// refusal): `refusal` is the server's reason when it refused this graphic.
export class Connection {
  constructor(url, onState, onStatus) {
    this.url = url;
    this.onState = onState;
    this.onStatus = onStatus;
    this.delay = 500;
    this.socket = null;
    this.timer = 0;
  }

  open() {
    clearTimeout(this.timer);
    let socket;
    try {
      socket = new WebSocket(this.url);
    } catch (error) {
      this.retry();
      return;
    }
    this.socket = socket;
    socket.addEventListener('open', () => {
      this.delay = 500;
      this.onStatus(true);
    });
    socket.addEventListener('message', (event) => {
      if (typeof event.data !== 'string') return;
      let state;
      try {
        state = JSON.parse(event.data);
      } catch (error) {
        return;
      }
      if (state && typeof state === 'object') this.onState(state);
    });
    socket.addEventListener('close', (event) => {
      if (this.socket !== socket) return;
      this.socket = null;
      const refused = event.code === REFUSED_CODE;
      this.onStatus(false, refused ? String(event.reason || 'The overlay server has no room for this graphic') : '');
      if (refused) this.delay = Math.max(this.delay, REFUSED_RETRY_MS);
      this.retry();
    });
    socket.addEventListener('error', () => socket.close());
  }

  retry() {
    clearTimeout(this.timer);
    const jitter = Math.random() * 0.2 * this.delay;
    this.timer = setTimeout(() => this.open(), this.delay + jitter);
    this.delay = this.delay >= REFUSED_RETRY_MS ? 500 : Math.min(10000, this.delay * 2);
  }
}

// What the page says while there is nothing to show: no server, or a server
// that has not seen the simulator yet. A graphic source left on air then
// shows one small line instead of an empty frame that could be a fault.
export function waitingText(connected, lost, state, refusal) {
  if (!connected && refusal) return `NOT SERVED: ${String(refusal).toUpperCase()}`;
  if (!connected) return lost ? 'NO CONNECTION TO THE OVERLAY SERVER' : 'CONNECTING';
  if (!state) return 'CONNECTING';
  const header = state.header;
  if (!state.score && !state.telemetry && !header && !state.field) return 'WAITING FOR THE SIMULATOR';
  if (header && header.started === false && (!state.score || state.score.kind === 'blank')) return 'WAITING FOR THE FIRST SESSION';
  return '';
}

export function start() {
  const options = readOptions(location.search);
  const root = document.documentElement;
  root.style.setProperty('--scale', String(options.scale));
  root.dataset.layout = options.layout;
  const stage = document.getElementById('stage') || document.body;
  const theme = new Theme(options.token);
  theme.apply(options.theme || 'default');
  setFree(options.scene === 'off');
  teams.load(options.token);

  const names = (document.body.dataset.graphics || '').split(/\s+/).filter((name) => GRAPHICS[name]);
  const nodes = [];
  const graphics = names.map((name) => {
    const node = document.createElement('section');
    node.className = `graphic g-${name}`;
    node.dataset.graphic = name;
    node.setAttribute('aria-hidden', 'true');
    stage.appendChild(node);
    nodes.push(node);
    return GRAPHICS[name](node, options);
  });
  const gate = new SceneGate(nodes);
  const waiting = document.createElement('div');
  waiting.className = 'waiting';
  waiting.setAttribute('role', 'status');
  stage.appendChild(waiting);

  // What tests and the index's preview look at.
  const status = { state: null, sequence: -1, connected: false, lost: false, connects: 0, renders: 0, options };
  window.velmora = status;

  // Which graphics are on screen (on and owning a spot), for tests and previews.
  let showing = null;
  const noteShowing = () => {
    const text = nodes.filter((node) => node.classList.contains('on') && node.classList.contains('owner'))
      .map((node) => node.dataset.graphic).join(' ');
    if (text !== showing) {
      showing = text;
      root.dataset.showing = text;
    }
  };
  let waitingShown = null;
  const noteWaiting = () => {
    const text = waitingText(status.connected, status.lost, status.state, status.refusal);
    if (text === waitingShown) return;
    waitingShown = text;
    waiting.textContent = text;
    waiting.classList.toggle('on', text !== '');
    root.dataset.waiting = text ? 'yes' : 'no';
  };

  const render = (state) => {
    status.state = state;
    status.sequence = Number.isInteger(state.sequence) ? state.sequence : status.sequence;
    status.renders += 1;
    if (!options.theme) theme.apply(typeof state.theme === 'string' ? state.theme : 'default');
    // Every graphic reads the same snapshot, so they agree with each other.
    for (const graphic of graphics) {
      try {
        graphic.update(state);
      } catch (error) {
        console.error(error);
      }
    }
    // Who owns each spot now: the scene says which graphics show.
    gate.apply(state);
    const scene = state.scene && typeof state.scene === 'object' ? state.scene : null;
    root.dataset.scene = scene && typeof scene.name === 'string' ? scene.name : 'none';
    root.dataset.family = scene && typeof scene.family === 'string' ? scene.family : 'none';
    // What is on the score channel.
    const score = state.score;
    const caption = score && score.kind === 'race' && score.caption;
    root.dataset.page = score && typeof score.kind === 'string' ? score.kind : 'none';
    root.dataset.caption = caption && Array.isArray(caption.rows) && caption.rows.length > 0 ? 'on' : 'off';
    root.dataset.feed = state.field && Array.isArray(state.field.cars) ? 'yes' : 'no';
    root.dataset.sequence = String(status.sequence);
    noteShowing();
    noteWaiting();
  };
  // A known state drawn as if the server had sent it: tests and previews.
  // With `hold` set the page draws nothing the server sends meanwhile.
  status.render = render;
  status.hold = false;
  // The league's team colours and logos arrive after the first state.
  teams.onChange(() => {
    if (status.state) render(status.state);
  });

  // Clocks run between updates (about two a second) on the local timer.
  const tick = (now) => {
    for (const graphic of graphics) {
      if (!graphic.tick) continue;
      try {
        graphic.tick(now);
      } catch (error) {
        console.error(error);
      }
    }
    noteShowing();
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);

  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const url = `${scheme}//${location.host}${withToken('/ws', options.token)}`;
  const connection = new Connection(url, (state) => {
    if (!status.hold) render(state);
  }, (connected, refusal) => {
    status.connected = connected;
    status.refusal = connected ? '' : refusal || '';
    if (connected) status.connects += 1;
    else status.lost = true;
    root.dataset.connected = connected ? 'yes' : 'no';
    noteWaiting();
  });
  connection.open();
  // Before the first answer: "connecting", and after a few seconds without
  // one the page says so.
  noteWaiting();
}
