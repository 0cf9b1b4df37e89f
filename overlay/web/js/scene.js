// The scene: which graphic owns each spot of the frame, as the server decides
// it (`scene` in /api/state, docs/overlay-state.md), so that every page and
// every OBS source agrees. A graphic shows only while it owns a spot; the
// parts of a graphic that sit in another spot (marked data-spot="tower")
// show only while it owns that one too. When a spot changes hands, the old
// owner goes out before the new one comes in.

export const SPOTS = ['tower', 'topbar', 'lower', 'side', 'centre', 'corner'];

// How long a leaving owner takes to go (the CSS's fade, at --speed 1).
const LEAVE_MS = 300;

// ?scene=off: this page shows every graphic that has something to show,
// whoever owns its spot (a monitor beside the picture, not the picture).
let free = false;

export function setFree(value) {
  free = Boolean(value);
}

// True when the document's scene decides who shows: cards that are up for a
// while (the lower third, the fastest lap, the lights) leave their timing to it.
export function sceneLeads(state) {
  return !free && Boolean(state && state.scene && state.scene.spots && typeof state.scene.spots === 'object');
}

// The spots `name` holds in this document; null when the document has no scene.
export function spotsHeld(state, name) {
  if (!sceneLeads(state)) return null;
  const spots = state.scene.spots;
  return SPOTS.filter((spot) => spots[spot] && spots[spot].graphic === name);
}

// The owner of each spot, for the console and tests: { spot: name | null }.
export function owners(state) {
  const out = {};
  const spots = state && state.scene && state.scene.spots;
  for (const spot of SPOTS) out[spot] = spots && spots[spot] && typeof spots[spot].graphic === 'string' ? spots[spot].graphic : null;
  return out;
}

// Sets, on every graphic's section, the spots it owns (data-owns) and the
// class `owner`; the CSS shows a graphic only with both `on` (it has
// something to show) and `owner`.
export class SceneGate {
  constructor(nodes) {
    this.nodes = nodes;
    this.held = new Map(nodes.map((node) => [node, ''])); // node -> "lower tower"
    this.timers = new Map();
  }

  apply(state) {
    const all = SPOTS.join(' ');
    const next = new Map();
    for (const node of this.nodes) {
      const spots = spotsHeld(state, node.dataset.graphic);
      next.set(node, spots === null ? all : spots.join(' '));
    }
    // Who waits is worked out on the picture as it was, before any owner changes.
    const shown = new Set(this.nodes.filter(isShown));
    const changes = [];
    for (const node of this.nodes) {
      const before = this.held.get(node);
      const now = next.get(node);
      if (before === now) continue;
      const gained = now.split(' ').filter((spot) => spot && !before.split(' ').includes(spot));
      // Someone else was on screen in a spot this one comes into: it waits
      // until that one has gone.
      const waits = gained.length > 0 && this.nodes.some((other) => other !== node && shown.has(other) &&
        this.held.get(other).split(' ').some((spot) => gained.includes(spot)) &&
        !next.get(other).split(' ').some((spot) => gained.includes(spot)));
      changes.push([node, now, waits]);
    }
    for (const [node, now, waits] of changes) {
      if (waits) this.delay(node);
      node.dataset.owns = now;
      node.classList.toggle('owner', now !== '');
    }
    this.held = next;
  }

  delay(node) {
    node.style.setProperty('--enter-delay', `calc(${LEAVE_MS}ms * var(--speed, 1))`);
    clearTimeout(this.timers.get(node));
    this.timers.set(node, setTimeout(() => node.style.removeProperty('--enter-delay'), 4 * LEAVE_MS));
  }
}

function isShown(node) {
  return node.classList.contains('on') && node.classList.contains('owner');
}
