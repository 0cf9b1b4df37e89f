// The index page: every graphic with its link, the URL to paste into OBS
// (the options and the token carried) and a live preview.

import { readOptions, withToken } from './overlay.js';

export const GRAPHIC_LIST = [
  ['broadcast', 'Broadcast package', 'Every graphic below in one 1920x1080 source, each showing when the session calls for it.'],
  ['battle', 'Battle box', 'Races: the focus car with its team, lap clock and sector split, the cars ahead and behind with gaps and trends, laps to go or time left.'],
  ['lights', 'Start lights', 'Races: the start gantry, lights coming on and going out.'],
  ['tower', 'Race tower', 'Races: the lap chart as a timing tower, rows moving as places change.'],
  ['captions', 'Captions', 'Races: every caption (running order, qualifying, last laps, fastest laps, speed traps, pit stops, finishing order) as a full-screen list, page by page.'],
  ['fastest', 'Fastest lap', 'Races: a card when the fastest lap of the race changes.'],
  ['pit', 'Pit stop', 'Races: the focus car in the pit lane and its standing time in the box.'],
  ['comparison', 'Lap comparison', 'Races: the last three laps of two cars and the difference on each.'],
  ['winner', 'Winner', 'Races: the winner with race time, distance and average speed.'],
  ['timing', 'Timing tower', 'Practice, qualifying, warm-up, test day: best laps (TB) or live timing (TL).'],
  ['focus', 'Focus car', 'Practice, qualifying, warm-up, test day: the car in focus against the reference, with the list of times.'],
  ['telemetry', 'Telemetry', 'The player\u2019s car: speed, gear, revs, pedals, fuel and laps of fuel, g, damage, temperatures.'],
  ['record', 'Track record', 'The track record of this mod and track.'],
];

function pageOptions(form) {
  const data = new FormData(form);
  const out = {};
  for (const key of ['theme', 'rows', 'scale', 'hold']) {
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
    return { name, link, field, iframe };
  });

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
    try {
      const response = await fetch(withToken('/api/state', token), { cache: 'no-store' });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const state = await response.json();
      const channels = ['score', 'telemetry', 'header'].map((key) => `${key} ${state[key] ? state[key].kind || 'on' : 'waiting'}`);
      status.textContent = `Server state ${state.sequence}, theme ${state.theme}: ${channels.join(', ')}.`;
    } catch (error) {
      status.textContent = `The server does not answer (${error.message}); the graphics reconnect by themselves.`;
    }
  };
  poll();
  setInterval(poll, 3000);
}

main();
