#!/usr/bin/env python3
"""The viewers' live timing page (live.html) in headless Chromium, following
the demo weekend through Debian's mosquitto over its WebSocket listener, as a
viewer's phone would: the tower shows every car as /api/state has them,
sampled every 100 ms; a gap in the deltas makes it take the state again; a
broker that goes away and comes back is rejoined.

    live_browser_test.py --overlay velmora-overlay --host velmora-host --library libvelmora.so --out DIR
"""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

OVERLAY = HOST = LIBRARY = OUT = None
PREFIX = "velmora/browser-league"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", port)) == 0


class Mosquitto:
    """mosquitto on loopback with a TCP and a WebSocket listener, in a folder of its own."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="velmora-live-broker-")
        os.chmod(self.folder, 0o777)
        self.port, self.ws_port = free_port(), free_port()
        self.started = False
        self._configure()
        self.process = None

    def _configure(self):
        with open(os.path.join(self.folder, "mosquitto.conf"), "w") as config:
            config.write("persistence false\nallow_anonymous true\nlog_dest file %s/mosquitto.log\n"
                         "listener %d 127.0.0.1\nlistener %d 127.0.0.1\nprotocol websockets\n"
                         % (self.folder, self.port, self.ws_port))

    def start(self):
        # Another process may take a free port first: then other ones, on the first start only.
        for attempt in range(5):
            try:
                return self._start()
            except RuntimeError:
                if self.started or attempt == 4:
                    raise
                self.port, self.ws_port = free_port(), free_port()
                self._configure()

    def _start(self):
        self.process = subprocess.Popen([shutil.which("mosquitto") or "/usr/sbin/mosquitto", "-c",
                                         os.path.join(self.folder, "mosquitto.conf")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while not (port_open(self.port) and port_open(self.ws_port)):
            if time.monotonic() > end or self.process.poll() is not None:
                self.stop()
                raise RuntimeError("mosquitto did not start")
            time.sleep(0.05)
        self.started = True

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)

    def publish(self, topic, payload):
        subprocess.run(["mosquitto_pub", "-p", str(self.port), "-t", topic, "-m", payload], check=True, timeout=10)

    def remove(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def mosquitto_missing():
    return not (shutil.which("mosquitto") or os.path.exists("/usr/sbin/mosquitto"))


@unittest.skipIf(mosquitto_missing(), "mosquitto is not installed (Debian's mosquitto; scripts/install-deps.sh)")
class LiveTiming(unittest.TestCase):
    def setUp(self):
        self.broker = Mosquitto()
        self.broker.start()
        self.prefix = "velmora-live-%d-" % os.getpid()
        self.server = harness.Server(OVERLAY, self.prefix,
                                     extra=["--publish", "mqtt://127.0.0.1:%d/%s" % (self.broker.port, PREFIX)])
        self.run_folder = tempfile.mkdtemp(prefix="velmora-live-host-")
        # Real pace for a race would take minutes: ten times faster, still 20 updates a second.
        self.host = subprocess.Popen([HOST, "--speed", "10", "--folder", os.path.join(self.run_folder, "run"), LIBRARY],
                                     env=dict(os.environ, **{harness.PREFIX_VARIABLE: self.prefix}),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.browser = harness.Browser()

    def tearDown(self):
        self.browser.close()
        if self.host.poll() is None:
            self.host.send_signal(signal.SIGINT)
            try:
                self.host.wait(10)
            except subprocess.TimeoutExpired:
                self.host.kill()
        self.server.stop()
        self.broker.remove()
        shutil.rmtree(self.run_folder, ignore_errors=True)

    def api_state(self):
        with urllib.request.urlopen(self.server.url + "/api/state", timeout=5) as response:
            return json.load(response)

    def open_page(self, width, height, mobile):
        self.browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                            {"width": width, "height": height, "deviceScaleFactor": 1,
                                             "mobile": mobile})
        self.browser.open("%s/live.html?broker=ws://127.0.0.1:%d&prefix=%s"
                          % (self.server.url, self.broker.ws_port, PREFIX))

    def rows(self):
        return self.browser.js("""
          return [...document.querySelectorAll('#tower tbody tr')].map((row) => ({
            slot: Number(row.dataset.slot), place: row.querySelector('.pos').textContent,
            code: row.querySelector('.code').textContent, driver: row.querySelector('.driver').textContent,
            laps: row.querySelector('.laps').textContent}));""")

    def matches_served(self):
        """The page's rows against /api/state, the same update or one either side (both move on)."""
        cars = (self.api_state().get("field") or {}).get("cars") or []
        rows = self.rows()
        if not cars or len(rows) != len(cars):
            return False
        return [c["driver"] for c in cars] == [r["driver"] for r in rows]

    def test_the_tower_shows_every_car_and_follows_the_race_on_a_phone_and_a_desk(self):
        self.open_page(390, 844, True)
        self.browser.wait_for("return document.querySelector('#link').classList.contains('live')", 30)
        # Sampled every 100 ms for ten seconds: every car, each as the server has it.
        samples = agreeing = 0
        end = time.monotonic() + 10
        while time.monotonic() < end:
            rows = self.rows()
            cars = (self.api_state().get("field") or {}).get("cars") or []
            samples += 1
            self.assertEqual(len(rows), len(cars), "a car missing from the tower")
            self.assertEqual(sorted(r["slot"] for r in rows), sorted(c["slot"] for c in cars))
            for row in rows:
                self.assertTrue(row["driver"] and row["code"], row)
            if [r["driver"] for r in rows] == [c["driver"] for c in cars]:
                agreeing += 1
            time.sleep(0.1)
        self.assertEqual(self.browser.errors(), [])
        # The order can be caught between two updates now and then, not for long.
        self.assertGreater(agreeing, samples * 0.8, "%d of %d samples in the server's order" % (agreeing, samples))
        self.browser.screenshot(os.path.join(OUT, "live-phone.png"))
        # Phone: the columns a viewer reads first, nothing wider than the screen.
        self.assertLessEqual(self.browser.js("return document.documentElement.scrollWidth"), 390)
        self.assertEqual(self.browser.js("return getComputedStyle(document.querySelector('th.team')).display"), "none")
        self.open_page(1280, 900, False)
        self.browser.wait_for("return document.querySelector('#link').classList.contains('live')", 30)
        self.browser.wait_for("return document.querySelectorAll('#tower tbody tr').length >= 20", 10)
        self.assertNotEqual(self.browser.js("return getComputedStyle(document.querySelector('th.team')).display"),
                            "none")
        self.browser.screenshot(os.path.join(OUT, "live-desk.png"))

    def test_a_gap_takes_the_state_again_and_a_lost_broker_is_rejoined(self):
        self.open_page(390, 844, True)
        self.browser.wait_for("return document.querySelector('#link').classList.contains('live')", 30)
        run = self.browser.js("return window.velmoraLive.copy.run")
        seq = self.browser.js("return window.velmoraLive.copy.seq")
        # A delta that does not follow the page's copy (as if one went missing).
        self.broker.publish(PREFIX + "/delta", json.dumps(
            {"run": run, "seq": seq + 100000, "base": seq + 99999, "patch": {"cars": {}}}))
        self.browser.wait_for("return !window.velmoraLive.copy.synced", 10)
        # The next state (at most 5 s away) puts it right, and the deltas carry on.
        self.browser.wait_for("return window.velmoraLive.copy.live", 20)
        self.browser.wait_for("return document.querySelector('#link').classList.contains('live')", 15)
        end = time.monotonic() + 20
        while not self.matches_served() and time.monotonic() < end:
            time.sleep(0.1)
        self.assertTrue(self.matches_served())

        self.broker.stop()
        self.browser.wait_for("return !document.querySelector('#link').classList.contains('live')", 15)
        self.assertIn(self.browser.js("return document.querySelector('#link').textContent"),
                      ["Offline: reconnecting…", "Reconnecting…"])
        # Meanwhile the overlay's index page, in another tab, says what the publisher meets.
        page = self.browser.driver.current_window_handle
        self.browser.driver.switch_to.new_window("tab")
        self.browser.open(self.server.url + "/")
        self.browser.wait_for("return document.querySelector('#publishing').dataset.connected === 'no'", 15)
        self.assertIn("not connected to mqtt://127.0.0.1:%d/%s" % (self.broker.port, PREFIX),
                      self.browser.js("return document.querySelector('#publishing').textContent"))
        self.browser.screenshot(os.path.join(OUT, "live-index-broker-away.png"))
        self.browser.driver.close()
        self.browser.driver.switch_to.window(page)
        self.broker.start()
        self.browser.wait_for("return document.querySelector('#link').classList.contains('live')", 30)
        end = time.monotonic() + 20
        while not self.matches_served() and time.monotonic() < end:
            time.sleep(0.1)
        self.assertTrue(self.matches_served())
        self.assertEqual(self.browser.errors(), [])
        self.browser.open(self.server.url + "/")
        self.browser.wait_for("return document.querySelector('#publishing').dataset.connected === 'yes'", 15)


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
    signal.alarm(220)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
