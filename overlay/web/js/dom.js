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

// Rows kept by key: a row that stays keeps its element and moves to its new
// place (the CSS transitions the transform), a new row fades in, a row that
// went fades out and is then removed.
export class KeyedRows {
  constructor(container, build) {
    this.container = container;
    this.build = build;
    this.rows = new Map();
  }

  update(items, keyOf, fill) {
    // Into rows already on screen, new ones wait for the moves (see the CSS);
    // a list filled afresh shows at once.
    let standing = 0;
    for (const row of this.rows.values()) if (!row.leaving) standing += 1;
    setClass(this.container, 'settled', standing > 0);
    const seen = new Set();
    items.forEach((item, index) => {
      let key = keyOf(item, index);
      if (seen.has(key)) key = `${key}#${index}`;
      seen.add(key);
      let row = this.rows.get(key);
      if (!row || row.leaving) {
        if (row) row.node.remove();
        const node = this.build();
        node.classList.add('row', 'entering');
        row = { node, leaving: false };
        this.rows.set(key, row);
        this.container.appendChild(node);
        requestAnimationFrame(() => requestAnimationFrame(() => node.classList.remove('entering')));
      }
      const position = String(index);
      if (row.node.style.getPropertyValue('--i') !== position) row.node.style.setProperty('--i', position);
      setClass(row.node, 'alt', index % 2 === 1);
      fill(row.node, item, index);
    });
    for (const [key, row] of this.rows) {
      if (seen.has(key) || row.leaving) continue;
      row.leaving = true;
      row.node.classList.add('leaving');
      setTimeout(() => {
        if (this.rows.get(key) === row) {
          this.rows.delete(key);
          row.node.remove();
        }
      }, 450);
    }
    this.container.style.setProperty('--rows', String(items.length));
  }

  clear() {
    this.update([], () => '', () => {});
  }
}
