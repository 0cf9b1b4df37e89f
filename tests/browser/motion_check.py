"""What a viewer would call a broken picture, watched from inside a page:
every 100 ms the sampler boxes every text that can be seen (its own text
nodes, effective opacity 0.3 or more, clipped by every parent that clips its
overflow and by the 1920x1080 frame). Two texts whose boxes overlap by more
than 30% of the smaller, neither inside the other, for 0.5 s or more are a
fault; so is a list on screen with no row to be seen for 0.5 s or more.

The sampler runs on the page's own timer, so several pages of one browser
are watched at once; a gap between samples, or between the page's frames,
longer than a quarter second (a busy machine) ends every run instead of
stretching it."""

SAMPLE_MS = 100
HOLD_MS = 500
SHARE = 0.3
MIN_OPACITY = 0.3

INSTALL = """
const [sampleMs, holdMs, share, minOpacity] = arguments;
if (window.__motion) return true;
const FRAME = [0, 0, 1920, 1080];
const ids = new WeakMap();
let nextId = 1;
const idOf = (node) => { let id = ids.get(node); if (!id) { id = nextId++; ids.set(node, id); } return id; };
const cut = (a, b) => [Math.max(a[0], b[0]), Math.max(a[1], b[1]), Math.min(a[2], b[2]), Math.min(a[3], b[3])];
const area = (r) => Math.max(0, r[2] - r[0]) * Math.max(0, r[3] - r[1]);
// A text inside another (a label on a bar, say): within it and clearly the
// smaller. Two texts of one size on one spot are no such thing: they stack.
const inside = (a, b) => a[0] >= b[0] - 1 && a[1] >= b[1] - 1 && a[2] <= b[2] + 1 && a[3] <= b[3] + 1 &&
  area(a) < 0.8 * area(b);
const motion = { samples: 0, gaps: 0, faults: [], runs: new Map(), empty: new Map(), last: null, phases: {},
                 stopped: false, worst: 0 };
window.__motion = motion;

const graphicOf = (element) => { const s = element.closest('section.graphic'); return s ? s.dataset.graphic : ''; };
const where = () => {
  const state = window.velmora && window.velmora.state;
  const session = state && state.field && state.field.session;
  return session ? `${session.typeName || '?'}/${session.phaseName || '?'} ${Math.round((session.timeMs || 0) / 1000)} s` : '';
};

function sample() {
  const now = performance.now();
  // A page too busy to sample, or to draw (its animations stand still between
  // frames), tells nothing of what a viewer sees: every run starts again.
  const gap = motion.last !== null && (now - motion.last > 2.5 * sampleMs || now - motion.frame > 2.5 * sampleMs);
  if (gap) { motion.gaps += 1; motion.runs.clear(); motion.empty.clear(); }
  motion.last = now;
  motion.samples += 1;
  const place = where();
  if (place) motion.phases[place.split(' ')[0]] = (motion.phases[place.split(' ')[0]] || 0) + 1;

  // What each element passes on to the text inside it: opacity and clip.
  const seen = new Map();
  const view = (element) => {
    if (!element) return { opacity: 1, clip: FRAME, hidden: false };
    let v = seen.get(element);
    if (v) return v;
    const up = view(element.parentElement);
    const style = getComputedStyle(element);
    v = { opacity: up.opacity * Number(style.opacity), clip: up.clip,
          hidden: up.hidden || style.display === 'none' };
    if (!v.hidden && (style.overflowX !== 'visible' || style.overflowY !== 'visible')) {
      const r = element.getBoundingClientRect();
      v.clip = cut(v.clip, [r.left, r.top, r.right, r.bottom]);
    }
    v.visibility = style.visibility;
    seen.set(element, v);
    return v;
  };

  const texts = [];
  const range = document.createRange();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim()) continue;
    const element = node.parentElement;
    if (!element || element.closest('script, style')) continue;
    const v = view(element);
    if (v.hidden || v.visibility !== 'visible' || v.opacity < minOpacity) continue;
    range.selectNodeContents(node);
    const r = range.getBoundingClientRect();
    const box = cut([r.left, r.top, r.right, r.bottom], v.clip);
    if (area(box) < 1) continue;
    texts.push({ id: idOf(element), element, text: node.textContent.trim(), box });
  }

  const overlapping = new Set();
  for (let i = 0; i < texts.length; i += 1) {
    const a = texts[i];
    for (let j = i + 1; j < texts.length; j += 1) {
      const b = texts[j];
      if (a.id === b.id) continue;
      const shared = area(cut(a.box, b.box));
      if (shared <= 0) continue;
      if (shared <= share * Math.min(area(a.box), area(b.box))) continue;
      if (inside(a.box, b.box) || inside(b.box, a.box)) continue;
      const key = a.id < b.id ? `${a.id}:${b.id}` : `${b.id}:${a.id}`;
      overlapping.add(key);
      let run = motion.runs.get(key);
      if (!run) {
        run = { start: now, reported: false };
        motion.runs.set(key, run);
      }
      const held = now - run.start;
      if (held >= holdMs && !run.reported) {
        run.reported = true;
        motion.faults.push({ kind: 'overlap', at: place, texts: [a.text, b.text],
                             graphics: [graphicOf(a.element), graphicOf(b.element)],
                             classes: [a.element.className, b.element.className],
                             boxes: [a.box.map(Math.round), b.box.map(Math.round)] });
      }
    }
  }
  for (const key of [...motion.runs.keys()]) if (!overlapping.has(key)) motion.runs.delete(key);

  // A list on screen shows rows.
  const listed = new Set();
  for (const list of document.querySelectorAll('section.graphic .rows, section.graphic .caption-rows')) {
    const v = view(list);
    if (v.hidden || v.opacity < minOpacity) continue;
    const box = list.closest('.panel').getBoundingClientRect();
    if (area(cut([box.left, box.top, box.right, box.bottom], v.clip)) < 1) continue;
    const shown = texts.some((t) => list.contains(t.element));
    if (shown) continue;
    const key = idOf(list);
    listed.add(key);
    let run = motion.empty.get(key);
    if (!run) { run = { start: now, reported: false }; motion.empty.set(key, run); }
    if (now - run.start >= holdMs && !run.reported) {
      run.reported = true;
      motion.faults.push({ kind: 'empty list', at: place, graphics: [graphicOf(list)],
                           texts: [list.closest('.panel').textContent.slice(0, 80)] });
    }
  }
  for (const key of [...motion.empty.keys()]) if (!listed.has(key)) motion.empty.delete(key);
}

motion.frame = performance.now();
const frame = (time) => { motion.frame = Math.max(motion.frame, time); if (!motion.stopped) requestAnimationFrame(frame); };
requestAnimationFrame(frame);
motion.timer = setInterval(() => {
  try { sample(); } catch (error) { motion.faults.push({ kind: 'sampler', texts: [String(error)] }); }
}, sampleMs);
motion.stop = () => { clearInterval(motion.timer); motion.stopped = true; };
return true;
"""

# What a page's sampler found: the counts and the faults, without the runs.
RESULT = """
const m = window.__motion;
if (!m) return null;
return { samples: m.samples, gaps: m.gaps, faults: m.faults, phases: m.phases,
         visible: document.visibilityState, renders: window.velmora ? window.velmora.renders : 0 };
"""


def install(browser):
    """Starts the sampler on the page open in `browser`'s current window."""
    return browser.js(INSTALL, SAMPLE_MS, HOLD_MS, SHARE, MIN_OPACITY)


def result(browser):
    return browser.js(RESULT)


def stop(browser):
    browser.js("if (window.__motion) window.__motion.stop();")


def describe(faults, limit=12):
    """The faults as lines a person reads in a failed test."""
    lines = []
    for fault in faults[:limit]:
        lines.append("%s at %s: %s in %s" % (fault["kind"], fault.get("at", ""), " / ".join(map(repr, fault["texts"])),
                                             " / ".join(fault.get("graphics", []))))
    if len(faults) > limit:
        lines.append("... and %d more" % (len(faults) - limit))
    return "\n".join(lines)
