// Small DOM helpers shared by the graphics: elements, text that is only
// touched when it changes, showing and hiding with the theme's transition,
// and lists whose rows slide to their new places.

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Builds a child for every "name" in a template such as
// "place|driver|team" and returns them by name: { place: <span>, ... }.
export function fields(parent, names, tag = 'span') {
  const out = {};
  for (const name of names.split('|')) {
    out[name] = el(tag, name);
    parent.appendChild(out[name]);
  }
  return out;
}

export function setText(node, text) {
  const value = text === null || text === undefined ? '' : String(text);
  if (node.textContent !== value) node.textContent = value;
}

export function setClass(node, name, on) {
  if (node.classList.contains(name) !== Boolean(on)) node.classList.toggle(name, Boolean(on));
}

export function setData(node, name, value) {
  const text = value === null || value === undefined ? '' : String(value);
  if (node.dataset[name] !== text) node.dataset[name] = text;
}

// A graphic is in the page all the time; "on" slides it in, its absence out.
export function show(node, on) {
  setClass(node, 'on', on);
  node.setAttribute('aria-hidden', on ? 'false' : 'true');
}

// Replays a CSS animation named by `className` (a caption page turning).
export function replay(node, className) {
  node.classList.remove(className);
  void node.offsetWidth;  // restart the animation
  node.classList.add(className);
}

// Rows kept by key (the car, never the index), moved as TV lists move them
// (FLIP): each row is measured where it is on screen, even in the middle of
// a move, laid out at its new slot, and slid from the one to the other.
// A new order waits for the move under way to end, so that every move ends
// with one row a slot before the next begins: places that change on every
// update then step once a move instead of sliding for ever. Rows that come
// fade in at their slot, rows that go fade out where they stand.
export const MOVE_MS = 350;
const FADE_MS = 150;
// However few frames a page draws, a move holds the next order this long at most.
const MOVES_BOUND_MS = 1000;
const EASE = 'cubic-bezier(0.45, 0, 0.2, 1)';

// The theme's --speed (0 turns movement off), read once per page.
let speedFactor = null;
function speed() {
  if (speedFactor === null) {
    const value = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--speed'));
    speedFactor = Number.isFinite(value) && value >= 0 ? Math.min(value, 400 / MOVE_MS) : 1;
  }
  return speedFactor;
}

export class KeyedRows {
  constructor(container, build) {
    this.container = container;
    this.build = build;
    this.rows = new Map();
    this.order = '';
    this.moves = null;
    this.pending = null;
  }

  update(items, keyOf, fill) {
    const seen = new Set();
    const keys = items.map((item, index) => {
      let key = String(keyOf(item, index));
      if (seen.has(key)) key = `${key}#${index}`;
      seen.add(key);
      return key;
    });
    const order = keys.join('\n');
    if (order !== this.order && this.moves) {
      // The latest of the updates that came during the move is drawn when
      // the move ends.
      this.pending = { items, keys, fill };
      return;
    }
    this.pending = null;
    this.draw(items, keys, fill, order);
  }

  // Once every animation of a move has played to its end (on a page that
  // draws few frames, later than its nominal time), or at the latest after
  // a bound: then the order that waited is drawn.
  awaitMoves(animations, factor) {
    const moves = { animations };
    this.moves = moves;
    this.container.dataset.moving = 'yes';
    const done = () => {
      if (this.moves !== moves) return;
      clearTimeout(moves.timer);
      this.moves = null;
      const next = this.pending;
      this.pending = null;
      if (next) this.draw(next.items, next.keys, next.fill, next.keys.join('\n'));
      if (!this.moves) delete this.container.dataset.moving;
    };
    Promise.all(animations.map((animation) => animation.finished.catch(() => null))).then(done);
    moves.timer = setTimeout(() => {
      for (const animation of animations) {
        try {
          animation.finish();
        } catch (error) {
          // One that cannot finish has been cancelled: nothing left of it to wait for.
        }
      }
      done();
    }, MOVES_BOUND_MS + (MOVE_MS + 2 * FADE_MS) * factor);
  }

  draw(items, keys, fill, order) {
    const reordered = order !== this.order;
    this.order = order;
    if (!reordered) {
      items.forEach((item, index) => fill(this.rows.get(keys[index]).node, item, index));
      return;
    }
    const factor = speed();
    const box = this.container.getBoundingClientRect();
    // On screen the page may be scaled (?scale=); moves are in its own pixels.
    const scale = this.container.offsetWidth > 0 ? box.width / this.container.offsetWidth : 1;
    // First: where every row is on screen now, its move in flight included.
    const before = new Map();
    let standing = 0;
    for (const [key, row] of this.rows) {
      if (row.leaving) continue;
      standing += 1;
      before.set(key, (row.node.getBoundingClientRect().top - box.top) / (scale || 1));
    }
    const wanted = new Set(keys);
    const leaving = [];
    for (const [key, row] of this.rows) {
      if (wanted.has(key) || row.leaving) continue;
      row.leaving = true;
      row.node.classList.add('leaving');
      leaving.push([key, row]);
    }
    const entering = [];
    items.forEach((item, index) => {
      const key = keys[index];
      let row = this.rows.get(key);
      if (row && row.leaving) {
        if (row.fade) {
          row.fade.oncancel = null;
          row.fade.onfinish = null;
          row.fade.cancel();
        }
        row.node.remove();
        row = null;
      }
      if (!row) {
        const node = this.build();
        node.classList.add('row');
        row = { node, leaving: false, move: null, fade: null };
        this.rows.set(key, row);
        this.container.appendChild(node);
        entering.push(row);
      }
      const position = String(index);
      if (row.node.style.getPropertyValue('--i') !== position) row.node.style.setProperty('--i', position);
      setClass(row.node, 'alt', index % 2 === 1);
      fill(row.node, item, index);
    });
    this.container.style.setProperty('--rows', String(items.length));
    // Last, then invert and play: each row that stays slides from where it
    // was to its slot.
    let moved = false;
    const animations = [];
    const fading = [];
    for (const [key, top] of before) {
      const row = this.rows.get(key);
      if (!row || row.leaving) continue;
      if (row.move) {
        const old = row.move;
        row.move = null;
        old.cancel();
        row.node.classList.remove('moving');
        row.node.style.zIndex = '';
      }
      const delta = top - row.node.offsetTop;
      if (Math.abs(delta) < 0.5 || factor === 0) continue;
      moved = true;
      // The row that travels furthest passes over the others, on a panel of its own.
      const move = row.node.animate([{ transform: `translateY(${delta}px)` }, { transform: 'none' }],
        { duration: MOVE_MS * factor, easing: EASE });
      row.node.classList.add('moving');
      row.node.style.zIndex = String(1 + Math.round(Math.abs(delta)));
      const landed = () => {
        if (row.move !== move) return;
        row.node.classList.remove('moving');
        row.node.style.zIndex = '';
      };
      move.onfinish = landed;
      move.oncancel = landed;
      row.move = move;
      animations.push(move);
    }
    // A row that goes fades out where it stands; where rows move, it is gone
    // at once, before any row passes over it.
    for (const [key, row] of leaving) {
      if (row.move) row.move.cancel();
      const done = () => {
        if (this.rows.get(key) === row) this.rows.delete(key);
        row.node.remove();
      };
      if (moved || factor === 0) {
        done();
        continue;
      }
      row.node.style.transform = `translateY(${before.get(key) - row.node.offsetTop}px)`;
      row.fade = row.node.animate([{ opacity: 1 }, { opacity: 0 }], { duration: FADE_MS * factor, fill: 'forwards' });
      row.fade.onfinish = done;
      row.fade.oncancel = done;
      fading.push(row.fade);
      animations.push(row.fade);
    }
    // Into a list already on screen, a new row fades in at its slot once the
    // rows that go have gone and the rows that move have passed; a list
    // filled afresh shows at once.
    const wait = moved ? MOVE_MS : fading.length > 0 ? FADE_MS : 0;
    if (standing > 0 && factor > 0) {
      for (const row of entering) {
        animations.push(row.node.animate([{ opacity: 0 }, { opacity: 1 }],
          { duration: FADE_MS * factor, delay: wait * factor, fill: 'backwards' }));
      }
    }
    if (animations.length > 0) this.awaitMoves(animations, factor);
  }

  clear() {
    this.update([], () => '', () => {});
  }
}
