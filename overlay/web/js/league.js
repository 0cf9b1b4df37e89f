// The league's graphics: the driver card, the championship standings (drivers,
// teams, and the race under way as if it ended now) and the race control
// notice banner. They need the server's --league folder; the banner does not.
// The director puts the card and the standings on air from the console
// (state.league.show); the banner shows each notice for its time.

import { el, fields, setText, setClass, show, KeyedRows } from './dom.js';
import { fieldOf } from './field.js';
import { teams } from './teams.js';

const COUNTRY = /^[A-Z]{2}$/;
const LIVE_REFRESH_MS = 5000;

// Where a league file is served, with the page's token.
function leagueUrl(path, token) {
  return token ? `${path}${path.includes('?') ? '&' : '?'}token=${encodeURIComponent(token)}` : path;
}

export function flagUrl(country, token) {
  return COUNTRY.test(country || '') ? leagueUrl(`/league/flags/${country.toLowerCase()}.svg`, token) : null;
}

// "Otto Brandt" -> "OB"; "Tomás Rey Vidal" -> "TV": the first and last names' first letters.
export function initials(name) {
  const words = String(name || '').trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  const first = Array.from(words[0])[0] || '';
  const last = words.length > 1 ? Array.from(words[words.length - 1])[0] || '' : '';
  return (first + last).toUpperCase();
}

// Black or white, whichever reads on `colour` (#rrggbb).
export function textOn(colour) {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour || '');
  if (!match) return '#ffffff';
  const [r, g, b] = match.slice(1).map((hex) => parseInt(hex, 16) / 255);
  const lum = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return lum > 0.6 ? '#10141c' : '#ffffff';
}

function setImage(node, src) {
  if (src) {
    if (node.getAttribute('src') !== src) node.src = src;
  } else if (node.hasAttribute('src')) {
    node.removeAttribute('src');
  }
  setClass(node, 'none', !src);
}

// The standings as the server has them, fetched when asked for and again when
// a results file was written (state.league.results) or, live, every few seconds.
class StandingsSource {
  constructor() {
    this.season = null;
    this.live = null;
    this.results = -1;
    this.liveAt = 0;
    this.pending = new Set();
    this.listeners = [];
  }

  onChange(listener) { this.listeners.push(listener); }

  fetch(kind, token) {
    if (this.pending.has(kind)) return;
    this.pending.add(kind);
    const url = leagueUrl(kind === 'live' ? '/api/standings?live=1' : '/api/standings', token);
    fetch(url, { cache: 'no-cache' })
      .then((response) => (response.ok ? response.json() : null))
      .then((data) => {
        if (data && Array.isArray(data.drivers)) {
          this[kind] = data;
          for (const listener of this.listeners) listener();
        }
      })
      .catch(() => {})
      .finally(() => this.pending.delete(kind));
  }

  // Asked on every state: fetches only what is missing or stale.
  want(state, kind, token, now) {
    const league = state && state.league;
    if (!league || !league.folder) return;
    const results = Number.isInteger(league.results) ? league.results : 0;
    if (results !== this.results) {
      this.results = results;
      this.season = null;
    }
    if (kind === 'live') {
      if (!this.live || now - this.liveAt > LIVE_REFRESH_MS) {
        this.liveAt = now;
        this.fetch('live', token);
      }
    } else if (!this.season) {
      this.fetch('season', token);
    }
  }

  driver(simulatorName) {
    const key = String(simulatorName || '').toLowerCase();
    const list = this.season ? this.season.drivers : [];
    return list.find((d) => String(d.simulator_name || '').toLowerCase() === key) || null;
  }
}

const source = new StandingsSource();

function shownOf(state) {
  const league = state && state.league;
  const shown = league && league.show;
  return shown && typeof shown.graphic === 'string' ? shown : null;
}

const STATUS_SHORT = { retired: 'DNF', disqualified: 'DSQ', 'not classified': 'NC' };

function roundText(round) {
  if (!round || !round.status) return '\u2013';
  if (Number.isInteger(round.place)) return `P${round.place}`;
  return STATUS_SHORT[round.status] || '\u2013';
}

// ---- Driver card ----

export function drivercard(root, options) {
  const card = el('div', 'panel driver-card');
  root.appendChild(card);
  const stripe = el('span', 'stripe');
  const portrait = el('div', 'portrait');
  const photo = el('img', 'photo');
  photo.alt = '';
  const avatar = el('span', 'avatar');
  portrait.append(photo, avatar);
  const body = el('div', 'body');
  const top = el('div', 'top');
  const flagImage = el('img', 'flag');
  flagImage.alt = '';
  const name = el('span', 'name');
  top.append(flagImage, name);
  const team = el('div', 'team');
  const season = el('div', 'season');
  const s = fields(season, 'standing|points|last');
  body.append(top, team, season);
  const number = el('span', 'number');
  card.append(stripe, portrait, body, number);
  source.onChange(() => { if (lastState) update(lastState); });
  let lastState = null;

  const update = (state) => {
    lastState = state;
    const shown = shownOf(state);
    const model = fieldOf(state);
    let car = null;
    if (shown && shown.graphic === 'card' && model) {
      car = shown.car ? model.cars.find((c) => c.simulatorName === shown.car) : model.focus;
    }
    show(root, Boolean(car));
    if (!car) return;
    source.want(state, 'season', options.token, performance.now());
    const colour = teams.colour(car.team);
    stripe.style.background = colour;
    setText(name, car.driver || car.short);
    setText(team, car.team);
    setText(number, car.number ? `#${car.number}` : '');
    setClass(number, 'none', !car.number);
    setImage(flagImage, flagUrl(car.country, options.token));
    const photoUrl = car.photo ? leagueUrl(car.photo, options.token) : null;
    setImage(photo, photoUrl);
    setText(avatar, initials(car.driver || car.short));
    avatar.style.background = colour === 'transparent' ? 'var(--accent)' : colour;
    avatar.style.color = textOn(colour);
    setClass(avatar, 'none', Boolean(photoUrl));
    const standing = source.driver(car.simulatorName);
    setClass(season, 'none', !standing);
    if (standing) {
      setText(s.standing, `CHAMPIONSHIP P${standing.place}`);
      setText(s.points, `${standing.points} PTS`);
      const rounds = Array.isArray(standing.rounds) ? standing.rounds.slice(-3) : [];
      setText(s.last, rounds.length ? `LAST ${rounds.map(roundText).join(' \u00B7 ')}` : '');
    }
  };
  return { update };
}

// ---- Championship standings ----

const TITLES = { drivers: "DRIVERS' CHAMPIONSHIP", teams: "TEAMS' CHAMPIONSHIP", live: 'IF THE RACE ENDED NOW' };

export function standings(root, options) {
  const panel = el('div', 'panel standings');
  root.appendChild(panel);
  const head = el('div', 'standings-head');
  const h = fields(head, 'title|detail');
  const list = el('div', 'rows');
  panel.append(head, list);
  const rows = new KeyedRows(list, () => {
    const row = el('div');
    const parts = fields(row, 'pos|flagcell|stripe|name|team|delta|points');
    const image = el('img', 'flag');
    image.alt = '';
    parts.flagcell.appendChild(image);
    return row;
  });
  const size = options.rows || 10;
  let lastState = null;
  source.onChange(() => { if (lastState) update(lastState); });

  const update = (state) => {
    lastState = state;
    const shown = shownOf(state);
    const kind = shown && TITLES[shown.graphic] ? shown.graphic : null;
    const data = kind === 'live' ? source.live : source.season;
    if (kind) source.want(state, kind === 'live' ? 'live' : 'season', options.token, performance.now());
    const on = Boolean(kind && data && (kind === 'teams' ? data.teams.length : data.drivers.length));
    show(root, on);
    if (!on) return;
    setText(h.title, TITLES[kind]);
    const rounds = Array.isArray(data.rounds) ? data.rounds.filter((r) => !r.live).length : 0;
    setText(h.detail, kind === 'live' ? 'LIVE' : `AFTER ${rounds} ${rounds === 1 ? 'RACE' : 'RACES'}`);
    const season = source.season;
    const entries = (kind === 'teams' ? data.teams : data.drivers).slice(0, size);
    rows.update(entries, (e) => (kind === 'teams' ? `t:${e.team}` : `d:${e.simulator_name}`), (node, entry) => {
      const [pos, flagcell, stripe, nameNode, teamNode, delta, points] = node.children;
      setText(pos, entry.place);
      const teamName = kind === 'teams' ? entry.team : entry.team || '';
      stripe.style.background = entry.team_colour || teams.colour(teamName);
      setText(nameNode, kind === 'teams' ? entry.team : entry.full_name);
      setText(teamNode, kind === 'teams' ? '' : teamName);
      setImage(flagcell.firstChild, kind === 'teams' ? null : flagUrl(entry.country, options.token));
      setText(points, `${entry.points}`);
      // Live: what the race under way adds, and the places it moves the driver.
      let change = '';
      if (kind === 'live' && season) {
        const before = season.drivers.find((d) => d.simulator_name === entry.simulator_name);
        const gained = entry.points - (before ? before.points : 0);
        change = gained > 0 ? `+${gained}` : '';
      }
      setText(delta, change);
      setClass(node, 'leader', entry.place === 1);
    });
  };
  return { update };
}

// ---- Race control notice banner ----

const KIND_TITLES = {
  penalty: 'PENALTY', investigation: 'UNDER INVESTIGATION', 'track-limits': 'TRACK LIMITS', 'blue-flag': 'BLUE FLAG',
  text: 'RACE CONTROL',
};

export function notice(root) {
  const banner = el('div', 'panel notice');
  root.appendChild(banner);
  const kind = el('span', 'kind');
  const body = el('div', 'body');
  const f = fields(body, 'car|text', 'div');
  banner.append(kind, body);
  return {
    update(state) {
      const league = state && state.league;
      const list = league && Array.isArray(league.notices) ? league.notices : [];
      const current = list.find((n) => n && n.onAir) || null;
      show(root, Boolean(current));
      if (!current) return;
      banner.dataset.kind = current.kind;
      setText(kind, KIND_TITLES[current.kind] || 'RACE CONTROL');
      const car = current.car ? [current.carNumber ? `#${current.carNumber}` : '', current.carName || current.car].filter(Boolean).join(' ') : '';
      setText(f.car, car);
      setClass(f.car, 'none', !car);
      // The kind's own word is the text when the director gave none: not said twice.
      setText(f.text, current.text && current.text.toUpperCase() !== (KIND_TITLES[current.kind] || '') ? current.text : '');
    },
  };
}
