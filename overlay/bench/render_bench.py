"""The graphics' own cost in headless Chromium, beside the server's figures
of `make bench`: the broadcast package drawing a new state of a 60-car race
(script, style and layout of the whole page; budget: one 60 Hz frame), and
a segment write to the page having drawn it (budget: 50 ms at the median).
The floor is the same page drawing the same state again (nothing to change).

    render_bench.py --overlay PATH_TO_VELMORA_OVERLAY
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "browser"))
from harness import Browser, Segments, Server, feed_snapshot  # noqa: E402

FRAME_MS = 1000.0 / 60.0
LATENCY_BUDGET_MS = 50.0

# Draws the state `count` times, each a little different (the field moved
# on: places swap, intervals change), and answers each draw's time, ms. Each
# new order is drawn once the lists have ended the move before, as on air
# (a list takes a new order when its move ends), so every draw measured
# starts the rows' moves: the animations are in the figure.
DRAWS = """
const [count, same, done] = arguments;
const base = JSON.parse(JSON.stringify(window.velmora.state));
const times = [];
const settled = () => !document.querySelector('.rows[data-moving]');
let n = 0;
const next = () => {
  if (n >= count) { done(times); return; }
  if (!same && !settled()) { setTimeout(next, 10); return; }
  const state = JSON.parse(JSON.stringify(base));
  state.sequence = base.sequence + n + 1;
  if (!same) {
    const cars = state.field.cars;
    const a = n % (cars.length - 1);
    [cars[a], cars[a + 1]] = [cars[a + 1], cars[a]];
    cars.forEach((car, i) => { car.place = i + 1; car.intervalMs = i ? 300 + ((n * 37 + i * 11) % 900) : null;
                               car.lapDistanceM = (car.lapDistanceM + 40) % 4350; });
  }
  const start = performance.now();
  window.velmora.render(state);
  document.body.getBoundingClientRect();  // style and layout, as the frame needs them
  getComputedStyle(document.querySelector('.tower') || document.body).height;
  times.push(performance.now() - start);
  n += 1;
  // The next state a frame later, as snapshots come.
  requestAnimationFrame(() => setTimeout(next, 0));
};
next();
"""

# The time the page drew each state, by sequence number (wall clock, ms).
WATCH = """
window.__drawn = {};
new MutationObserver(() => {
  window.__drawn[document.documentElement.dataset.sequence] = Date.now();
}).observe(document.documentElement, { attributes: true, attributeFilter: ['data-sequence'] });
"""


def race_feed(count=60):
    cars = []
    for i in range(count):
        cars.append({"driver": "Driver %02d" % (i + 1), "shortName": "D %02d" % (i + 1), "code": "D%02d" % (i + 1),
                     "vehicle": "Car #%02d" % (i + 1), "team": "Team %d" % (i // 2), "place": i + 1, "slot": i,
                     "laps": 5, "interval": 0.5 if i else 0.0, "gap": 0.5 * i, "lapDistance": (3000 - 61.0 * i) % 4350,
                     "bestLap": 85.0 + 0.05 * i, "lastLap": 86.0})
    return feed_snapshot({"focusSlot": 6, "focusPlace": 7, "time": 500.0, "greenLight": 10.0}, cars)


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--overlay", required=True)
    arguments = parser.parse_args()
    sys.argv = [sys.argv[0]]
    import overlay_browser_test as texts  # the demo's real pages

    segments = Segments()
    segments.write("score", texts.T["RaceLapChart"])
    segments.write("telemetry", texts.T["Telemetry"])
    segments.write("debug", texts.T["Header"])
    segments.write("field", race_feed())
    server = Server(os.path.abspath(arguments.overlay), segments.prefix)
    browser = None
    try:
        browser = Browser()
        browser.open(server.url + "/overlay/broadcast")
        browser.wait_for("return window.velmora && window.velmora.state && window.velmora.state.field && "
                         "window.velmora.state.field.cars.length === 60")
        browser.driver.set_script_timeout(300)
        draws = lambda count, same: browser.driver.execute_async_script(DRAWS, count, same)  # noqa: E731
        draws(20, False)  # warm up
        full = draws(200, False)
        floor = draws(200, True)
        median, p99, base = statistics.median(full), percentile(full, 0.99), statistics.median(floor)
        print("broadcast package, new 60-car state drawn, its rows' moves started (200 states): median %.2f ms, p99 %.2f ms; floor (the same "
              "state again) %.2f ms, ratio %.1f; budget one 60 Hz frame, %.1f ms: %s"
              % (median, p99, base, median / base if base else 0.0, FRAME_MS,
                 "within_budget" if p99 <= FRAME_MS else "OVER BUDGET"))

        # A segment write to the page having drawn it.
        browser.open(server.url + "/overlay/broadcast")
        browser.wait_for("return window.velmora && window.velmora.renders > 0")
        browser.js(WATCH)
        latencies = []
        race = texts.T["RaceLapChart"]
        for n in range(100):
            before = browser.js("return Number(document.documentElement.dataset.sequence)")
            # The focus car's lap clock moves on: a new race page.
            text = race.replace(";3281;", ";%d;" % (5000 + 10 * n), 1)
            written = time.time() * 1000.0
            segments.write("score", text)
            end = time.monotonic() + 2
            drawn = None
            while time.monotonic() < end and drawn is None:
                times = browser.js("return window.__drawn")
                later = [int(k) for k in times if int(k) > before]
                if later:
                    drawn = times[str(min(later))]
                time.sleep(0.002)
            if drawn is not None:
                latencies.append(drawn - written)
            time.sleep(0.05)
        if len(latencies) < 90:
            print("segment write to the page's drawing: only %d of 100 writes were drawn" % len(latencies))
            return 1
        median = statistics.median(latencies)
        print("segment write to the page's drawing (%d writes): median %.1f ms, p99 %.1f ms; budget %.0f ms at the "
              "median: %s" % (len(latencies), median, percentile(latencies, 0.99), LATENCY_BUDGET_MS,
                              "within_budget" if median <= LATENCY_BUDGET_MS else "OVER BUDGET"))
        return 0
    finally:
        if browser:
            browser.close()
        server.stop()
        segments.remove()


if __name__ == "__main__":
    sys.exit(main())
