"""The director's console in a real browser: headless Chromium at a tablet's
1280x800 opens /director of the real velmora-overlay, beside a stand-in for
the plug-in's end of the command segment (the layout of wire/command_queue.h,
taken as the plug-in takes it). A click on a car's row, a button and a key
each reach the segment as their command; the connection state follows the
plug-in. Screenshots go to --out.

    python3 director_browser_test.py --overlay build/default/overlay/velmora-overlay --out DIR [Class ...]
"""

import argparse
import json
import mmap
import subprocess
import tempfile
import urllib.request
import os
import signal
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PATIENCE, Browser, Segments, Server, snapshot_of  # noqa: E402
from overlay_browser_test import feed, load_texts  # noqa: E402

OVERLAY = None
OUT = None
HOST = None
PLUGIN = None
T = load_texts()

COMMAND_SEGMENT = "Global\\CommandObject"
SEGMENT_SIZE = 288
MAGIC = 0x444D4356
SLOTS = 16
CODES = {1: "caption-standings", 2: "caption-last-lap", 3: "caption-fastest", 4: "caption-pit-stops",
         5: "caption-speed-trap", 6: "tower-toggle", 7: "tower-form", 8: "tower-up", 9: "tower-down",
         10: "status-toggle", 11: "back-to-player", 12: "focus-up", 13: "focus-down", 14: "focus-place",
         15: "activation"}


def check_word(sequence, code, reserved, argument):
    value = 2166136261
    for byte in struct.pack("<IHHi", sequence, code, reserved, argument):
        value ^= byte
        value = (value * 16777619) & 0xFFFFFFFF
    return value


class StandInPlugin:
    """The plug-in's end of the command segment: laid out, read every 5 ms
    (a telemetry update), four records at most each time."""

    def __init__(self, prefix):
        self.path = "/dev/shm/" + prefix + COMMAND_SEGMENT
        with open(self.path, "wb") as out:
            out.write(b"\0" * SEGMENT_SIZE)
        self.file = open(self.path, "r+b")
        self.view = mmap.mmap(self.file.fileno(), SEGMENT_SIZE)
        struct.pack_into("<HHHHIIIII", self.view, 4, 1, 32, 16, SLOTS, 1, 0, 0, 0, 0)
        struct.pack_into("<I", self.view, 0, MAGIC)
        self.taken = []
        self.beating = True
        self.stopping = False
        self.cursor = 0
        self.beat = 0
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopping:
            if self.beating:
                writer_next = struct.unpack_from("<I", self.view, 12)[0]
                for _ in range(4):
                    due = self.cursor + 1
                    if due >= writer_next:
                        break
                    sequence, code, reserved, argument, check = struct.unpack_from("<IHHiI", self.view, 32 + 16 * (due % SLOTS))
                    if sequence == due and check == check_word(sequence, code, reserved, argument):
                        self.taken.append((CODES.get(code, code), argument))
                    self.cursor = due
                self.beat += 1
                struct.pack_into("<II", self.view, 20, 0, self.beat)
                struct.pack_into("<I", self.view, 16, self.cursor)
            time.sleep(0.005)

    def wait_for(self, wanted, timeout=PATIENCE):
        """The commands taken, once `wanted` is among them (within `timeout`)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if wanted in self.taken:
                return True
            time.sleep(0.01)
        return wanted in self.taken

    def close(self):
        self.stopping = True
        self.thread.join(5)
        self.view.close()
        self.file.close()
        os.unlink(self.path)


class ConsoleCase(unittest.TestCase):
    control_token = None

    @classmethod
    def setUpClass(cls):
        cls.segments = Segments()
        cls.segments.write("score", T["RaceLapChart"])
        cls.segments.write("telemetry", T["Telemetry"])
        cls.segments.write("debug", T["Header"])
        cls.plugin = StandInPlugin(cls.segments.prefix)
        if cls.control_token:
            os.environ["VELMORA_OVERLAY_CONTROL_TOKEN"] = cls.control_token
        try:
            cls.server = Server(OVERLAY, cls.segments.prefix)
        finally:
            os.environ.pop("VELMORA_OVERLAY_CONTROL_TOKEN", None)
        try:
            cls.browser = Browser()
            # A tablet's screen.
            cls.browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                               {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
        except Exception:
            cls.server.stop()
            cls.plugin.close()
            cls.segments.remove()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.browser.close()
        finally:
            cls.server.stop()
            cls.plugin.close()
            cls.segments.remove()

    def tearDown(self):
        self.assertEqual(self.browser.errors(), [])

    def open(self, fragment=""):
        self.browser.open(self.server.url + "/director" + fragment)
        self.browser.wait_for("return window.velmoraDirector && window.velmoraDirector.connected")
        self.browser.wait_for("return document.getElementById('connection').dataset.state === 'ready'")

    def click(self, selector):
        self.browser.js("document.querySelector(arguments[0]).click()", selector)

    def screenshot(self, name):
        self.browser.screenshot(os.path.join(OUT, name + ".png"))

    def shot_of(self, selector, name):
        """A screenshot of one part of the console, as the docs show it."""
        shot_of(self.browser, selector, name)

    def state(self):
        with urllib.request.urlopen(self.server.url + "/api/state", timeout=5) as response:
            return json.loads(response.read().decode("utf-8"))

    def owner(self, spot):
        return self.state()["scene"]["spots"][spot]

    def wait_owner(self, spot, graphic, by):
        end = time.monotonic() + 5
        while time.monotonic() < end:
            entry = self.owner(spot)
            if entry["graphic"] == graphic and entry["by"] == by:
                return entry
            time.sleep(0.02)
        self.fail("%s never became %r by %s: %r" % (spot, graphic, by, self.owner(spot)))

    def wait_by(self, spot, by):
        end = time.monotonic() + 5
        while time.monotonic() < end:
            if self.owner(spot)["by"] == by:
                return
            time.sleep(0.02)
        self.fail("%s never held by %s: %r" % (spot, by, self.owner(spot)))

    def row(self, spot):
        """The console's row for a spot: who it says is on air, and how."""
        return self.browser.js("""
          const row = document.querySelector(`#spots tr[data-spot="${arguments[0]}"]`);
          if (!row) return null;
          return { name: row.querySelector('.spot .owner').textContent, how: row.querySelector('.spot .how').textContent,
                   by: row.dataset.by, pressed: [...row.querySelectorAll('.takes button.on')].map((b) => b.dataset.graphic) };""",
                               spot)


def shot_of(browser, selector, name):
    box = browser.js("""
      const r = document.querySelector(arguments[0]).getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];""", selector)
    import base64
    shot = browser.driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "clip": {"x": box[0], "y": box[1], "width": box[2], "height": box[3], "scale": 1}})
    with open(os.path.join(OUT, name + ".png"), "wb") as out:
        out.write(base64.b64decode(shot["data"]))


class Console(ConsoleCase):

    def test_a_row_a_button_and_a_key_each_reach_the_plugin(self):
        self.open()
        rows = self.browser.wait_for("""
          const rows = [...document.querySelectorAll('#field tbody tr')];
          return rows.length === 8 ? rows.map((r) => [...r.children].map((c) => c.textContent)) : null;""")
        self.assertEqual(rows[0][:3], ["1", "", "BRA"])
        self.assertEqual(rows[1][3:5], ["+1.775", "+1.775"])

        self.click("#field tbody tr:nth-child(3)")
        self.assertTrue(self.plugin.wait_for(("focus-place", 3)), self.plugin.taken)
        self.click('button[data-command="caption-standings"]')
        self.assertTrue(self.plugin.wait_for(("caption-standings", 0)), self.plugin.taken)
        # Keys: a caption, and a place typed as digits with Enter.
        self.browser.js("""
          for (const key of ['m', '1', '2', 'Enter'])
            document.dispatchEvent(new KeyboardEvent('keydown', {key, bubbles: true}));""")
        self.assertTrue(self.plugin.wait_for(("tower-toggle", 0)), self.plugin.taken)
        self.assertTrue(self.plugin.wait_for(("focus-place", 12)), self.plugin.taken)
        # The log shows each as taken once the plug-in has it.
        self.browser.wait_for("return document.querySelectorAll('#log li.taken').length >= 4")
        # What is on air comes from the race page until the plug-in sends its field.
        self.assertEqual(self.browser.js("return document.getElementById('air-focus').textContent"), "P5 M Quinn")
        self.browser.wait_for("""
          const frame = document.getElementById('preview');
          return frame.contentWindow.velmora && frame.contentWindow.velmora.connected;""")
        time.sleep(0.6)
        self.screenshot("director")
        # Everything stays on the tablet's screen: no part of the page is cut off.
        overflow = self.browser.js("""
          return [...document.querySelectorAll('#commands button, #auto button, #on-air, #preview-panel')]
            .map((e) => e.getBoundingClientRect()).filter((r) => r.right > 1280 || r.bottom > 800).length""")
        self.assertEqual(overflow, 0)

    def test_every_spot_is_taken_cleared_and_given_back_as_the_picture_shows_it(self):
        self.open()
        self.browser.wait_for("return document.querySelectorAll('#spots tbody tr').length === 6")
        self.browser.wait_for("return document.getElementById('session').textContent.startsWith('Race')")
        self.wait_owner("tower", "tower", "scene")
        self.browser.wait_for("const r = document.querySelector('#spots tr[data-spot=\"tower\"]'); "
                              "return r.dataset.graphic === 'tower' && r.dataset.by === 'scene'")
        self.assertEqual(self.row("tower")["pressed"], ["tower"])
        preview_on = """
          const page = document.getElementById('preview').contentWindow;
          const node = page.document && page.document.querySelector(`section[data-graphic="${arguments[0]}"]`);
          return Boolean(node && node.classList.contains('on') && node.classList.contains('owner')) === arguments[1];"""
        # spot, button to click (a graphic: take), what the spot holds after, by whom, what the console says
        steps = [
            ("lower", "take:lowerthird", "lowerthird", "director", "taken"),
            ("tower", "clear", None, "director", "cleared"),
            ("tower", "auto", "tower", "scene", "auto"),
            ("side", "take:record", "record", "director", "taken"),
        ]
        for spot, button, graphic, by, how in steps:
            with self.subTest(spot=spot, button=button):
                selector = '#spots tr[data-spot="%s"] ' % spot + (
                    '.takes button[data-graphic="%s"]' % button.split(":")[1] if button.startswith("take:")
                    else ".actions button.%s" % button)
                self.click(selector)
                self.wait_owner(spot, graphic, by)
                self.browser.wait_for("const r = document.querySelector(`#spots tr[data-spot=\"${arguments[0]}\"]`); "
                                      "return r.dataset.by === arguments[2] && r.dataset.graphic === arguments[1]",
                                      5, spot, graphic or "", by)
                self.assertIn(how, self.row(spot)["how"])
                self.assertEqual(self.row(spot)["pressed"], [graphic] if graphic else [])
                # The preview, the package itself, shows what the console says.
                if graphic:
                    self.browser.wait_for(preview_on, 5, graphic, True)
        time.sleep(0.6)
        self.shot_of("#graphics", "director-graphics")
        self.shot_of("#bar", "director-session")
        # Clear all: nothing on the picture; all auto: the scene's again.
        self.click("#clear-all")
        for spot in ["tower", "topbar", "lower", "side", "centre", "corner"]:
            self.wait_owner(spot, None, "director")
        self.browser.wait_for(preview_on, 5, "tower", False)
        self.browser.wait_for("return [...document.querySelectorAll('#spots tbody tr')].every((r) => r.dataset.graphic === '')")
        self.shot_of("#graphics", "director-graphics-cleared")
        self.click("#release-all")
        self.wait_owner("tower", "tower", "scene")
        self.browser.wait_for(preview_on, 5, "tower", True)
        # Each is in the log, once.
        lines = self.browser.js("return [...document.querySelectorAll('#log li')].map((li) => li.textContent)")
        for text in ["take: lowerthird in lower", "clear: tower cleared", "release: tower back to the scene",
                     "clear-all: every spot cleared", "release: every spot back to the scene"]:
            self.assertEqual(sum(text in line for line in lines), 1, (text, lines))
        # Still all on the tablet's screen.
        overflow = self.browser.js("""
          return [...document.querySelectorAll('#graphics button, #commands button')]
            .map((e) => e.getBoundingClientRect()).filter((r) => r.right > 1280 || r.bottom > 800).length""")
        self.assertEqual(overflow, 0)

    def test_takes_from_elsewhere_show_in_the_log(self):
        self.open()
        self.browser.wait_for("return document.querySelectorAll('#spots tbody tr').length === 6")
        time.sleep(0.7)  # the console has read the commands before it opened
        body = json.dumps({"command": "take", "graphic": "record"}).encode()
        request = urllib.request.Request(self.server.url + "/api/command", data=body, method="POST", headers={
            "Content-Type": "application/json", "Origin": self.server.url})
        with urllib.request.urlopen(request, timeout=5) as response:
            self.assertEqual(response.status, 200)
        self.browser.wait_for("return [...document.querySelectorAll('#log li.others')]"
                              ".some((li) => li.textContent.includes('take: record in side (127.0.0.1)'))", 5)
        self.browser.wait_for("return document.querySelector('#spots tr[data-spot=\"side\"]').dataset.graphic === 'record'")
        self.click("#release-all")
        self.wait_by("side", "scene")

    def test_the_automatic_directors_picks_are_in_the_log(self):
        # A field in the feed for the automatic director to follow.
        self.segments.write("field", snapshot_of(feed()))
        try:
            self.open()
            self.browser.wait_for("return document.getElementById('session').textContent.startsWith('Race \u00b7 Lap 6/10')")
            time.sleep(0.7)  # the console has read the commands before it opened
            self.click('button[data-auto="leader"]')
            self.assertTrue(self.plugin.wait_for(("focus-place", 1), 5), self.plugin.taken)
            self.browser.wait_for("return [...document.querySelectorAll('#log li.auto')]"
                                  ".some((li) => li.textContent.includes('auto: focus-place 1 (automatic director)'))", 5)
            self.click('button[data-auto="off"]')
            self.browser.wait_for("return document.querySelector('button[data-auto=\"off\"]').classList.contains('on')")
            time.sleep(0.3)
            self.shot_of("#log-panel", "director-log-automatic")
        finally:
            os.unlink(self.segments.path("field"))
            self.segments.written.remove(self.segments.path("field"))

    def test_the_connection_state_follows_the_plugin(self):
        self.open()
        self.plugin.beating = False
        self.browser.wait_for("return document.getElementById('connection').dataset.state === 'no-plugin'")
        self.click('button[data-command="caption-fastest"]')
        self.browser.wait_for("return [...document.querySelectorAll('#log li.refused')].some((li) => li.textContent.includes('409'))")
        self.plugin.beating = True
        self.browser.wait_for("return document.getElementById('connection').dataset.state === 'ready'")

    def test_the_automatic_director_is_switched_and_a_person_stops_it(self):
        self.open()
        self.click('button[data-auto="battle"]')
        self.browser.wait_for("return document.querySelector('button[data-auto=\"battle\"]').classList.contains('on')")
        self.click('button[data-command="caption-pit-stops"]')
        self.assertTrue(self.plugin.wait_for(("caption-pit-stops", 0)))
        self.browser.wait_for("return document.querySelector('button[data-auto=\"off\"]').classList.contains('on')")


class ControlToken(ConsoleCase):
    """A server with a control token: the console carries it from the URL's fragment."""

    control_token = "director-Secret"

    def test_a_take_needs_the_token_too(self):
        self.browser.open(self.server.url + "/director")
        self.browser.js("sessionStorage.clear()")
        self.open()
        self.browser.wait_for("return document.querySelectorAll('#spots tbody tr').length === 6")
        self.click('#spots tr[data-spot="side"] .takes button[data-graphic="record"]')
        self.browser.wait_for("return [...document.querySelectorAll('#log li.refused')].some((li) => li.textContent.includes('401'))")
        self.assertNotEqual(self.owner("side")["graphic"], "record")
        self.browser.open("about:blank")  # a new page reads the fragment
        self.open("#control=" + self.control_token)
        self.browser.wait_for("return document.querySelectorAll('#spots tbody tr').length === 6")
        self.click('#spots tr[data-spot="side"] .takes button[data-graphic="record"]')
        self.wait_owner("side", "record", "director")
        self.click("#release-all")
        self.wait_by("side", "scene")
        self.browser.open("about:blank")

    def test_the_token_from_the_fragment_directs_and_leaves_the_address_bar(self):
        self.open("#control=" + self.control_token)
        self.assertEqual(self.browser.js("return location.hash"), "")
        self.click('button[data-command="caption-last-lap"]')
        self.assertTrue(self.plugin.wait_for(("caption-last-lap", 0)), self.plugin.taken)

    def test_without_the_token_the_console_asks_for_it(self):
        self.browser.open(self.server.url + "/director")
        self.browser.js("sessionStorage.clear()")
        self.open()
        self.browser.wait_for("return !document.getElementById('token-form').hidden")
        self.click('button[data-command="caption-fastest"]')
        self.browser.wait_for("return [...document.querySelectorAll('#log li.refused')].some((li) => li.textContent.includes('401'))")
        self.browser.js("""
          document.getElementById('token-input').value = arguments[0];
          document.getElementById('token-form').requestSubmit();""", self.control_token)
        self.click('button[data-command="caption-fastest"]')
        self.assertTrue(self.plugin.wait_for(("caption-fastest", 0)), self.plugin.taken)


class LiveDemo(unittest.TestCase):
    """The console against the live demo: the host stand-in plays the demo
    weekend through the plug-in, which takes the console's commands."""

    @classmethod
    def setUpClass(cls):
        cls.segments = Segments()
        cls.folder = tempfile.mkdtemp(prefix="velmora-director-demo-")
        environment = dict(os.environ, VELMORA_SHM_PREFIX=cls.segments.prefix)
        # 30 times real time: the race comes about 45 s in and lasts about
        # 30 s, slow enough for a browser to follow.
        cls.host = subprocess.Popen([HOST, "--speed", "30", "--folder", cls.folder, PLUGIN], env=environment,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.server = Server(OVERLAY, cls.segments.prefix)
        try:
            cls.browser = Browser()
            cls.browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                               {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
        except Exception:
            cls.server.stop()
            cls.host.kill()
            cls.host.wait(10)
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.browser.close()
        finally:
            cls.server.stop()
            cls.host.terminate()
            try:
                cls.host.wait(10)
            except subprocess.TimeoutExpired:
                cls.host.kill()
                cls.host.wait(5)
            import shutil
            shutil.rmtree(cls.folder, ignore_errors=True)

    def state(self):
        with urllib.request.urlopen(self.server.url + "/api/state", timeout=PATIENCE) as response:
            return json.loads(response.read().decode("utf-8"))

    def wait_state(self, check, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            state = self.state()
            if check(state):
                return state
            time.sleep(0.02)
        return None

    def test_a_click_moves_the_focus_and_a_button_puts_a_caption_on_air(self):
        # The race, green, with cars in the list to click.
        race = lambda s: (s.get("score") or {}).get("kind") == "race" and ((s["score"].get("lights") or {}).get("out"))
        self.assertIsNotNone(self.wait_state(race, max(120, PATIENCE)), "the demo's race never started")
        self.browser.open(self.server.url + "/director")
        self.browser.wait_for("return document.getElementById('connection').dataset.state === 'ready'")

        moved = False
        for attempt in range(6):
            rows = self.browser.wait_for("""
              const rows = [...document.querySelectorAll('#field tbody tr')]
                .map((r) => Number(r.dataset.place)).filter((p) => p > 0);
              return rows.length >= 3 ? rows : null;""")
            focus = ((self.state().get("score") or {}).get("focus") or {}).get("place")
            target = next((place for place in rows if place != focus and place <= 3), None) or \
                next(place for place in rows if place != focus)
            self.browser.js("document.querySelector('#field tbody tr[data-place=\"' + arguments[0] + '\"]').click()", target)
            clicked = time.monotonic()
            # The battle box (the race page's focus car) follows; the race
            # may move the car on meanwhile, so the wait is not long.
            shown = self.wait_state(lambda s: ((s.get("score") or {}).get("focus") or {}).get("place") == target, 10)
            if shown:
                moved = True
                print("focus on P%d %.0f ms after the click" % (target, (time.monotonic() - clicked) * 1000))
                if "field" in shown and shown["field"]:
                    self.assertEqual(shown["field"]["onAir"]["focusPlace"], target)
                break
            # The race may have moved the car on meanwhile (or the demo's own
            # operator pressed a key): try again.
        self.assertTrue(moved, "a click on a row never moved the battle box's focus")

        for attempt in range(6):
            # A caption not on air now, so that its coming shows.
            on_air = ((self.state().get("score") or {}).get("caption") or {}).get("kind")
            command, kind = ("caption-fastest", "fastest") if on_air != "fastest" else ("caption-standings", "standings")
            self.browser.js("document.querySelector('button[data-command=\"' + arguments[0] + '\"]').click()", command)
            clicked = time.monotonic()
            shown = self.wait_state(lambda s: ((s.get("score") or {}).get("caption") or {}).get("kind") == kind, 10)
            if shown:
                print("%s caption on air %.0f ms after the click" % (kind, (time.monotonic() - clicked) * 1000))
                break
        self.assertIsNotNone(shown, "a caption button never put its caption on air")
        self.browser.wait_for("return document.querySelectorAll('#log li.taken').length >= 2")
        time.sleep(0.5)
        self.browser.screenshot(os.path.join(OUT, "director-live.png"))
        self.assertEqual(self.browser.errors(), [])


def main():
    global OVERLAY, OUT, HOST, PLUGIN
    parser = argparse.ArgumentParser()
    parser.add_argument("--overlay", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--host")
    parser.add_argument("--plugin")
    arguments, rest = parser.parse_known_args()
    HOST = arguments.host and os.path.abspath(arguments.host)
    PLUGIN = arguments.plugin and os.path.abspath(arguments.plugin)
    OVERLAY = os.path.abspath(arguments.overlay)
    OUT = os.path.abspath(arguments.out)
    os.makedirs(OUT, exist_ok=True)

    def stop(signum, frame):
        raise TimeoutError("stopped by signal %d" % signum)

    signal.signal(signal.SIGALRM, stop)
    signal.signal(signal.SIGTERM, stop)
    signal.alarm(200)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
