// The telemetry strip of the player's car: speed, gear, revs against the
// limit, throttle and brake, fuel and laps of fuel, g, damage, temperatures.

import { el, fields, setText, setClass, setData, show } from './dom.js';
import * as fmt from './format.js';
import { fieldOf } from './field.js';

function bar(parent, name, label) {
  const box = el('div', `meter ${name}`);
  const track = el('span', 'track');
  const fill = el('span', 'fill');
  track.appendChild(fill);
  box.append(el('span', 'label', label), track);
  parent.appendChild(box);
  return fill;
}

function setFill(fill, fraction) {
  const value = Number.isFinite(fraction) ? Math.max(0, Math.min(1, fraction)) : 0;
  const text = value.toFixed(3);
  if (fill.style.getPropertyValue('--fill') !== text) fill.style.setProperty('--fill', text);
}

// The car the telemetry is of: the player's, as the field feed marks it.
export function playerCar(state) {
  const model = fieldOf(state);
  if (!model) return null;
  const slot = model.onAir && Number.isInteger(model.onAir.playerSlot) ? model.onAir.playerSlot : null;
  return model.cars.find((car) => car.player) || model.cars.find((car) => slot !== null && car.slot === slot) || null;
}

export function telemetry(root) {
  const strip = el('div', 'panel telemetry');
  root.appendChild(strip);
  // Whose car this is: the host sends the player's car, whichever car the
  // rest of the picture follows.
  const name = el('div', 'tele-name');
  const n = fields(name, 'place|code');
  const main = el('div', 'tele-main');
  const m = fields(main, 'gear|speed|unit');
  setText(m.unit, 'KM/H');
  const revs = el('div', 'tele-revs');
  const revFill = bar(revs, 'rpm', 'RPM');
  const rpmText = el('span', 'rpm-value');
  revs.appendChild(rpmText);
  const pedals = el('div', 'tele-pedals');
  const throttle = bar(pedals, 'throttle', 'THR');
  const brake = bar(pedals, 'brake', 'BRK');
  const side = el('div', 'tele-side');
  const s = fields(side, 'fuel|laps|lateral|longitudinal|water|oil', 'div');
  const damage = el('div', 'tele-damage');
  for (let i = 0; i < 8; i += 1) damage.appendChild(el('span', 'dent'));
  strip.append(name, main, revs, pedals, side, damage);

  return {
    update(state) {
      const page = state && state.telemetry;
      const on = Boolean(page && page.kind === 'telemetry');
      show(root, on);
      if (!on) return;
      setData(strip, 'status', page.status || '');
      const car = playerCar(state);
      setClass(name, 'none', !car);
      setText(n.place, car && Number.isInteger(car.place) ? `P${car.place}` : '');
      setText(n.code, car ? car.code || car.short : '');
      setText(m.gear, fmt.gear(page.gear));
      setText(m.speed, typeof page.speedKmh === 'number' ? Math.max(0, Math.trunc(page.speedKmh)) : '');
      const limit = typeof page.rpmLimit === 'number' && page.rpmLimit > 0 ? page.rpmLimit : null;
      const rpm = typeof page.rpm === 'number' ? page.rpm : null;
      setFill(revFill, limit && rpm !== null ? rpm / limit : 0);
      setText(rpmText, rpm === null ? '' : String(rpm));
      // Near the limit the revs turn to the theme's shift colour.
      setClass(revs, 'shift', Boolean(limit && rpm !== null && rpm >= 0.95 * limit));
      setFill(throttle, typeof page.throttlePct === 'number' ? page.throttlePct / 100 : 0);
      setFill(brake, typeof page.brakePct === 'number' ? page.brakePct / 100 : 0);
      setText(s.fuel, typeof page.fuelL === 'number' ? `FUEL ${page.fuelL.toFixed(1)} L` : '');
      setText(s.laps, typeof page.fuelLaps === 'number' ? `${page.fuelLaps.toFixed(1)} LAPS` : '');
      setText(s.lateral, typeof page.lateralG === 'number' ? `LAT ${page.lateralG.toFixed(2)} G` : '');
      setText(s.longitudinal, typeof page.longitudinalG === 'number' ? `LON ${page.longitudinalG.toFixed(2)} G` : '');
      setText(s.water, typeof page.waterC === 'number' ? `WATER ${Math.round(page.waterC)}\u00B0` : '');
      setText(s.oil, typeof page.oilC === 'number' ? `OIL ${Math.round(page.oilC)}\u00B0` : '');
      const dents = Array.isArray(page.damage) ? page.damage : [];
      [...damage.children].forEach((dent, i) => setData(dent, 'level', Number.isInteger(dents[i]) ? Math.max(0, Math.min(2, dents[i])) : ''));
      setClass(damage, 'unknown', dents.length === 0);
    },
  };
}
