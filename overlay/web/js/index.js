// The index page: a link, an OBS URL and a live preview for every graphic,
// the URLs carrying this page's token and the options chosen in the form.
const GRAPHICS = [
  ['battle', 'Battle box', 'Races: the focus car with the cars ahead and behind, gaps, lap clock and sector split.'],
  ['lights', 'Start lights', 'Races: the red lights coming on and going out.'],
  ['tower', 'Timing tower', 'Races: the lap chart, when no caption runs.'],
  ['captions', 'Captions', 'Races: running order, qualifying, last and fastest laps, speed traps, pit stops, results.'],
  ['fastest', 'Fastest lap', 'Races: a card when the fastest lap changes.'],
  ['pit', 'Pit stop', 'Races: the focus car\u2019s stop with its standing time.'],
  ['comparison', 'Lap comparison', 'Races: the last three laps of the focus car against the car ahead.'],
  ['winner', 'Winner', 'Races: once the leader has taken the flag.'],
  ['timing', 'Practice & qualifying', 'The timing tower, best laps or live timing, when the operator has it on.'],
  ['focus', 'Focus card', 'Practice and qualifying: the focus car\u2019s lap against the reference, and the best laps.'],
  ['telemetry', 'Telemetry', 'Speed, gear, revs, pedals, fuel, g and damage of the player\u2019s car.'],
  ['record', 'Track record', 'The track record from the mod\u2019s record file, outside races.'],
];

const token = new URLSearchParams(location.search).get('token') || '';
const form = document.getElementById('options');

function query() {
  const params = new URLSearchParams();
  if (token) params.set('token', token);
  for (const field of form.elements) {
    if (field.name && field.value !== '') params.set(field.name, field.value);
  }
  const text = params.toString();
  return text ? `?${text}` : '';
}

function urlOf(name) {
  return `${location.origin}/overlay/${name}${query()}`;
}

function card(container, name, title, about) {
  const box = document.createElement('article');
  box.className = 'graphic-card';
  box.dataset.name = name;
  const heading = document.createElement('h3');
  const link = document.createElement('a');
  link.className = 'graphic-link';
  link.textContent = title;
  link.target = '_blank';
  heading.append(link);
  const text = document.createElement('p');
  text.textContent = about;
  const preview = document.createElement('div');
  preview.className = 'preview';
  const frame = document.createElement('iframe');
  frame.title = `${title} preview`;
  frame.loading = 'lazy';
  frame.tabIndex = -1;
  preview.append(frame);
  // The 1920x1080 page scaled to the preview's width.
  new ResizeObserver(() => preview.style.setProperty('--k', String(preview.clientWidth / 1920))).observe(preview);
  const copy = document.createElement('div');
  copy.className = 'copy';
  const field = document.createElement('input');
  field.readOnly = true;
  field.className = 'obs-url';
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = 'Copy';
  button.addEventListener('click', async () => {
    field.select();
    try {
      await navigator.clipboard.writeText(field.value);
      button.textContent = 'Copied';
    } catch (error) {
      document.execCommand('copy');
      button.textContent = 'Copied';
    }
    setTimeout(() => { button.textContent = 'Copy'; }, 1500);
  });
  copy.append(field, button);
  box.append(heading, preview, copy, text);
  container.append(box);
  return { link, frame, field };
}

const cards = [];
const wide = document.querySelector('.graphic[data-name="broadcast"]');
cards.push(['broadcast', card(wide, 'broadcast', 'Broadcast package', 'Every graphic in one source.')]);
const grid = document.getElementById('graphics');
for (const [name, title, about] of GRAPHICS) cards.push([name, card(grid, name, title, about)]);

function refresh() {
  for (const [name, parts] of cards) {
    const url = urlOf(name);
    parts.link.href = url;
    parts.field.value = url;
    if (parts.frame.src !== url) parts.frame.src = url;
  }
}
let timer = null;
form.addEventListener('input', () => {
  clearTimeout(timer);
  timer = setTimeout(refresh, 400);
});
refresh();

// Whether the server sees the plug-in's pages yet.
const status = document.getElementById('connection');
async function poll() {
  try {
    const response = await fetch(`/api/state${token ? `?token=${encodeURIComponent(token)}` : ''}`, { cache: 'no-store' });
    if (!response.ok) throw new Error(String(response.status));
    const state = await response.json();
    const live = state.score || state.telemetry || state.header;
    status.dataset.state = live ? 'live' : 'waiting';
    status.textContent = live
      ? `Reading the simulator\u2019s pages (theme: ${state.theme}).`
      : 'The server runs; the simulator has not written any page yet.';
  } catch (error) {
    status.dataset.state = 'down';
    status.textContent = 'The server does not answer.';
  }
  setTimeout(poll, 3000);
}
poll();
