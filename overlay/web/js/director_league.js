// The console's league panel: a driver card or the standings on air, race
// control notices sent and listed. It sends as the console's commands do,
// with the control token the console keeps for this tab.

import { readOptions, withToken } from './overlay.js';
import { el, setText, setClass } from './dom.js';

const TOKEN_KEY = 'velmora-control-token';
const KINDS = { penalty: 'Penalty', investigation: 'Under investigation', 'track-limits': 'Track limits', 'blue-flag': 'Blue flag', text: 'Race control' };

function main() {
  const { token } = readOptions(location.search);
  const panel = document.getElementById('league-panel');
  if (!panel) return;
  const carSelect = document.getElementById('league-car');
  const noticeCar = document.getElementById('notice-car');
  const form = document.getElementById('notice-form');
  const kind = document.getElementById('notice-kind');
  const text = document.getElementById('notice-text');
  const seconds = document.getElementById('notice-seconds');
  const list = document.getElementById('notices');
  const status = { sent: [] };
  window.velmoraLeague = status;

  const post = async (path, body) => {
    const headers = { 'Content-Type': 'application/json' };
    const control = sessionStorage.getItem(TOKEN_KEY) || '';
    if (control) headers.Authorization = `Bearer ${control}`;
    let code = 0;
    let answer = {};
    try {
      const response = await fetch(withToken(path, token), { method: 'POST', headers, body: JSON.stringify(body), cache: 'no-store' });
      code = response.status;
      answer = await response.json().catch(() => ({}));
    } catch (error) {
      code = 0;
    }
    status.sent.push({ path, body, status: code, error: answer.error || '' });
    if (code === 401) {
      const tokenForm = document.getElementById('token-form');
      if (tokenForm) tokenForm.hidden = false;
    }
    return { ok: code === 200, code, answer };
  };

  for (const button of panel.querySelectorAll('button[data-show]')) {
    button.addEventListener('click', async () => {
      const graphic = button.dataset.show || null;
      const body = { graphic };
      if (graphic === 'card' && carSelect.value !== '') body.car = Number(carSelect.value);
      const { ok } = await post('/api/league/show', body);
      setClass(button, 'refused', !ok);
    });
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const body = { kind: kind.value, seconds: Number(seconds.value) || 8 };
    if (text.value.trim()) body.text = text.value.trim();
    if (noticeCar.value !== '') body.car = Number(noticeCar.value);
    const { ok, code, answer } = await post('/api/notice', body);
    if (ok) {
      text.value = '';
      refreshNotices();
    } else {
      const item = el('li', 'refused', `${code || 'no answer'} ${answer.error || ''}`);
      list.prepend(item);
    }
  });

  // The cars to choose from, by their slot.
  const fillCars = (cars) => {
    for (const select of [carSelect, noticeCar]) {
      const keep = select.value;
      const first = select.options[0];
      const wanted = cars.map((car) => `${car.slot}|${car.label}`).join('\n');
      if (select.dataset.cars === wanted) continue;
      select.dataset.cars = wanted;
      select.replaceChildren(first, ...cars.map((car) => {
        const option = el('option', '', car.label);
        option.value = String(car.slot);
        return option;
      }));
      select.value = [...select.options].some((o) => o.value === keep) ? keep : '';
    }
  };

  const refreshNotices = async () => {
    try {
      const response = await fetch(withToken('/api/league', token), { cache: 'no-store' });
      if (!response.ok) return;
      const info = await response.json();
      const items = (Array.isArray(info.notices) ? info.notices : []).map((n) => {
        const time = typeof n.at === 'string' ? n.at.slice(11, 19) : '';
        const about = n.carName ? ` \u00B7 ${n.carNumber ? `#${n.carNumber} ` : ''}${n.carName}` : '';
        const item = el('li', n.onAir ? 'on-air' : '', `${time}  ${KINDS[n.kind] || n.kind}${about}: ${n.text}${n.onAir ? '  (on air)' : ''}`);
        item.dataset.id = String(n.id);
        return item;
      });
      const refused = [...list.querySelectorAll('li.refused')].slice(0, 3);
      list.replaceChildren(...refused, ...items);
    } catch (error) {
      // The console's own status line says when the server is gone.
    }
  };

  const refreshCars = async () => {
    try {
      const response = await fetch(withToken('/api/state', token), { cache: 'no-store' });
      if (!response.ok) return;
      const state = await response.json();
      const cars = state.field && Array.isArray(state.field.cars) ? state.field.cars : [];
      fillCars(cars.filter((car) => Number.isInteger(car.slot)).map((car) => {
        const league = car.league || {};
        const name = league.fullName || car.driver;
        const number = league.number || '';
        return { slot: car.slot, label: `${car.place}. ${number ? `#${number} ` : ''}${name}` };
      }));
    } catch (error) {
      // As above.
    }
  };
  refreshCars();
  refreshNotices();
  setInterval(refreshCars, 2000);
  setInterval(refreshNotices, 2000);
  setText(list, '');
}

main();
