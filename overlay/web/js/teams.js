// Team colours and logos: from teams.json (the built-in one is empty; a file
// of the same name in the --assets folder takes its place), else a colour
// chosen from the team's name, the same on every page and every run.

// Distinct colours that read on dark and light panels alike.
const PALETTE = [
  '#e6194b', '#f58231', '#ffe119', '#3cb44b', '#42d4f4', '#4363d8', '#911eb4', '#f032e6',
  '#bfef45', '#469990', '#9a6324', '#ff8fa3', '#1e90ff', '#808000', '#ffffff', '#a9a9a9',
];
const COLOUR = /^#[0-9a-fA-F]{6}$/;
const FILE = /^[A-Za-z0-9_-][A-Za-z0-9_ .-]{0,120}(\/[A-Za-z0-9_-][A-Za-z0-9_ .-]{0,120}){0,3}$/;

function hash(text) {
  let value = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    value ^= text.charCodeAt(i);
    value = Math.imul(value, 0x01000193) >>> 0;
  }
  return value;
}

// "Northwind Racing / Polar Fuels" and "northwind racing" find the same entry.
function keyOf(name) {
  return String(name || '').split(' / ')[0].trim().toLowerCase();
}

class Teams {
  constructor() {
    this.entries = new Map();
    this.listeners = [];
    this.loaded = false;
  }

  load(token) {
    const url = `/static/teams.json${token ? `?token=${encodeURIComponent(token)}` : ''}`;
    fetch(url, { cache: 'no-cache' })
      .then((response) => (response.ok ? response.json() : null))
      .then((data) => this.read(data))
      .catch(() => this.read(null));
  }

  // Takes {"teams": {"Name": {"colour": "#rrggbb", "logo": "logos/x.png"}}};
  // entries with a wrong colour or file name keep the computed colour and
  // show no logo.
  read(data) {
    this.entries.clear();
    const list = data && typeof data === 'object' && data.teams && typeof data.teams === 'object' ? data.teams : {};
    for (const [name, entry] of Object.entries(list)) {
      if (!entry || typeof entry !== 'object') continue;
      const colour = entry.colour || entry.color;
      const logo = typeof entry.logo === 'string' && FILE.test(entry.logo) && !entry.logo.includes('..') ? entry.logo : null;
      this.entries.set(keyOf(name), { colour: typeof colour === 'string' && COLOUR.test(colour) ? colour : null, logo });
    }
    this.loaded = true;
    this.fieldKey = null;
    for (const listener of this.listeners) listener();
  }

  onChange(listener) {
    this.listeners.push(listener);
  }

  // The teams of the field on screen: each without a colour of its own takes
  // the palette's colour its name hashes to, or the next one free, in name
  // order; the same field gives the same colours on every page and run.
  // `rosterColours` (team name -> #rrggbb) are the league roster's, which come first.
  field(names, rosterColours) {
    const keys = [...new Set(names.map(keyOf).filter(Boolean))].sort();
    const roster = new Map();
    if (rosterColours) for (const [name, colour] of rosterColours) if (COLOUR.test(colour)) roster.set(keyOf(name), colour);
    const joined = keys.join('\n') + '|' + [...roster].map((entry) => entry.join('=')).join(',');
    if (joined === this.fieldKey) return;
    this.fieldKey = joined;
    this.assigned = new Map(roster);
    this.roster = roster;
    const used = new Set(roster.values());
    for (const key of keys) {
      const entry = this.entries.get(key);
      if (entry && entry.colour) used.add(entry.colour);
    }
    for (const key of keys) {
      const entry = this.entries.get(key);
      if ((entry && entry.colour) || roster.has(key)) continue;
      let index = hash(key) % PALETTE.length;
      for (let step = 0; step < PALETTE.length && used.has(PALETTE[index]); step += 1) index = (index + 1) % PALETTE.length;
      used.add(PALETTE[index]);
      this.assigned.set(key, PALETTE[index]);
    }
  }

  colour(name) {
    const key = keyOf(name);
    if (this.assigned && this.roster && this.roster.has(key)) return this.roster.get(key);
    const entry = this.entries.get(key);
    if (entry && entry.colour) return entry.colour;
    if (!key) return 'transparent';
    return (this.assigned && this.assigned.get(key)) || PALETTE[hash(key) % PALETTE.length];
  }

  // The logo's address below /static/, or null.
  logo(name) {
    const entry = this.entries.get(keyOf(name));
    return entry && entry.logo ? `/static/${entry.logo.split('/').map(encodeURIComponent).join('/')}` : null;
  }
}

export const teams = new Teams();
