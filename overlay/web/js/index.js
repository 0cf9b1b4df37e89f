// The index page: every graphic with its link, the URL to paste into OBS
// (the options and the token carried) and a live preview.

import { feedStatus } from './field.js';
import { readOptions, withToken } from './overlay.js';

export const GRAPHIC_LIST = [
  ['broadcast', 'Broadcast package', 'Every graphic below in one 1920x1080 source: each spot of the frame shows one graphic at a time, as the session, its phase and the director choose.'],
  ['tower', 'Race tower', 'Races: every car with its place, number, team colour and interval or gap to the leader (?gaps=interval|leader), pit, retired and finished markers, places gained or lost. Top left.'],
  ['battle', 'Battle box', 'Races: the focus car with its team, lap clock and sector split, the cars ahead and behind with gaps and trends, laps to go or time left. Bottom left.'],
  ['lowerthird', 'Driver lower third', 'Races: the focus car\u2019s driver, number, team and place for eight seconds when the focus changes; outside races when the director takes it. The battle box\u2019s spot, bottom left.'],
  ['progress', 'Race progress', 'Races: every car around the lap by its distance, the leader and the focus car marked. Top centre.'],
  ['flag', 'Flag and session', 'Every session: full-course yellow, a yellow in a sector, the chequered flag, the session over. In the progress strip\u2019s place, top centre; top right outside races, in the clock\u2019s.'],
  ['clock', 'Lap counter and clock', 'Every session: the lap of the race or the time left, stopped at the flag. Top right.'],
  ['lights', 'Start lights', 'Races: the start gantry, lights coming on and going out, then a moment more. Centre, under the top bar.'],
  ['grid', 'Starting grid', 'Races, before the start: the grid two by two. The right-hand column.'],
  ['captions', 'Captions', 'Races: every caption page by page (running order, qualifying, last laps, fastest laps, speed traps, pit stops, finishing order), beside the action (?layout=side, the right-hand column) or along the bottom (?layout=lower).'],
  ['comparison', 'Lap comparison', 'Races: the last three laps of two cars and the difference on each. The right-hand column, one card at a time.'],
  ['pit', 'Pit stop', 'Races: the focus car in the pit lane and its standing time in the box. The right-hand column, before the others.'],
  ['fastest', 'Fastest lap', 'Races: a card for eight seconds when the fastest lap of the race changes. The right-hand column.'],
  ['classification', 'Classification', 'Races, after the flag: every car with its finish status, gap and the fastest lap. The middle.'],
  ['winner', 'Winner', 'Races: the winner with race time, distance and average speed. The lower third\u2019s spot, bottom left.'],
  ['timing', 'Timing tower', 'Practice, qualifying, warm-up, test day: best laps (TB) or live timing (TL). Top left.'],
  ['focus', 'Focus car', 'Practice, qualifying, warm-up, test day: the car in focus against its target, with the list of times. Left.'],
  ['telemetry', 'Telemetry', 'The player\u2019s car: speed, gear, revs, pedals, fuel and laps of fuel, g, damage, temperatures. Bottom right.'],
  ['record', 'Track record', 'Outside races: the track record of this mod and track. The right-hand column.'],
  ['drivercard', 'Driver card', 'With --league: a driver\u2019s photo (or initials), flag, number, team, championship place and points and last results, put on air from the console for the focus car or any car. The lower third\u2019s spot, bottom left.'],
  ['standings', 'Championship standings', 'With --league: the drivers\u2019 or teams\u2019 championship, or the drivers\u2019 as if the race ended now, put on air from the console. The middle.'],
  ['notice', 'Race control notice', 'A notice from the console (penalty, under investigation, track limits, blue flag, free text) for its time. Bottom right.'],
];

function pageOptions(form) {
  const data = new FormData(form);
  const out = {};
  for (const key of ['theme', 'rows', 'scale', 'hold', 'layout', 'gaps']) {
    const value = String(data.get(key) || '').trim();
    if (value !== '') out[key] = value;
  }
  return out;
}

function main() {
  const { token } = readOptions(location.search);
  const form = document.getElementById('options-form');
  const list = document.getElementById('graphics');
  const preview = document.getElementById('preview-frame');
  const items = GRAPHIC_LIST.map(([name, title, about]) => {
    const item = document.createElement('li');
    item.dataset.graphic = name;
    const frame = document.createElement('div');
    frame.className = 'frame small';
    const iframe = document.createElement('iframe');
    iframe.title = `${title} preview`;
    iframe.loading = 'lazy';
    frame.appendChild(iframe);
    const text = document.createElement('div');
    text.className = 'about';
    const heading = document.createElement('h3');
    const link = document.createElement('a');
    link.textContent = title;
    heading.appendChild(link);
    const description = document.createElement('p');
    description.textContent = about;
    const url = document.createElement('div');
    url.className = 'url';
    const field = document.createElement('input');
    field.readOnly = true;
    field.setAttribute('aria-label', `${title} URL`);
    const copy = document.createElement('button');
    copy.type = 'button';
    copy.textContent = 'Copy';
    copy.addEventListener('click', async () => {
      field.select();
      try {
        await navigator.clipboard.writeText(field.value);
      } catch (error) {
        document.execCommand('copy');
      }
    });
    url.append(field, copy);
    text.append(heading, description, url);
    item.append(frame, text);
    list.appendChild(item);
    return { name, link, field, iframe, item };
  });
  groupBySpot(list, items, token);

  const refresh = () => {
    const extra = pageOptions(form);
    for (const item of items) {
      const path = withToken(`/overlay/${item.name}`, token, extra);
      item.link.href = path;
      item.field.value = new URL(path, location.href).href;
      if (item.iframe.getAttribute('src') !== path) item.iframe.src = path;
    }
    const broadcast = withToken('/overlay/broadcast', token, extra);
    if (preview.getAttribute('src') !== broadcast) preview.src = broadcast;
  };
  form.addEventListener('change', refresh);
  refresh();

  const status = document.getElementById('connection');
  const poll = async () => {
    let text;
    let waiting = true;
    try {
      const response = await fetch(withToken('/api/state', token), { cache: 'no-store' });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      [text, waiting] = describe(await response.json());
    } catch (error) {
      text = `The overlay server does not answer (${error.message}). Is velmora-overlay still running? The graphics reconnect by themselves.`;
    }
    status.textContent = text;
    status.dataset.waiting = waiting ? 'yes' : 'no';
    try {
      const response = await fetch(withToken('/api/publish', token), { cache: 'no-store' });
      const publishing = response.ok ? await response.json() : null;
      publishLine.hidden = !publishing;
      if (publishing) {
        publishLine.textContent = describePublishing(publishing);
        publishLine.dataset.connected = publishing.connected ? 'yes' : 'no';
      }
    } catch (error) {
      publishLine.hidden = true;
    }
  };
  const publishLine = document.getElementById('publishing');
  poll();
  setInterval(poll, 3000);
  showLeague(token);
}

// The league folder's problems (a roster row that cannot be read, by line and
// column), where the operator looks first.
async function showLeague(token) {
  const box = document.getElementById('league');
  if (!box) return;
  let info;
  try {
    const response = await fetch(withToken('/api/league', token), { cache: 'no-store' });
    if (!response.ok) return;
    info = await response.json();
  } catch (error) {
    return;
  }
  const said = box.querySelector('.league-text');
  const list = box.querySelector('.league-problems');
  list.replaceChildren();
  if (!info.folder) {
    said.textContent = 'No league folder: start velmora-overlay with --league DIR for the roster, results and standings.';
    box.dataset.problems = '0';
    return;
  }
  const drivers = info.roster && Number.isInteger(info.roster.drivers) ? info.roster.drivers : 0;
  const problems = Array.isArray(info.problems) ? info.problems : [];
  said.textContent = `League folder ${info.folder}: ${drivers} drivers in the roster` +
    (problems.length ? `; ${problems.length === 1 ? 'one problem' : `${problems.length} problems`} of its files:` : '.');
  for (const problem of problems) {
    const item = document.createElement('li');
    item.textContent = problem.text;
    list.appendChild(item);
  }
  box.dataset.problems = String(problems.length);
}

// The live timing publisher (--publish) in a sentence: connected or why not, what waits, what was dropped.
export function describePublishing(p) {
  const waiting = `${p.queued} message${p.queued === 1 ? '' : 's'} (${p.queueBytes} bytes) waiting`;
  const dropped = `${p.deltasDropped} update${p.deltasDropped === 1 ? '' : 's'} dropped for a slow broker`;
  if (p.connected) return `Live timing: published to ${p.target}; ${waiting}, ${dropped}.`;
  const why = p.lastError ? ` (${p.lastError})` : '';
  return `Live timing: not connected to ${p.target}${why}; ${p.condition === 'connecting' ? 'connecting' : 'trying again'}. `
    + `The graphics here are not affected. ${dropped}.`;
}

// The graphics under the spot each lives in, as the server's catalogue says:
// the graphics of one spot take turns, those of different spots go together.
async function groupBySpot(list, items, token) {
  let catalogue;
  try {
    const response = await fetch(withToken('/api/scene', token), { cache: 'no-store' });
    if (!response.ok) return;
    catalogue = await response.json();
  } catch (error) {
    return;
  }
  const spotOf = new Map(catalogue.graphics.map((graphic) => [graphic.name, graphic.spots[0]]));
  for (const spot of catalogue.spots) {
    const members = items.filter((entry) => spotOf.get(entry.name) === spot.name);
    if (members.length === 0) continue;
    const head = document.createElement('li');
    head.className = 'spot-head';
    head.dataset.spot = spot.name;
    const title = document.createElement('h3');
    title.textContent = `${spot.title}: ${members.length > 1 ? 'one of these at a time' : 'on its own'}`;
    head.appendChild(title);
    list.appendChild(head);
    for (const entry of members) list.appendChild(entry.item);
  }
}

const SCENES = { race: 'a race', focus: 'practice or qualifying', tower: 'practice or qualifying (timing tower)', blank: 'between sessions' };

// The server's state in a sentence, and whether it is still waiting.
export function describe(state) {
  const channels = ['score', 'telemetry', 'header', 'field'].filter((key) => state[key]);
  if (channels.length === 0) {
    return ['Waiting for the simulator: start it (or the demo) and the graphics come up by themselves.', true];
  }
  if (state.header && state.header.started === false && (!state.score || state.score.kind === 'blank')) {
    return ['The simulator is running: waiting for its first session.', true];
  }
  const scene = state.score ? SCENES[state.score.kind] || 'a session' : 'a session';
  return [`Live: ${scene}, ${feedWords(state.field)}; theme ${state.theme}.${settingsWarning(state.field)}`, false];
}

// Where the graphics take the field from, in words.
function feedWords(field) {
  switch (feedStatus({ field })) {
    case 'read': return 'with the field feed';
    case 'newer': {
      const layout = typeof field.layout === 'string' ? ` (layout ${field.layout})` : '';
      return `from the display pages: the field feed is from a newer plug-in${layout} than this overlay server reads, and is not read (install the overlay server that came with the plug-in)`;
    }
    case 'unreadable': {
      const why = typeof field.unreadable === 'string' ? ` (${field.unreadable})` : '';
      return `from the display pages: the field feed could not be read${why}`;
    }
    default: return 'from the display pages (no field feed from this plug-in)';
  }
}

// A settings file with lines the plug-in could not use leaves hotkeys unbound
// without a sound: say so where the operator looks first.
function settingsWarning(field) {
  const settings = field && field.settings;
  if (!settings || !(settings.problems > 0)) return '';
  const lines = settings.problems === 1 ? '1 line' : `${settings.problems} lines`;
  const first = settings.firstProblem ? ` (first: ${settings.firstProblem})` : '';
  return ` The plug-in could not use ${lines} of TvSetting.ini${first}; its report is in Plugins\\Velmora\\Velmora.log.`;
}

main();
