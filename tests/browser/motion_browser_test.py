"""The graphics in motion: a whole demo weekend played at 10x through the
plug-in, the broadcast package and each list graphic open side by side in
one headless Chromium, every page watched every 100 ms for texts on top of
each other and lists gone empty (motion_check.py). A small fixture shows the
watch catches a reorder whose rows never reach their places.

    python3 motion_browser_test.py --overlay PATH --host PATH --library PATH --out DIR [Class ...]
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import motion_check  # noqa: E402
from harness import Browser, Segments, Server  # noqa: E402

OVERLAY = None
HOST = None
LIBRARY = None
OUT = None

# Pages in windows of their own keep their timers and animations running.
FLAGS = ["--disable-background-timer-throttling", "--disable-backgrounding-occluded-windows",
         "--disable-renderer-backgrounding"]

# The broadcast package and every graphic that is a list.
PAGES = ["broadcast", "tower", "timing", "focus", "captions", "captions?layout=lower"]
SPEED = 10
WEEKEND_LIMIT_S = 900  # a weekend at 10x takes about four minutes


class MotionCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.segments = Segments()
        cls.segments.write("score", "B;")
        cls.segments.write("telemetry", "N;")
        cls.server = Server(OVERLAY, cls.segments.prefix)
        try:
            cls.browser = Browser(FLAGS)
        except Exception:
            cls.server.stop()
            cls.segments.remove()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.browser.close()
        finally:
            cls.server.stop()
            cls.segments.remove()

    def open_window(self, path, first=False):
        """A window of its own at the 1920x1080 frame, the page open in it."""
        driver = self.browser.driver
        if not first:
            driver.switch_to.new_window("window")
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})
        driver.execute_cdp_cmd("Emulation.setDefaultBackgroundColorOverride", {"color": {"r": 0, "g": 0, "b": 0, "a": 0}})
        driver.get(self.server.url + "/overlay/" + path)
        self.browser.wait_for("return window.velmora && window.velmora.connected && window.velmora.renders > 0")
        return driver.current_window_handle


class Weekend(MotionCase):
    def test_no_text_stacks_and_no_list_empties_over_a_demo_weekend(self):
        windows = {}
        for number, path in enumerate(PAGES):
            windows[path] = self.open_window(path, first=number == 0)
            self.assertTrue(motion_check.install(self.browser))
        folder = tempfile.mkdtemp(prefix="velmora-motion-")
        environment = dict(os.environ, VELMORA_SHM_PREFIX=self.segments.prefix)
        host = subprocess.Popen([HOST, "--speed", str(SPEED), "--folder", os.path.join(folder, "run"), LIBRARY],
                                env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        try:
            host.wait(WEEKEND_LIMIT_S)
        except subprocess.TimeoutExpired:
            host.kill()
            host.wait(5)
            self.fail("the demo weekend did not end within %d s" % WEEKEND_LIMIT_S)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        self.assertEqual(host.returncode, 0)
        results = {}
        for path, handle in windows.items():
            self.browser.driver.switch_to.window(handle)
            motion_check.stop(self.browser)
            results[path] = motion_check.result(self.browser)
            results[path]["errors"] = self.browser.errors()
        with open(os.path.join(OUT, "motion-weekend.json"), "w", encoding="utf-8") as out:
            json.dump(results, out, indent=1)
        for path, found in results.items():
            with self.subTest(page=path):
                self.assertEqual(found["visible"], "visible")
                # Samples through every session of the weekend, the race run.
                self.assertGreater(found["samples"] - found["gaps"], 200, found)
                for phase in ["testDay/green", "practice1/green", "qualifying/green", "race/green"]:
                    self.assertIn(phase, found["phases"], "no sample of %s" % phase)
                self.assertEqual(found["faults"], [], "\n" + motion_check.describe(found["faults"]))
                self.assertEqual(found["errors"], [])


def reorder_states(base):
    """The state `base` with a swap of places 3 and 4, then of 6 and 9."""
    states = []
    snapshot = json.loads(json.dumps(base))
    for first, second in ((2, 3), (5, 8)):
        cars = snapshot["field"]["cars"]
        cars[first], cars[second] = cars[second], cars[first]
        for place, car in enumerate(cars, 1):
            car["place"] = place
        snapshot["sequence"] += 1
        states.append(json.loads(json.dumps(snapshot)))
    return states


# Rows whose reorder stops half-way and stays there: the animation never
# reaches its end state.
PLANTED_FAULT = """
const animate = Element.prototype.animate;
Element.prototype.animate = function (keyframes, options) {
  const animation = animate.call(this, keyframes, Object.assign({}, typeof options === 'number' ? { duration: options } : options, { fill: 'both', easing: 'linear' }));
  animation.pause();
  animation.currentTime = (typeof options === 'number' ? options : options.duration) / 2;
  return animation;
};
"""


class PlantedFault(MotionCase):
    """A tower of a race from the feed, two reorders, watched for a second
    and a half: clean as built, caught with the fault planted."""

    def watch_reorders(self, fault):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from overlay_browser_test import feed  # a race field of 20 cars

        self.open_window("tower", first=True)
        if fault:
            self.browser.js(PLANTED_FAULT)
        state = {"sequence": 1000, "score": None, "telemetry": None, "header": None, "field": feed()}
        self.browser.js("window.velmora.render(arguments[0])", state)
        self.browser.wait_for("return document.querySelector('section.g-tower.on') && "
                              "document.querySelectorAll('.rows > .row').length === 20")
        time.sleep(0.5)
        motion_check.install(self.browser)
        for step in reorder_states(state):
            self.browser.js("window.velmora.render(arguments[0])", step)
            time.sleep(0.6)
        # Long enough for a run of half a second to be seen, on any machine.
        self.browser.wait_for("return window.__motion.samples >= 15")
        motion_check.stop(self.browser)
        return motion_check.result(self.browser)

    def test_the_watch_catches_rows_left_half_way_and_passes_the_real_reorder(self):
        clean = self.watch_reorders(fault=False)
        self.assertEqual(clean["faults"], [], motion_check.describe(clean["faults"]))
        planted = self.watch_reorders(fault=True)
        stacked = {tuple(sorted(f["texts"])) for f in planted["faults"] if f["kind"] == "overlap"}
        # The swapped rows' codes lie on top of each other.
        self.assertIn(("LIM", "REY"), stacked, motion_check.describe(planted["faults"]))


def main():
    global OVERLAY, HOST, LIBRARY, OUT
    parser = argparse.ArgumentParser()
    parser.add_argument("--overlay", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--out", required=True)
    arguments, rest = parser.parse_known_args()
    OVERLAY, HOST, LIBRARY = (os.path.abspath(p) for p in (arguments.overlay, arguments.host, arguments.library))
    OUT = os.path.abspath(arguments.out)
    os.makedirs(OUT, exist_ok=True)

    def stop(signum, frame):
        raise TimeoutError("stopped by signal %d" % signum)

    signal.signal(signal.SIGALRM, stop)
    signal.signal(signal.SIGTERM, stop)
    signal.alarm(WEEKEND_LIMIT_S + 120)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
