"""The graphics in a real browser: headless Chromium opens each page of the
real velmora-overlay while the segments carry real pages of a demo weekend,
and checks what shows, that it shows live (no reload), inside the 1920x1080
frame on a transparent background. Screenshots go to --out.

    python3 overlay_browser_test.py --overlay build/default/overlay/velmora-overlay --out DIR [Class ...]
"""

import argparse
import base64
import codecs
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PATIENCE, Browser, Segments, Server, feed_snapshot, snapshot_of  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OVERLAY = None
OUT = None
HOST = None
LIBRARY = None


def load_texts():
    """The real texts the parser tests use (tests/helpers/page_texts.h), by
    their C++ names without the k: RaceLapChart, TowerBest, ..."""
    source = open(os.path.join(HERE, "..", "helpers", "page_texts.h"), encoding="utf-8").read()
    texts = {}
    for match in re.finditer(r'inline constexpr char k(\w+)\[\] =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);', source):
        pieces = re.findall(r'"((?:[^"\\]|\\.)*)"', match.group(2))
        texts[match.group(1)] = codecs.decode("".join(pieces), "unicode_escape")
    return texts


T = load_texts()
# The docs' example before the start: three of five lights on.
LIGHTS_COMING_ON = T["RaceBeforeStart"].replace(";NS;NS;5;0;|FLAP", ";NS;NS;5;3;|FLAP")
# A race page of the demo caught as the field crossed the line: the lap chart
# gives REY a negative and LIM a zero time behind the leader.
RACE_CROSSING_THE_LINE = (
    "R;  6/10 ; 5; 6;M Quinn;Halcyon Team;81281;0;+;63;K Duval;-;-1045;-739;P Jansen;+;-530;-841;5;6;|FLA"
    "P;O Brandt;Northwind Racing;85724;4;|PIT;1;0;|TLAP;4;M Quinn;86505;86690;86638;K Duval;-200;-17;298;"
    "|C;19;04;|01;BRA;85724;85724;0;0;|02;REY;85885;85885;-1199;-1199;|03;LIM;86069;86069;2974;0;|04;DUV;"
    "86339;86339;2571;1372;|05;QUI;86638;86505;841;2214;|06;JAN;86482;86482;698;2912;|07;LIN;87033;86992;"
    "1906;4819;|08;FER;87075;87002;474;5293;|09;MAR;93571;86050;354;5647;|10;TAN;87048;87048;0;6497;|11;O"
    "CO;87127;87127;0;7410;|12;DEM;87250;87250;0;7701;|13;OKA;94101;86537;-1563;8476;|14;MAR;87455;87455;"
    "-1196;10040;|15;SIL;87925;87925;5589;11237;|16;MEN;94501;86747;2791;11268;|17;KOW;94971;86955;2980;1"
    "4249;|18;WEB;95038;87385;2356;16606;|19;HAD;95816;88007;3243;19849;|")
GRAPHICS = ["battle", "lights", "tower", "captions", "fastest", "pit", "comparison", "winner", "timing", "focus",
            "telemetry", "record", "flag", "clock", "grid", "classification", "lowerthird", "progress", "broadcast",
            "drivercard", "standings", "notice"]

# What a graphic's section holds, read in one go: its text as sent (CSS
# upper-cases it on screen), whether it is on, its rows and its box.
SECTION = """
const name = arguments[0];
const node = document.querySelector(`section[data-graphic="${name}"]`);
if (!node || !window.velmora || window.velmora.renders === 0) return null;
const box = node.getBoundingClientRect();
return { on: node.classList.contains('on') && node.classList.contains('owner'), text: node.textContent,
         rows: node.querySelectorAll('.rows > .row:not(.leaving), .caption-row').length,
         lit: node.querySelectorAll('.light.lit').length, lights: node.querySelectorAll('.light').length,
         opacity: Number(getComputedStyle(node).opacity),
         box: [box.left, box.top, box.right, box.bottom], sequence: window.velmora.sequence };
"""

# Every graphic on screen, with its box, once its transition has ended.
VISIBLE = """
return [...document.querySelectorAll('section.graphic.on.owner')]
  .filter((node) => Number(getComputedStyle(node).opacity) > 0.5)
  .map((node) => {
    const panels = [...node.querySelectorAll('.panel')].filter((panel) => getComputedStyle(panel).display !== 'none');
    const boxes = (panels.length ? panels : [node]).map((panel) => {
      const r = panel.getBoundingClientRect();
      return [r.left, r.top, r.right, r.bottom];
    });
    return { name: node.dataset.graphic, boxes };
  });
"""

# Every text on screen against its own background, by the WCAG 2 contrast
# ratio: the background is the stack of backgrounds behind the text laid over
# black and over white (a panel is see-through, the picture behind it any
# colour), and the worse of the two must reach 4.5 (3 for large text: 24 px,
# or 18.66 px bold). The failures, each with its text and ratio, and every
# text cut short by its box.
CONTRAST = """
const parse = (text) => {
  const m = /rgba?\\(([^)]+)\\)/.exec(text);
  if (!m) return [0, 0, 0, 0];
  const p = m[1].split(',').map((v) => Number(v.trim()));
  return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
};
const over = (top, below) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3]));
const luminance = (c) => {
  const [r, g, b] = c.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const ratio = (a, b) => { const x = luminance(a), y = luminance(b); return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
const failures = [];
let checked = 0;
for (const section of document.querySelectorAll('section.graphic.on.owner, .waiting.on')) {
  if (Number(getComputedStyle(section).opacity) < 0.5) continue;
  const walker = document.createTreeWalker(section, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim()) continue;
    const element = node.parentElement;
    const box = element.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    const style = getComputedStyle(element);
    if (style.visibility === 'hidden') continue;
    let hidden = false;
    const layers = [];
    for (let e = element; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.display === 'none' || Number(s.opacity) < 0.5) { hidden = true; break; }
      const bg = parse(s.backgroundColor);
      if (bg[3] > 0) layers.push(bg);
      if (e === section) break;
    }
    if (hidden) continue;
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    const need = large ? 3 : 4.5;
    let worst = Infinity;
    for (const base of [[0, 0, 0], [255, 255, 255]]) {
      let colour = base;
      for (let i = layers.length - 1; i >= 0; i -= 1) colour = over(layers[i], colour);
      const text = over(parse(style.color), colour);
      worst = Math.min(worst, ratio(text, colour));
    }
    checked += 1;
    // A text cut short by its box (an ellipsis) reads as a fault on air.
    if (element.scrollWidth > element.clientWidth + 1 && style.overflow === 'hidden' && element.children.length === 0) {
      failures.push(`${section.dataset.graphic || 'waiting'}: "${node.textContent.trim()}" is cut (${element.className})`);
    }
    if (worst < need) failures.push(`${section.dataset.graphic || 'waiting'}: "${node.textContent.trim()}" ${worst.toFixed(2)} < ${need} (${element.className})`);
  }
}
return { checked, failures };
"""

# Alpha of a screenshot's pixels, decoded by the browser itself.
ALPHA = """
const [data, points, done] = arguments;
const image = new Image();
image.onload = () => {
  const canvas = document.createElement('canvas');
  canvas.width = image.width;
  canvas.height = image.height;
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  done({ size: [image.width, image.height],
         alpha: points.map(([x, y]) => context.getImageData(x, y, 1, 1).data[3]) });
};
image.onerror = () => done(null);
image.src = 'data:image/png;base64,' + data;
"""


# The graphics the page's scene says are on air and have something to show.
SCENE_OWNERS = """
const scene = window.velmora.state && window.velmora.state.scene;
if (!scene || !scene.spots) return [];
return [...new Set(Object.values(scene.spots).filter((s) => s.graphic && s.showing).map((s) => s.graphic))].sort();
"""


def free(query):
    """`query` with ?scene=off: the page shows each graphic that has something
    to show, whoever owns its spot."""
    return query + ("&" if query else "?") + "scene=off"


def http_get(url, headers=None):
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=PATIENCE) as response:
            return response.status, response.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as error:
        return error.code, ""


class OverlayCase(unittest.TestCase):
    """One server and one browser for a class; the segments are rewritten per test."""

    token = None
    assets = {}  # files of an --assets folder, by relative path

    @classmethod
    def setUpClass(cls):
        cls.segments = Segments()
        cls.segments.write("score", "B;")
        cls.segments.write("telemetry", "N;")
        cls.segments.write("debug", T["Header"])
        cls.folder = None
        if cls.assets:
            cls.folder = tempfile.mkdtemp(prefix="velmora-assets-")
            for path, text in cls.assets.items():
                os.makedirs(os.path.dirname(os.path.join(cls.folder, path)), exist_ok=True)
                with open(os.path.join(cls.folder, path), "w", encoding="utf-8") as out:
                    out.write(text)
        cls.server = Server(OVERLAY, cls.segments.prefix, token=cls.token, assets=cls.folder)
        try:
            cls.browser = Browser()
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
            if cls.folder:
                shutil.rmtree(cls.folder, ignore_errors=True)

    def tearDown(self):
        # No page of a test threw a script error on the way.
        self.assertEqual(self.browser.errors(), [])

    def url(self, path):
        return self.server.url + path

    def put(self, score=None, telemetry=None, debug=None, keep_tail=False):
        """Writes the texts and returns the server's sequence once it shows them."""
        before = self.state()["sequence"]
        for channel, text in (("score", score), ("telemetry", telemetry), ("debug", debug)):
            if text is not None:
                self.segments.write(channel, text, keep_tail)
        wanted = {"score": score, "telemetry": telemetry, "debug": debug}
        end = time.monotonic() + 10
        while time.monotonic() < end:
            raw = self.raw()
            if all(text is None or (raw[channel] or "").startswith(text) for channel, text in wanted.items()):
                return self.state()["sequence"]
            time.sleep(0.05)
        self.fail("the server never showed the texts written (sequence %d)" % before)

    def state(self):
        status, body = http_get(self.url(self.with_token("/api/state")))
        self.assertEqual(status, 200)
        return json.loads(body)

    def raw(self):
        status, body = http_get(self.url(self.with_token("/api/raw")))
        self.assertEqual(status, 200)
        return json.loads(body)

    def with_token(self, path):
        if not self.token:
            return path
        return path + ("&" if "?" in path else "?") + "token=" + self.token

    def open(self, graphic, query=""):
        self.assertEqual(self.browser.errors(), [], "script errors on the page before")
        path = "/overlay/%s%s" % (graphic, query)
        self.browser.open(self.url(self.with_token(path) if not query or "token=" not in query else path))
        self.browser.wait_for("return window.velmora && window.velmora.renders > 0 && window.velmora.connected")

    def section(self, graphic, sequence, check=lambda s: True, timeout=PATIENCE):
        """The section once the page has rendered `sequence` and `check` holds."""
        script = "const s = (function() {%s}).apply(null, arguments); " \
                 "return s && s.sequence >= arguments[1] ? s : null;" % SECTION
        last = None
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            last = self.browser.js(script, graphic, sequence)
            if last and check(last):
                return last
            time.sleep(0.05)
        self.fail("%s never matched; last: %r" % (graphic, last))

    def settle(self):
        """Waits until every transition of the page has ended."""
        self.browser.wait_for("return document.getAnimations().every((a) => a.playState !== 'running')")

    def screenshot(self, name):
        path = os.path.join(OUT, name + ".png")
        data = self.browser.screenshot(path)
        return base64.b64encode(data).decode("ascii")

    def alpha_at(self, shot, points):
        result = self.browser.driver.execute_async_script(ALPHA, shot, points)
        self.assertIsNotNone(result, "the screenshot did not decode")
        self.assertEqual(result["size"], [1920, 1080])
        return result["alpha"]

    def assert_inside_frame(self):
        for graphic in self.browser.js(VISIBLE):
            for left, top, right, bottom in graphic["boxes"]:
                self.assertTrue(left >= 0 and top >= 0 and right <= 1920 and bottom <= 1080,
                                "%s leaves the frame: %r" % (graphic["name"], (left, top, right, bottom)))

    def assert_apart(self, visible):
        """No two graphics shown cover each other."""
        boxes = [(g["name"], box) for g in visible for box in g["boxes"]]
        for i, (first, a) in enumerate(boxes):
            for second, b in boxes[i + 1:]:
                if first == second:
                    continue
                overlap = min(a[2], b[2]) > max(a[0], b[0]) and min(a[3], b[3]) > max(a[1], b[1])
                self.assertFalse(overlap, "%s covers %s: %r %r" % (first, second, a, b))

    def assert_readable(self):
        """Every text shown passes the contrast check, none is cut short."""
        result = self.browser.js(CONTRAST)
        self.assertGreater(result["checked"], 0)
        self.assertEqual(result["failures"], [])

    def on_air_as_the_scene_says(self, present=()):
        """Once the page has settled with `present` on screen: every graphic
        shown is one the scene says shows, and every one it says shows is
        shown. The graphics on screen, with their boxes."""
        deadline = time.monotonic() + 12
        while True:
            self.settle()
            owners = self.browser.js(SCENE_OWNERS)
            visible = self.browser.js(VISIBLE)
            names = sorted(g["name"] for g in visible)
            if names == owners and set(present) <= set(names):
                return visible
            if time.monotonic() > deadline:
                self.fail("on screen %r, the scene says %r, wanted among them %r" % (names, owners, list(present)))
            time.sleep(0.2)

    def assert_transparent_page(self):
        for element in ("document.documentElement", "document.body", "document.getElementById('stage')"):
            self.assertEqual(self.browser.js("return getComputedStyle(%s).backgroundColor" % element), "rgba(0, 0, 0, 0)")


class Graphics(OverlayCase):
    """Each graphic with the pages that call for it."""

    # graphic, query, score, telemetry, texts it shows, rows (None: not counted), screenshot
    SHOWN = [
        ("battle", "", T["RaceLapChart"], None,
         ["M Quinn", "Halcyon Team", "LAP 5/10", "S1", "+0.133", "K Duval", "+0.840", "P Jansen", "+0.698"], None),
        ("lights", "", LIGHTS_COMING_ON, None, [], None),
        ("tower", "", T["RaceLapChart"], None, ["BRA", "LEADER", "REY", "+1.775", "FER", "+8.268", "1:25.724"], 8),
        ("tower", "?rows=5", T["RacePitStanding"], None, ["LIM", "JAN", "BRA", "FER", "REY"], 5),
        ("captions", "", T["CaptionStandings"], None,
         ["RUNNING ORDER", "AFTER LAP 1", "O Brandt", "LEADER", "+0.056", "P Jansen"], 8),
        ("captions", "", T["CaptionQualifying"], None, ["QUALIFYING TIMES", "1:25.056", "1:26.033"], 8),
        ("captions", "?layout=lower", T["CaptionFinish"], None, ["FINAL CLASSIFICATION", "Vortex GT #01", "WINNER"], 8),
        ("captions", "", T["CaptionLastLap"], None, ["LAST LAP TIMES", "1:28.749", "1:31.976"], 8),
        ("captions", "", T["CaptionFastest"], None, ["FASTEST LAPS", "1:25.725", "R Menon"], 8),
        ("captions", "", T["CaptionSpeedTrap"], None, ["SPEED TRAP", "FINISH LINE", "186.1 km/h", "Y Tanaka"], 8),
        ("captions", "", T["CaptionPitLastRows"], None, ["PIT STOPS", "M Silva", "1 STOP", "RETIRED", "PAGE 3/3"], 4),
        ("captions", "", T["CaptionFinish"], None, ["FINAL CLASSIFICATION", "10 LAPS", "WINNER", "+5.245"], 8),
        ("fastest", "", T["RaceLapChart"], None, ["FASTEST LAP", "O Brandt", "Northwind Racing", "1:25.724", "LAP 4"],
         None),
        ("pit", "", T["RacePitStanding"], None, ["PIT STOP", "M Quinn", "IN THE BOX", " s"], None),
        ("comparison", "", T["RaceLapChart"], None,
         ["K Duval", "M Quinn", "1:26.505", "1:26.690", "1:26.638", "1:26.705", "-0.200", "-0.017", "+0.298"], None),
        ("winner", "", T["RaceWinner"], None, ["WINNER", "O Brandt", "Northwind Racing", "14:39.500", "43.500 km",
                                               "178.1 km/h"], None),
        ("timing", "", T["TowerBest"], None,
         ["BEST LAPS", "03:40", "TRACK 28.1\u00b0C", "AIR 20.1\u00b0C", "O Brandt", "1:25.272", "29.281", "+0.079",
          "D Ferraz", "187"], 11),
        ("timing", "", T["TowerLive"], None, ["LIVE TIMING", "H Lim", "-0.136", "29.308", "28.797", "L Oconnor"], 11),
        ("timing", "", T["TowerTestDay"], None, ["BEST LAPS", "K Duval", "Calder", "TR", "1:24.900", "28.812"], 2),
        ("focus", "", T["FocusGreen"], None,
         ["M Quinn", "Halcyon Team", "02:59", "GREEN", "S2", "+0.061", "PERSONAL BEST -0.040", "O Brandt", "AT SPLIT 2 57.840",
          "BRA", "1:25.623", "COS", "+3.558", "20 CARS"], 20),
        ("focus", "?rows=10", T["FocusYellow"], None, ["P Jansen", "YELLOW", "R Menon", "MEN"], 10),
        ("focus", "", T["FocusTestDay"], None, ["TRACK RECORD", "Calder", "+1.708"], 20),
        ("telemetry", "", T["RaceLapChart"], T["Telemetry"],
         ["5", "209", "KM/H", "5644", "FUEL 55.5 L", "LAT 1.41 G", "LON 0.02 G", "WATER 81\u00b0", "OIL 89\u00b0"], None),
        ("telemetry", "", T["RaceLapChart"], T["TelemetryNegativeG"], ["4", "149", "4.1 LAPS", "LAT -1.40 G", "LON -0.01 G"],
         None),
        ("record", "", T["TowerBest"], None, ["TRACK RECORD", "Ines Calder", "1:24.900", "VelmoraGT"], None),
    ]

    def test_each_graphic_shows_its_page_inside_the_frame(self):
        for number, (graphic, query, score, telemetry, texts, rows) in enumerate(self.SHOWN):
            with self.subTest(graphic=graphic, case=number):
                sequence = self.put(score=score, telemetry=telemetry if telemetry else "N;")
                # The graphic's own drawing, whoever the scene gives its spot to.
                self.open(graphic, free(query))
                found = self.section(graphic, sequence, lambda s: s["on"] and all(t in s["text"] for t in texts))
                if rows is not None:
                    found = self.section(graphic, sequence, lambda s: s["rows"] == rows)
                self.settle()
                self.assert_inside_frame()
                self.assert_transparent_page()
                if graphic != "lights":  # the gantry has no text
                    self.assert_readable()
                shot = self.screenshot("%s-%02d" % (graphic, number))
                # Nothing is drawn in the frame's corners: the picture shows through.
                self.assertEqual(self.alpha_at(shot, [[2, 2], [1917, 2], [2, 1077], [1917, 1077]]), [0, 0, 0, 0])
                if graphic == "lights":
                    self.assertEqual((found["lights"], found["lit"]), (5, 3))

    # graphic, score, telemetry: pages on which the graphic stays off
    HIDDEN = [
        ("battle", T["TowerBest"], None), ("battle", "B;", None),
        ("lights", T["RaceLapChart"], None),  # the lights went out before the graphic opened
        ("tower", T["RaceBeforeStart"], None), ("tower", T["CaptionStandings"], None), ("tower", T["FocusGreen"], None),
        ("captions", T["RaceLapChart"], None), ("captions", T["CaptionPitEmptyPage"], None),
        ("captions", T["CaptionFinishEmptyPage"], None), ("captions", T["RaceNoTail"], None),
        ("fastest", T["RaceBeforeStart"], None), ("pit", T["RaceLapChart"], None),
        ("comparison", T["CaptionFinish"], None), ("winner", T["RaceLapChart"], None),
        ("timing", T["RaceLapChart"], None), ("timing", T["FocusGreen"], None), ("focus", T["TowerLive"], None),
        ("telemetry", T["RaceLapChart"], "N;"), ("telemetry", T["RaceLapChart"], "BS;"),
    ]

    def test_graphics_stay_off_when_the_session_does_not_call_for_them(self):
        for graphic, score, telemetry in self.HIDDEN:
            with self.subTest(graphic=graphic, score=score[:24], telemetry=telemetry):
                sequence = self.put(score=score, telemetry=telemetry or T["Telemetry"])
                self.open(graphic, free(""))
                found = self.section(graphic, sequence)
                self.assertFalse(found["on"], found["text"])
                self.assertEqual(found["opacity"], 0)

    def test_the_tower_shows_no_impossible_time_behind_the_leader(self):
        sequence = self.put(score=RACE_CROSSING_THE_LINE)
        self.open("tower")
        self.section("tower", sequence, lambda s: s["on"] and s["rows"] == 19)
        gaps = self.browser.js("""
          return [...document.querySelectorAll('.rows > .row:not(.leaving)')].slice(0, 5)
            .map((r) => [r.children[1].textContent, r.children[2].textContent]);""")
        self.assertEqual(gaps, [["BRA", "LEADER"], ["REY", ""], ["LIM", ""], ["DUV", "+1.372"], ["QUI", "+2.214"]])

    def test_windows_1252_names_show_as_sent(self):
        score = T["RaceLapChart"].replace("M Quinn;Halcyon Team", "J M\u00fcller;\u00c9curie Fran\u00e7ais")
        score = score.replace("K Duval", "K \u0160trba")  # 0x8A in Windows-1252
        sequence = self.put(score=score)
        self.open("battle")
        self.section("battle", sequence, lambda s: all(t in s["text"] for t in
                                                       ["J M\u00fcller", "\u00c9curie Fran\u00e7ais", "K \u0160trba"]))

    def test_the_broadcast_package_keeps_its_graphics_apart(self):
        # Pages alone, no feed: the scene still gives each spot one owner.
        # case, score, graphics that must show, graphics that must not
        scenes = [
            ("race", T["RaceLapChart"], ["tower", "clock", "telemetry"], ["record", "captions", "timing", "focus"]),
            ("pit", T["RacePitStanding"], ["tower", "pit", "telemetry"], ["comparison", "fastest", "record"]),
            # A caption takes the side column, the lower third and the corner.
            ("caption", T["CaptionStandings"], ["captions", "clock"], ["battle", "telemetry", "comparison"]),
            ("caption-over-cards", T["CaptionPitLastRows"], ["captions"], ["battle", "comparison", "fastest"]),
            ("winner", T["RaceWinner"], ["tower", "winner"], ["battle", "lowerthird"]),
            ("lights", LIGHTS_COMING_ON, ["lights", "telemetry"], ["battle", "tower", "clock"]),
            ("timing", T["TowerLive"], ["timing", "record", "telemetry", "clock"], ["focus", "tower"]),
            ("focus", T["FocusGreen"], ["focus", "record", "telemetry", "clock"], ["timing", "lowerthird"]),
        ]
        for name, score, present, absent in scenes:
            with self.subTest(scene=name):
                sequence = self.put(score=score, telemetry=T["Telemetry"])
                self.open("broadcast")
                self.section("tower", sequence)
                visible = self.on_air_as_the_scene_says(present)
                names = {g["name"] for g in visible}
                self.assertTrue(names.isdisjoint(absent), (names, absent))
                self.assert_inside_frame()
                self.assert_apart(visible)
                self.assert_readable()
                self.screenshot("broadcast-" + name)

# ---- The field feed as /api/state serves it (docs/overlay-state.md) ----

TEAMS = ["Northwind Racing", "Falcon Works", "Solano Motorsport", "Halcyon Team", "Aurora Racing",
         "Redline Engineering", "Corsa Blu", "Kestrel GP", "Ironbark Racing", "Meridian Works"]
DRIVERS = ["Otto Brandt", "Lena Marsh", "Tomas Rey Vidal", "Hugo Lim", "Ines Okafor", "Kate Duval", "Mara Quinn",
           "Piet Jansen", "Ravi Menon", "Sofia Lindqvist", "Diego Ferraz", "Anna Kowalska", "Yuki Tanaka",
           "Liam Oconnor", "Elif Demir", "Jonas Weber", "Chloe Martin", "Mateo Silva", "Nadia Haddad", "Bruno Costa"]


def feed(count=20, focus=6, **session):
    """A race's field snapshot: `count` cars in place order, the car in slot
    `focus` in focus, half a second and a bit between neighbours."""
    cars = []
    gap = 0
    for i in range(count):
        name = DRIVERS[i % 20] + ("" if i < 20 else " %s" % "ABC"[i // 20 - 1])
        last = name.split()[1]
        interval = None if i == 0 else 400 + 37 * i
        gap += interval or 0
        cars.append({"place": i + 1, "slot": i, "driver": name, "shortName": name[0] + " " + last,
                     "code": last[:3].upper(), "vehicle": "%s #%02d" % (TEAMS[i // 2 % 10].split()[0], i + 1),
                     "team": TEAMS[i // 2 % 10], "laps": 5, "sector": 2, "lapDistanceM": (3000 - i * 131) % 4350,
                     "lapStartMs": 430000, "status": "running", "inPits": False, "pitStops": 0,
                     "pit": {"phase": "none", "standingMs": 0}, "player": i == focus, "focus": i == focus,
                     "intervalMs": interval, "gapMs": gap, "lapsBehind": 0,
                     "bestLap": {"ms": 85400 + 61 * i, "sectorsMs": [None, None, None], "lap": 3},
                     "lastLap": {"ms": 86000 + 40 * i, "sectorsMs": [None, None, None]},
                     "currentSectorsMs": [None, None], "speedKmh": 180.0, "topSpeedsKmh": [0, 0, 0]})
    values = {"track": "Velmora Park", "type": 7, "typeName": "race", "phase": 5, "phaseName": "green",
              "timeMs": 500000, "endTimeMs": None, "raceLaps": 10, "lapLengthM": 4350.0,
              "yellowSectors": [False, False, False], "lights": {"frame": 6, "red": 5, "out": True},
              "airTempC": 20.0, "trackTempC": 28.0, "greenLightMs": 10000, "winnerFinishMs": None,
              "hostCarCount": count, "started": True, "inRealTime": True}
    values.update(session)
    return {"layout": "1.0", "update": 7, "session": values,
            "onAir": {"focusSlot": focus, "focusPlace": focus + 1, "playerSlot": focus,
                      "camera": {"seekTargetPlace": None, "request": None}, "caption": None,
                      "tower": {"on": False, "form": "TB", "firstRow": 1, "lastRow": 11}},
            "cars": cars}


def car(snapshot, place):
    return snapshot["cars"][place - 1]


def finished_race(count=20):
    """After the flag, everyone in: the winner, a car a lap down, a retirement."""
    snapshot = feed(count, phaseName="sessionOver", phase=8, winnerFinishMs=879500, timeMs=990000)
    for entry in snapshot["cars"]:
        entry.update(status="finished", laps=10, sector=1)
    car(snapshot, 1)["bestLap"] = {"ms": 84712, "sectorsMs": [None, None, None], "lap": 8}
    car(snapshot, count - 1).update(laps=9, lapsBehind=1)
    car(snapshot, count).update(status="retired", laps=6, intervalMs=None, gapMs=None)
    return snapshot


def yellow_in_sector_2():
    return feed(yellowSectors=[False, True, False])


def full_course_yellow():
    return feed(phase=6, phaseName="fullCourseYellow")


def car_in_the_pits():
    snapshot = feed()
    car(snapshot, 4).update(inPits=True, pit={"phase": "standing", "standingMs": 4200}, pitStops=1)
    car(snapshot, 9).update(inPits=True, pit={"phase": "leaving", "standingMs": 6900}, pitStops=1)
    return snapshot


def retired_car():
    snapshot = feed()
    car(snapshot, 20).update(status="retired", laps=3, intervalMs=None, gapMs=None)
    car(snapshot, 19).update(lapsBehind=2)
    return snapshot


def before_the_start():
    return feed(phase=4, phaseName="countdown", greenLightMs=None, timeMs=5000,
                lights={"frame": 3, "red": 5, "out": False})


class FeedGraphics(OverlayCase):
    """The graphics over known field snapshots, drawn as the page draws a
    state from the server (the race page beside them is the demo's)."""

    SCORES = {"timing": T["TowerTestDay"]}

    def show_state(self, graphic, snapshot, query="", score=None):
        score = score or (self.SCORES.get(graphic) if snapshot["session"]["typeName"] != "race" else None)
        sequence = self.put(score=score or T["RaceLapChart"], telemetry=T["Telemetry"])
        self.open(graphic, query)
        self.browser.wait_for("return window.velmora.sequence >= arguments[0]", None, sequence)
        state = self.browser.js("return window.velmora.state")
        state["field"] = snapshot
        # The server's scene is the pages'; this field is the test's own.
        state.pop("scene", None)
        state["sequence"] = state["sequence"] + 1
        # The server's next document (a scene's card running out) must not draw over it.
        self.browser.js("window.velmora.hold = true; window.velmora.render(arguments[0])", state)
        return state["sequence"]

    def rows_of(self, graphic):
        return self.browser.js("""
          return [...document.querySelectorAll(`section[data-graphic="${arguments[0]}"] .rows > .row:not(.leaving)`)]
            .sort((a, b) => Number(a.style.getPropertyValue('--i')) - Number(b.style.getPropertyValue('--i')))
            .map((row) => [...row.children].map((cell) => cell.textContent));""", graphic)

    # graphic, query, snapshot, texts shown, rows (None: not counted), screenshot
    SHOWN = [
        ("flag", "", yellow_in_sector_2, ["YELLOW FLAG", "SECTOR 2"], None, "flag-yellow"),
        ("flag", "", full_course_yellow, ["FULL COURSE YELLOW"], None, "flag-full-course-yellow"),
        ("flag", "", lambda: feed(winnerFinishMs=879500), ["CHEQUERED FLAG", "Otto Brandt WINS"], None, "flag-chequered"),
        ("flag", "", finished_race, ["RACE OVER", "Velmora Park"], None, "flag-session-over"),
        ("clock", "", feed, ["RACE", "LAP 6/10"], None, "clock"),
        ("clock", "", finished_race, ["FINISH"], None, None),
        ("clock", "", lambda: feed(type=5, typeName="qualifying", endTimeMs=600000, timeMs=412000, phase=8,
                                   phaseName="sessionOver"), ["QUALIFYING", "FINISH"], None, None),
        ("tower", "", car_in_the_pits, ["PIT", "OUT", "LEADER", "+0.437"], 20, "tower-pits"),
        ("tower", "?gaps=leader", retired_car, ["GAP", "DNF", "+2 LAPS", "+0.437", "+0.911"], 20, "tower-retired"),
        ("tower", "", lambda: feed(60, focus=33), ["1/3", "INTERVAL"], 20, "tower-60-cars"),
        ("grid", "", before_the_start, ["STARTING GRID", "Otto Brandt", "Bruno Costa"], None, "grid"),
        ("grid", "", lambda: feed(60, phase=4, phaseName="countdown", greenLightMs=None),
         ["STARTING GRID", "1/3"], None, None),
        ("classification", "", finished_race,
         ["CLASSIFICATION", "Velmora Park", "14:29.500", "+0.437", "+1 LAP", "RETIRED", "FASTEST LAP", "1:24.712",
          "LAP 8"], 20, "classification"),
        ("classification", "", lambda: finished_race(60), ["CLASSIFICATION", "1/3"], 20, "classification-60-cars"),
        ("lowerthird", "", feed, ["Mara Quinn", "#7", "Halcyon Team", "LAP 6/10"], None, "lower-third"),
        ("progress", "", feed, ["P1 BRA", "P7 QUI", "LAP 6/10"], None, "progress"),
        # A test day: the whole field from the feed, the page's track record below it.
        ("timing", "", lambda: feed(type=0, typeName="testDay", raceLaps=0), ["BEST LAPS", "O Brandt", "B Costa", "TR",
                                                                            "Calder", "+1.159"], 21, "timing-test-day"),
    ]

    def test_each_graphic_shows_its_snapshot_inside_the_frame(self):
        for number, (graphic, query, make, texts, rows, shot) in enumerate(self.SHOWN):
            with self.subTest(graphic=graphic, case=number):
                sequence = self.show_state(graphic, make(), query)
                found = self.section(graphic, sequence, lambda s: s["on"] and all(t in s["text"] for t in texts))
                if rows is not None:
                    self.section(graphic, sequence, lambda s: s["rows"] == rows)
                self.settle()
                self.assert_inside_frame()
                self.assert_readable()
                if shot:
                    self.screenshot(shot)
                self.assertTrue(found["on"])

    def test_the_race_tower_reads_every_car_from_the_feed(self):
        snapshot = car_in_the_pits()
        car(snapshot, 1)["bestLap"]["ms"] = 86000
        car(snapshot, 12)["bestLap"]["ms"] = 84999  # the fastest lap of the race
        car(snapshot, 20).update(status="retired", intervalMs=None, gapMs=None)
        car(snapshot, 2)["vehicle"] = "Falcon R"  # no number in the name: none shown
        self.show_state("tower", snapshot)
        self.section("tower", 0, lambda s: s["rows"] == 20)
        rows = self.rows_of("tower")
        # place, stripe, number, code, marker, time, places gained
        self.assertEqual(rows[0][:6], ["1", "", "1", "BRA", "", "LEADER"])
        self.assertEqual(rows[1][:6], ["2", "", "", "MAR", "", "+0.437"])
        self.assertEqual(rows[3][4], "PIT")
        self.assertEqual(rows[8][4], "OUT")
        self.assertEqual(rows[19][4:6], ["DNF", ""])
        fastest = self.browser.js("return [...document.querySelectorAll('.rows > .row.fastest:not(.leaving)')].map((r) => r.children[3].textContent)")
        self.assertEqual(fastest, ["KOW"])
        focus = self.browser.js("return [...document.querySelectorAll('.rows > .row.focus')].map((r) => r.children[0].textContent)")
        self.assertEqual(focus, ["7"])
        # Team colours: one per team, the same for both cars of a team.
        stripes = self.browser.js("return [...document.querySelectorAll('.rows > .row:not(.leaving)')].sort((a, b) => Number(a.style.getPropertyValue('--i')) - Number(b.style.getPropertyValue('--i'))).map((r) => getComputedStyle(r.children[1]).backgroundColor)")
        self.assertEqual(stripes[0], stripes[1])
        self.assertNotEqual(stripes[1], stripes[2])

    def test_places_gained_and_lost_count_from_the_grid(self):
        sequence = self.show_state("tower", before_the_start())
        moved = feed()
        cars = moved["cars"]
        cars[0], cars[2] = cars[2], cars[0]  # the third on the grid leads, the polesitter is third
        for place, entry in enumerate(cars, 1):
            entry["place"] = place
        state = self.browser.js("return window.velmora.state")
        state["field"] = moved
        state["sequence"] += 1
        self.browser.js("window.velmora.render(arguments[0])", state)
        self.section("tower", sequence + 1, lambda s: s["rows"] == 20)
        rows = self.rows_of("tower")
        self.assertEqual([rows[0][3], rows[0][6]], ["REY", "\u25b22"])
        self.assertEqual([rows[2][3], rows[2][6]], ["BRA", "\u25bc2"])
        self.assertEqual(rows[1][6], "")

    def test_every_built_in_theme_is_readable(self):
        scenes = [(retired_car(), T["RaceLapChart"]), (car_in_the_pits(), T["CaptionPitLastRows"]),
                  (finished_race(), T["RaceWinner"]), (yellow_in_sector_2(), T["RacePitStanding"]),
                  (feed(type=5, typeName="qualifying"), T["FocusYellow"]),
                  (feed(type=5, typeName="qualifying"), T["TowerLive"])]
        for theme in ["default", "gt_broadcast", "f1_old_style", "new_f1_like"]:
            for number, (snapshot, score) in enumerate(scenes):
                with self.subTest(theme=theme, scene=number):
                    self.show_state("broadcast", snapshot, "?hold=0&theme=" + theme, score=score)
                    self.browser.wait_for("const link = document.getElementById('velmora-theme'); "
                                          "return document.documentElement.dataset.theme === arguments[0] && "
                                          "link && link.sheet && link.href.includes(arguments[0])", 10, theme)
                    self.settle()
                    self.assert_readable()

    def test_the_package_keeps_its_graphics_apart_over_the_feed(self):
        # The feed written into its segment, so that the server's scene is the feed's.
        # case, snapshot, score, graphics that must show, graphics that must not
        scenes = [
            ("feed-race", feed(), T["RaceLapChart"], ["tower", "progress", "telemetry"], ["clock", "flag", "grid"]),
            ("feed-yellow", yellow_in_sector_2(), T["RaceLapChart"], ["tower", "flag", "telemetry"],
             ["progress", "clock"]),
            ("feed-caption", feed(), T["CaptionStandings"], ["tower", "progress", "captions"],
             ["battle", "comparison", "fastest", "telemetry"]),
            ("feed-grid", before_the_start(), LIGHTS_COMING_ON, ["lights", "grid", "telemetry"],
             ["tower", "progress", "battle"]),
            ("feed-finish", finished_race(), T["RaceWinner"], ["classification", "flag"],
             ["tower", "winner", "battle", "comparison", "fastest", "telemetry"]),
            ("feed-60-cars", feed(60), T["RaceLapChart"], ["tower", "progress", "telemetry"], ["grid"]),
        ]
        try:
            for number, (name, snapshot, score, present, absent) in enumerate(scenes):
                with self.subTest(scene=name):
                    self.segments.write("field", snapshot_of(snapshot, update=100 + number))
                    self.put(score=score, telemetry=T["Telemetry"])
                    self.open("broadcast")
                    self.browser.wait_for("return window.velmora.state.field && "
                                          "window.velmora.state.field.update === arguments[0]", 10, 100 + number)
                    visible = self.on_air_as_the_scene_says(present)
                    names = {g["name"] for g in visible}
                    self.assertTrue(names.isdisjoint(absent), (names, absent))
                    self.assert_apart(visible)
                    self.assert_inside_frame()
                    self.assert_readable()
                    self.screenshot("broadcast-" + name)
        finally:
            os.unlink(self.segments.path("field"))
            self.segments.written.remove(self.segments.path("field"))


# Everything the demo-race test reads of the broadcast package in one go.
SAMPLE = """
const field = window.velmora.state && window.velmora.state.field;
// What each graphic decided to show (its class), and of that what a viewer
// sees already (a graphic fades in and out over a third of a second).
const shown = [...document.querySelectorAll('section.graphic.on.owner')].map((node) => node.dataset.graphic);
const visible = [...document.querySelectorAll('section.graphic.on.owner')]
  .filter((node) => Number(getComputedStyle(node).opacity) > 0.5).map((node) => node.dataset.graphic);
const tower = document.querySelector('section[data-graphic="tower"]');
const rows = [...tower.querySelectorAll('.rows > .row:not(.leaving)')];
const focusRow = rows.find((row) => row.classList.contains('focus'));
const text = (selector) => { const node = document.querySelector(selector); return node ? node.textContent : null; };
const scene = window.velmora.state && window.velmora.state.scene;
return { race: Boolean(field && field.session && field.session.typeName === 'race'),
         scene: scene ? scene.name : null,
         cars: field && Array.isArray(field.cars) ? field.cars.length : 0,
         phase: field && field.session ? field.session.phaseName : null,
         towerOn: shown.includes('tower'), towerRows: rows.length,
         towerSource: tower.querySelector('.tower') ? tower.querySelector('.tower').dataset.source : null,
         towerFocus: focusRow ? focusRow.children[0].textContent : null,
         battleOn: shown.includes('battle'), battlePlace: text('section[data-graphic="battle"] .battle-head .place'),
         lowerOn: shown.includes('lowerthird'), lowerPlace: text('section[data-graphic="lowerthird"] .place'),
         shown, visible, errors: window.__errors.length };
"""


class DemoRace(OverlayCase):
    """The demo weekend played by the host stand-in through the plug-in, with
    the broadcast package open all along; the race sampled every half second."""

    def test_the_broadcast_package_over_a_whole_demo_race(self):
        self.open("broadcast")
        folder = tempfile.mkdtemp(prefix="velmora-demo-race-")
        environment = dict(os.environ, VELMORA_SHM_PREFIX=self.segments.prefix)
        host = subprocess.Popen([HOST, "--speed", "30", "--folder", os.path.join(folder, "run"), LIBRARY],
                                env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        samples = []
        shots = set()
        try:
            end = time.monotonic() + 170
            while host.poll() is None and time.monotonic() < end:
                sample = self.browser.js(SAMPLE)
                if sample["race"]:
                    sample["boxes"] = self.browser.js(VISIBLE)
                    # The first of each scene as a viewer saw it, once its
                    # graphics have come in.
                    for scene, graphic in (("caption", "captions"), ("lower-third", "lowerthird"), ("flag", "flag"),
                                           ("classification", "classification"), ("lights", "lights")):
                        if graphic in sample["visible"] and scene not in shots:
                            shots.add(scene)
                            time.sleep(0.6)
                            self.screenshot("demo-race-" + scene)
                    # The contrast of every text on every fourth sample: the
                    # scenes change slower than that.
                    sample["contrast"] = self.browser.js(CONTRAST) if len(samples) % 4 == 0 else None
                    samples.append(sample)
                time.sleep(0.5)
            self.assertIsNotNone(host.poll(), "the demo weekend did not end in time")
            self.assertEqual(host.returncode, 0)
        finally:
            if host.poll() is None:
                host.kill()
                host.wait(5)
            shutil.rmtree(folder, ignore_errors=True)
        # A loaded machine samples less often; what matters is that the
        # samples cover the race from before the start to its running.
        # (A machine busy with other work takes few: the count is no measure.)
        phases = {sample["phase"] for sample in samples}
        self.assertIn("green", phases, "no sample of the race under way")
        lower_thirds = 0
        for number, sample in enumerate(samples):
            with self.subTest(sample=number):
                # Every car in the tower, lap starts and captions included.
                self.assertEqual(sample["towerSource"], "feed")
                # (What a graphic decided, not its opacity: a sample can fall
                # inside a fade.) The tower is up while the race runs; the
                # starting grid and the classification hold the order before and after.
                if sample["scene"] in ("race.green", "race.yellow", "race.finish"):
                    self.assertTrue(sample["towerOn"], sample)
                else:
                    self.assertTrue({"grid", "classification"} & set(sample["shown"]), sample)
                if sample["towerOn"]:
                    self.assertEqual(sample["towerRows"], sample["cars"], sample)
                # The focus car's place is the same wherever it shows.
                places = {sample["towerFocus"]}
                if sample["battleOn"]:
                    places.add(sample["battlePlace"])
                if sample["lowerOn"]:
                    places.add(sample["lowerPlace"])
                    lower_thirds += 1
                self.assertEqual(len(places), 1, sample)
                self.assert_apart(sample["boxes"])
                if sample["contrast"]:
                    self.assertEqual(sample["contrast"]["failures"], [])
                self.assertEqual(sample["errors"], 0)
        self.assertGreater(lower_thirds, 0, "the lower third never came up for the focus changes")
        # The chequered flag came up. (The classification follows once every
        # car is in, which at this speed is a moment before the host stops:
        # the finished race's snapshots test it.)
        # (What the page decided: a busy machine may sample too seldom to catch it faded in.)
        self.assertTrue("flag" in shots or any("flag" in sample["shown"] for sample in samples))


# Watches the package's scene from inside the page: every change of scene,
# and 0.5 s and 2 s after each what is on screen against who owns the spots;
# every 100 ms, any graphic on screen that owns no spot and did not lose one
# within a fade's time. Screenshots are asked for in `shots`.
SCENE_WATCH = """
const rec = { changes: [], checks: [], faults: [], shots: [], leftAt: {}, samples: 0 };
window.__sceneWatch = rec;
const FADE = 450;  // the 0.3 s fade, and a frame or two
// The clock the page's animations run on: on a busy machine frames come
// late, and a fade is as far on as the last frame, not as the wall clock.
const clock = () => (document.timeline && document.timeline.currentTime !== null ? document.timeline.currentTime : performance.now());
const ownersOf = (state) => {
  const spots = state && state.scene && state.scene.spots;
  return new Set(spots ? Object.values(spots).filter((e) => e.graphic).map((e) => e.graphic) : []);
};
const onScreen = () => [...document.querySelectorAll('section.graphic')].filter((node) => {
  const style = getComputedStyle(node);
  return style.visibility !== 'hidden' && Number(style.opacity) > 0.05;
}).map((node) => node.dataset.graphic);
// A graphic fading out is going: on a machine too busy to draw every frame
// the fade takes as long as its frames do, and that is no fault of the page.
const fadingOut = (g) => document.querySelector(`section[data-graphic="${g}"]`).getAnimations()
  .some((a) => a.transitionProperty === 'opacity' && a.playState === 'running');
const stray = (now) => {
  const owners = ownersOf(window.velmora.state);
  // The page's own decision first: no graphic that owns no spot is marked owner.
  const marked = [...document.querySelectorAll('section.graphic.owner')].map((n) => n.dataset.graphic)
    .filter((g) => !owners.has(g));
  return [...marked, ...onScreen().filter((g) => !owners.has(g) && !marked.includes(g) &&
    !(rec.leftAt[g] !== undefined && now - rec.leftAt[g] < FADE) && !fadingOut(g))];
};
let last = null;
let owned = new Set();
// Who owns what now; run before every look, so that a document that came
// since the last frame is counted in.
const track = () => {
  const state = window.velmora.state;
  if (!state || !state.scene) return;
  const now = clock();
  const owners = ownersOf(state);
  for (const g of owned) if (!owners.has(g)) rec.leftAt[g] = now;
  for (const g of owners) delete rec.leftAt[g];
  owned = owners;
  if (state.scene.name === last) return;
  last = state.scene.name;
  const change = { at: now, name: last, owners: [...owners].sort(),
                   session: state.field && state.field.session ? state.field.session.typeName : null };
  rec.changes.push(change);
  for (const after of [500, 2000]) {
    setTimeout(() => {
      track();
      const at = clock();
      rec.checks.push({ scene: change.name, after, late: Math.round(at - change.at - after),
                        current: window.velmora.state.scene.name, visible: onScreen().sort(),
                        owners: [...ownersOf(window.velmora.state)].sort(), stray: stray(at) });
      rec.shots.push(`${rec.changes.indexOf(change)}-${change.name}-${after}`);
    }, after);
  }
};
const observe = () => {
  track();
  requestAnimationFrame(observe);
};
requestAnimationFrame(observe);
setInterval(() => {
  rec.samples += 1;
  track();
  const now = clock();
  const found = stray(now);
  if (found.length) {
    rec.faults.push({ at: Math.round(now), scene: last, stray: found, owners: [...ownersOf(window.velmora.state)],
      nodes: found.map((g) => { const n = document.querySelector(`section[data-graphic="${g}"]`);
        return { cls: n.className, owns: n.dataset.owns, opacity: getComputedStyle(n).opacity, left: rec.leftAt[g],
                 sequence: window.velmora.sequence }; }) });
  }
}, 100);
"""


class SceneChanges(OverlayCase):
    """The demo weekend through the plug-in with the broadcast package open:
    at every change of scene the old graphics go and only the new scene's
    come; at no moment does a graphic show that owns no spot."""

    def test_every_scene_change_of_a_weekend_shows_only_the_new_scenes_graphics(self):
        self.open("broadcast")
        self.browser.js(SCENE_WATCH)
        folder = tempfile.mkdtemp(prefix="velmora-scene-changes-")
        environment = dict(os.environ, VELMORA_SHM_PREFIX=self.segments.prefix)
        host = subprocess.Popen([HOST, "--speed", "30", "--folder", os.path.join(folder, "run"), LIBRARY],
                                env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        shots = []
        try:
            end = time.monotonic() + 200
            while host.poll() is None and time.monotonic() < end:
                for name in self.browser.js("return window.__sceneWatch.shots.splice(0)"):
                    self.screenshot("scene-" + name)
                    shots.append(name)
                time.sleep(0.05)
            self.assertIsNotNone(host.poll(), "the demo weekend did not end in time")
            self.assertEqual(host.returncode, 0)
            time.sleep(2.2)  # the last change's checks
            for name in self.browser.js("return window.__sceneWatch.shots.splice(0)"):
                self.screenshot("scene-" + name)
                shots.append(name)
        finally:
            if host.poll() is None:
                host.kill()
                host.wait(5)
            shutil.rmtree(folder, ignore_errors=True)
        watch = self.browser.js("return window.__sceneWatch")
        scenes = [change["name"] for change in watch["changes"]]
        # The weekend's sessions and the race's phases, each seen.
        for name in ["timed.green", "timed.afterSession", "race.grid", "race.countdown", "race.green"]:
            self.assertIn(name, scenes)
        self.assertTrue({"race.classification", "race.afterSession"} & set(scenes), scenes)
        for check in watch["checks"]:
            with self.subTest(scene=check["scene"], after=check["after"]):
                self.assertEqual(check["stray"], [], check)
                # Nothing on screen that the scene does not say shows.
                self.assertTrue(set(check["visible"]) <= set(check["owners"]) or check["stray"] == [], check)
        for change in watch["changes"]:
            # No graphic of another session: the practice and qualifying
            # graphics and the record never own a spot in a race.
            if change["name"].startswith("race."):
                self.assertFalse({"timing", "focus", "record"} & set(change["owners"]), change)
            else:
                self.assertFalse({"tower", "grid", "classification", "winner", "battle"} & set(change["owners"]), change)
        self.assertGreater(watch["samples"], 100)
        self.assertEqual(watch["faults"], [])
        self.assertEqual(len(shots), 2 * len(watch["changes"]))


class Live(OverlayCase):
    """The same page over changing segments: no reload, animated changes."""

    def mark_page(self):
        self.browser.js("window.__sameDocument = 'yes'")

    def assert_same_page(self):
        self.assertEqual(self.browser.js("return window.__sameDocument || 'reloaded'"), "yes")

    def test_a_caption_page_turns_and_the_caption_ends(self):
        # Shorter pages over longer ones, as the plug-in writes them: the
        # earlier page's rows stay behind in the segment and must not show.
        sequence = self.put(score=T["CaptionFinish"])
        self.open("captions")
        self.section("captions", sequence, lambda s: s["on"] and "O Brandt" in s["text"])
        self.settle()
        self.mark_page()
        sequence = self.put(score=T["CaptionFinishLastRows"], keep_tail=True)
        found = self.section("captions", sequence, lambda s: "M Silva" in s["text"])
        self.assertEqual(found["rows"], 4)
        self.assertNotIn("O Brandt", found["text"])
        for text in ["+1 LAP", "RETIRED", "+28.383", "PAGE 3/3"]:
            self.assertIn(text, found["text"])
        self.assertTrue(self.browser.js("return document.querySelector('.caption-rows').classList.contains('turn')"))
        self.screenshot("captions-turning")
        self.assert_same_page()
        sequence = self.put(score=T["CaptionFinishEmptyPage"], keep_tail=True)
        self.assertFalse(self.section("captions", sequence)["on"])
        self.assert_same_page()

    def test_a_spot_changing_hands_shows_the_leaver_go_before_the_newcomer_comes(self):
        sequence = self.put(score=T["RaceLapChart"], telemetry=T["Telemetry"])
        self.open("broadcast")
        self.section("battle", sequence, lambda s: s["on"])
        self.settle()
        self.mark_page()
        # Every frame for a second and a half: the opacity of the two in the lower third's spot.
        # Every frame for a second and a half: the opacity of the two in the
        # lower third's spot; the command goes out from the page once the
        # first frame is in.
        watch = """
          const [command, done] = arguments;
          const frames = [];
          let start = 0;
          const opacity = (name) => {
            const node = document.querySelector(`section[data-graphic="${name}"]`);
            const style = getComputedStyle(node);
            return style.visibility === 'hidden' ? 0 : Number(style.opacity);
          };
          const frame = (now) => {
            if (!start) {
              start = now;
              fetch('/api/command', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                      body: JSON.stringify(command) });
            }
            frames.push([Math.round(now - start), opacity('battle'), opacity('lowerthird')]);
            if (now - start < 1500) requestAnimationFrame(frame); else done(frames);
          };
          requestAnimationFrame(frame);"""
        for command, leaver, comer in [({"command": "take", "graphic": "lowerthird"}, "battle", "lowerthird"),
                                       ({"command": "release", "spot": "lower"}, "lowerthird", "battle")]:
            with self.subTest(command=command):
                script = watch
                frames = self.browser.driver.execute_async_script(script, command)
                column = {"battle": 1, "lowerthird": 2}
                self.assertEqual(frames[0][column[leaver]], 1, frames)
                gone = [f[0] for f in frames if f[column[leaver]] <= 0.01]
                came = [f[0] for f in frames if f[column[comer]] >= 0.99]
                self.assertTrue(gone and came, frames)
                # Out in about 0.3 s from the command's answer, in only after,
                # never the two at once.
                self.assertLess(gone[0], 700, frames)
                both = [f for f in frames if f[1] > 0.05 and f[2] > 0.05]
                self.assertEqual(both, [], frames)
                self.assertGreater(came[0], gone[0])
                print("%s out %d ms, %s in %d ms after the command" % (leaver, gone[0], comer, came[0]))
        self.assert_same_page()

    def test_tower_rows_move_to_their_new_places(self):
        sequence = self.put(score=T["RaceLapChart"])
        self.open("tower")
        self.section("tower", sequence, lambda s: s["rows"] == 8)
        fastest = "return [...document.querySelectorAll('.rows > .row.fastest')].map((r) => r.children[1].textContent)"
        self.assertEqual(self.browser.js(fastest), ["BRA"])  # its last lap is the chart's best
        self.mark_page()
        # QUI runs fifth; after its stop it is eighth, in the same element.
        self.browser.js("""
          const row = [...document.querySelectorAll('.rows > .row')].find((r) => r.children[1].textContent === 'QUI');
          row.dataset.marked = 'yes';""")
        sequence = self.put(score=T["RacePitStanding"])
        self.section("tower", sequence, lambda s: s["rows"] == 9)
        moved = self.browser.js("""
          const row = document.querySelector('.rows > .row[data-marked="yes"]');
          return row && [row.children[0].textContent, row.children[1].textContent, row.style.getPropertyValue('--i')];""")
        self.assertEqual(moved, ["8", "QUI", "7"])
        # BRA's best still leads the chart, but its last lap was its stop.
        self.assertEqual(self.browser.js(fastest), [])
        self.assertTrue(self.browser.js("""
          return document.getAnimations().some((a) => a.transitionProperty === 'transform');"""))
        self.assert_same_page()

    def test_a_scrolled_tower_moves_without_ghost_text_and_marks_the_skip(self):
        sequence = self.put(score=T["TowerBest"])
        self.open("timing")
        self.section("timing", sequence, lambda s: s["rows"] == 11)
        self.settle()
        # The operator scrolls: place 1 stays, then places 5 and on.
        state = self.browser.js("return window.velmora.state")
        rows = state["score"]["rows"]
        extra = []
        for n, place in enumerate(range(12, 16)):
            row = json.loads(json.dumps(rows[n + 1]))
            row.update(place=place, driver="X Driver%d" % place)
            extra.append(row)
        state["score"]["rows"] = [rows[0]] + rows[4:] + extra
        state["sequence"] += 1
        # Every frame of the change: no two rows that can be seen on one spot.
        overlaps = self.browser.driver.execute_async_script("""
          const [state, done] = arguments;
          window.velmora.render(state);
          const found = [];
          const start = performance.now();
          const frame = () => {
            const seen = [...document.querySelectorAll('section[data-graphic="timing"] .rows > .row')]
              .filter((row) => Number(getComputedStyle(row).opacity) > 0.05)
              .map((row) => ({ text: row.children[1].textContent, box: row.getBoundingClientRect() }));
            for (let i = 0; i < seen.length; i += 1)
              for (let j = i + 1; j < seen.length; j += 1) {
                const a = seen[i].box, b = seen[j].box;
                const shared = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
                if (shared > a.height / 2) found.push(`${seen[i].text} over ${seen[j].text}`);
              }
            if (performance.now() - start < 900) requestAnimationFrame(frame); else done(found);
          };
          requestAnimationFrame(frame);""", state)
        self.assertEqual(overlaps, [])
        self.settle()
        marked = self.browser.js("""
          return [...document.querySelectorAll('section[data-graphic="timing"] .rows > .row.after-gap')]
            .map((row) => row.children[0].textContent);""")
        self.assertEqual(marked, ["5"])
        self.screenshot("timing-scrolled")

    def test_lights_go_out_on_the_open_page(self):
        sequence = self.put(score=LIGHTS_COMING_ON)
        self.open("lights")
        self.section("lights", sequence, lambda s: s["on"] and s["lit"] == 3)
        self.mark_page()
        five = LIGHTS_COMING_ON.replace(";NS;NS;5;3;|FLAP", ";NS;NS;5;5;|FLAP")
        self.section("lights", self.put(score=five), lambda s: s["lit"] == 5)
        out = LIGHTS_COMING_ON.replace(";NS;NS;5;3;|FLAP", ";NS;NS;5;6;|FLAP")
        found = self.section("lights", self.put(score=out), lambda s: s["lit"] == 0)
        self.assertTrue(found["on"], "the dark gantry stays a moment")
        self.section("lights", found["sequence"], lambda s: not s["on"])
        self.assert_same_page()

    def test_the_theme_follows_the_style_and_the_url(self):
        themes = "return [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => new URL(l.href).pathname)"
        head = "return getComputedStyle(document.documentElement).getPropertyValue('--head').trim()"
        header = T["Header"]
        sequence = self.put(score=T["RaceLapChart"], debug=header)
        self.open("battle")
        self.section("battle", sequence, lambda s: s["on"])
        self.browser.wait_for("return document.documentElement.dataset.theme === 'gt_broadcast'")
        self.browser.wait_for(themes + ".includes('/static/themes/gt_broadcast.css')")
        self.browser.wait_for(head + " === '#ff7a00'")
        self.mark_page()
        # A new style on the open page: the theme switches, the old sheet goes.
        self.put(debug=header.replace(";GT_BROADCAST;", ";F1_OLD_STYLE;"))
        self.browser.wait_for(head + " === '#000000'")
        self.browser.wait_for(themes + ".join() === '/static/css/overlay.css,/static/themes/f1_old_style.css'")
        # A style without a theme of its own gets the server's default.
        self.put(debug=header.replace(";GT_BROADCAST;", ";My Own Style;"))
        self.browser.wait_for(themes + ".includes('/static/themes/myownstyle.css')")
        self.browser.wait_for(head + " === '#d0102a'")
        self.assert_same_page()
        # The URL's theme wins over the style; a name that is no file name is ignored.
        self.browser.open(self.url("/overlay/battle?theme=new_f1_like"))
        self.browser.wait_for(head + " === '#15151e'")
        self.browser.open(self.url("/overlay/battle?theme=..%2F..%2Fsecret"))
        self.browser.wait_for("return window.velmora && window.velmora.renders > 0")
        self.browser.wait_for(themes + ".includes('/static/themes/myownstyle.css')")

    def test_scale_fits_a_smaller_source(self):
        sequence = self.put(score=T["RaceLapChart"])
        self.open("battle", "?scale=0.5")
        self.section("battle", sequence, lambda s: s["on"])
        stage = self.browser.js("const r = document.getElementById('stage').getBoundingClientRect(); return [r.width, r.height];")
        self.assertEqual(stage, [960, 540])

    def test_the_page_reconnects_after_a_server_restart(self):
        sequence = self.put(score=T["RaceLapChart"])
        self.open("battle")
        self.section("battle", sequence, lambda s: "M Quinn" in s["text"])
        self.mark_page()
        port = self.server.port
        self.server.stop()
        self.browser.wait_for("return window.velmora.connected === false")
        self.segments.write("score", T["RaceLapChart"].replace("M Quinn;Halcyon Team", "A Kowalska;Halcyon Team"))
        type(self).server = Server(OVERLAY, self.segments.prefix, port=port)
        self.browser.wait_for("return window.velmora.connected && window.velmora.connects >= 2")
        self.section("battle", 0, lambda s: "A Kowalska" in s["text"])
        self.assert_same_page()

    # input, function, expected: the texts a viewer reads
    FORMATS = [
        ([85724], "lapTime", "1:25.724"), ([9050], "lapTime", "9.050"), ([0], "lapTime", "0.000"),
        ([3723004], "lapTime", "1:02:03.004"), ([879500], "lapTime", "14:39.500"), ([None], "lapTime", ""),
        ([-5], "lapTime", ""), ([840], "signedTime", "+0.840"), ([-17], "signedTime", "-0.017"),
        ([62345], "signedTime", "+1:02.345"), ([0, "LEADER"], "signedTime", "LEADER"), ([None], "signedTime", ""),
        ([{"sign": "-", "ms": 40}], "signedPair", "-0.040"), ([{"sign": "+", "ms": None}], "signedPair", ""),
        ([{"sign": "-", "ms": 0}], "signedPair", "0.000"), ([{"sign": "+", "ms": 0}], "signedPair", ""),
        ([3281], "clockTenths", "0:03.2"), ([83456], "clockTenths", "1:23.4"), ([2000], "seconds1", "2.0"),
        (["0:03.47"], "sessionClock", "03:47"), (["1:23.45"], "sessionClock", "1:23:45"),
        (["0:00.00"], "sessionClock", "00:00"), ([0], "gear", "N"), ([8], "gear", "R"), ([4], "gear", "4"),
        (["+1 LAPs"], "captionValue", "+1 LAP"), (["+3 LAPs"], "captionValue", "+3 LAPS"),
        ([" "], "captionValue", ""), (["DNF"], "captionValue", "RETIRED"), ([0], "sectorName", "S3"),
        ([{"progress": {"lapsToGo": 6, "raceLaps": 10}}], "progress", "LAP 5/10"),
        ([{"progress": {"lapsToGo": 1, "raceLaps": 10}}], "progress", "FINAL LAP"),
        ([{"progress": {"lapsToGo": 0, "raceLaps": 10}}], "progress", "FINISH"),
        ([{"progress": {"lapsToGo": 10, "raceLaps": 10}}], "progress", "LAP 1/10"),
        ([{"progress": {"lapsToGo": None, "raceLaps": None, "timeLeft": "0:12.05"}}], "progress", "12:05"),
    ]

    def test_times_are_formatted_as_broadcast_texts(self):
        self.open("battle")
        results = self.browser.driver.execute_async_script("""
          const [cases, done] = arguments;
          import('/static/js/format.js').then((fmt) => done(cases.map(([args, name]) => fmt[name](...args))));""",
            [[args, name] for args, name, _ in self.FORMATS])
        for (args, name, expected), result in zip(self.FORMATS, results):
            self.assertEqual(result, expected, "%s(%r)" % (name, args))


class Waiting(OverlayCase):
    """A server started before the simulator: nothing in the segments yet."""

    @classmethod
    def setUpClass(cls):
        cls.segments = Segments()
        cls.folder = None
        cls.server = Server(OVERLAY, cls.segments.prefix)
        try:
            cls.browser = Browser()
        except Exception:
            cls.server.stop()
            raise

    def test_every_page_says_it_waits_for_the_simulator_until_it_comes(self):
        self.browser.open(self.url("/"))
        self.browser.wait_for("return document.getElementById('connection').textContent.startsWith('Waiting for the simulator')")
        self.screenshot("index-waiting")
        for graphic in ["broadcast", "tower", "captions"]:
            self.open(graphic)
            self.browser.wait_for("const w = document.querySelector('.waiting'); "
                                  "return w.classList.contains('on') && w.textContent === 'WAITING FOR THE SIMULATOR'")
            self.assertEqual(self.browser.js("return document.querySelectorAll('section.graphic.on').length"), 0)
        self.settle()
        self.assert_readable()
        self.screenshot("broadcast-waiting")
        # The simulator starts: the line goes, the graphics come.
        self.open("broadcast")
        self.segments.write("debug", T["Header"])
        self.segments.write("telemetry", T["Telemetry"])
        self.segments.write("score", T["RaceLapChart"])
        self.browser.wait_for("return !document.querySelector('.waiting').classList.contains('on')")
        self.section("battle", 0, lambda s: s["on"])
        self.browser.open(self.url("/"))
        self.browser.wait_for("return document.getElementById('connection').textContent.startsWith('Live: a race')")
        # A settings file the plug-in could not fully use is said where the operator looks first.
        problem = 'line 3: "Pit =p": blanks around "=" (write Pit=p)'
        self.segments.write("field", feed_snapshot({"settingsProblems": 2, "settingsFirstProblem": problem},
                                                   [{"driver": "Mara Quinn", "place": 1, "slot": 0}]))
        line = self.browser.wait_for(
            "const t = document.getElementById('connection').textContent; "
            "return t.includes('TvSetting.ini') ? t : null")
        self.assertIn("could not use 2 lines of TvSetting.ini (first: %s)" % problem, line)
        self.assertIn("Plugins\\Velmora\\Velmora.log", line)
        self.assertIn("with the field feed", line)
        # A newer plug-in's feed, of a layout this server does not read: the
        # line says so instead of "with the field feed".
        self.segments.write("field", feed_snapshot({}, [{"driver": "Mara Quinn", "place": 1, "slot": 0}], update=2,
                                                   version=(2, 1)))
        line = self.browser.wait_for(
            "const t = document.getElementById('connection').textContent; "
            "return t.includes('newer plug-in') ? t : null")
        self.assertIn("Live: a race, from the display pages: the field feed is from a newer plug-in (layout 2.1) "
                      "than this overlay server reads, and is not read", line)
        self.assertNotIn("with the field feed", line)
        self.settle()
        self.screenshot("index-newer-feed")

    def test_the_pages_have_an_icon(self):
        status, _ = http_get(self.url("/favicon.ico"))
        self.assertEqual(status, 200)
        self.browser.open(self.url("/overlay/tower"))
        icon = self.browser.js("return document.querySelector('link[rel=icon]').href")
        self.assertEqual(http_get(icon)[0], 200)


class Access(OverlayCase):
    """A server with a token, as for a second PC."""

    token = "s3cret-Token"

    def test_pages_with_the_token_render_and_carry_it_on(self):
        sequence = self.put(score=T["RaceLapChart"])
        self.open("battle")
        self.section("battle", sequence, lambda s: s["on"] and "M Quinn" in s["text"])
        # The stylesheets and the font came through on the page's cookie.
        self.assertEqual(self.browser.js("return getComputedStyle(document.body).fontFamily").split(",")[0].strip("'\""),
                         "Velmora Sans")
        self.browser.wait_for("return document.fonts.check('700 20px \"Velmora Sans\"') && document.fonts.status === 'loaded'")
        theme = self.browser.js("return document.getElementById('velmora-theme').getAttribute('href')")
        self.assertEqual(theme, "/static/themes/gt_broadcast.css?token=" + self.token)
        for path in ["/overlay/battle", "/", "/api/state", "/static/js/overlay.js"]:
            self.assertEqual(http_get(self.url(path))[0], 401, path)

    def test_the_index_links_every_graphic_with_the_token(self):
        self.browser.open(self.url("/?token=" + self.token))
        links = self.browser.wait_for("""
          const links = [...document.querySelectorAll('#graphics h3 a')].map((a) => a.getAttribute('href'));
          return links.length ? links : null;""")
        self.assertEqual(sorted(links), sorted("/overlay/%s?token=%s" % (name, self.token) for name in GRAPHICS))
        self.browser.wait_for("return document.getElementById('connection').textContent.startsWith('Live: a race')")
        # The options go into every URL to copy, the token last.
        self.browser.js("""
          const form = document.getElementById('options-form');
          form.elements.rows.value = '5';
          form.elements.theme.value = 'f1_old_style';
          form.dispatchEvent(new Event('change'));""")
        urls = self.browser.js("return [...document.querySelectorAll('#graphics .url input')].map((i) => i.value)")
        self.assertIn("%s/overlay/tower?theme=f1_old_style&rows=5&token=%s" % (self.server.url, self.token), urls)
        # The previews are the graphics themselves, live.
        self.browser.wait_for("""
          const frame = document.getElementById('preview-frame');
          return frame.contentWindow.velmora && frame.contentWindow.velmora.connected;""")
        self.settle()
        self.screenshot("index")


class UserTheme(OverlayCase):
    """A theme of the user's own from --assets: a short file of properties."""

    assets = {"themes/my_league.css": ":root { --head: #123456; --radius: 12px; }\n",
              "teams.json": json.dumps({"teams": {"halcyon team": {"colour": "#00ff7f", "logo": "logos/halcyon.svg"},
                                                  "Falcon Works": {"colour": "red", "logo": "../secret.svg"}}}),
              "logos/halcyon.svg": '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">'
                                   '<rect width="40" height="20" fill="#0f7"/></svg>'}

    def test_team_colours_and_logos_come_from_teams_json(self):
        sequence = self.put(score=T["RaceLapChart"], telemetry=T["Telemetry"])
        self.open("lowerthird", free(""))
        self.browser.wait_for("return window.velmora.sequence >= arguments[0]", None, sequence)
        state = self.browser.js("return window.velmora.state")
        state["field"] = feed()
        state.pop("scene", None)
        state["sequence"] += 1
        self.browser.js("window.velmora.hold = true; window.velmora.render(arguments[0])", state)
        self.section("lowerthird", state["sequence"], lambda s: s["on"] and "Mara Quinn" in s["text"])
        # The league's colour for the focus car's team, its logo loaded from the folder.
        self.browser.wait_for("return getComputedStyle(document.querySelector('.lower-third .stripe')).backgroundColor"
                              " === 'rgb(0, 255, 127)'")
        self.browser.wait_for("const logo = document.querySelector('.lower-third .logo'); "
                              "return logo.complete && logo.naturalWidth === 40")
        self.open("tower")
        self.browser.js("window.velmora.hold = true; window.velmora.render(arguments[0])", state)
        self.section("tower", 0, lambda s: s["rows"] == 20)
        stripes = self.browser.js("""
          return [...document.querySelectorAll('.rows > .row:not(.leaving)')]
            .sort((a, b) => Number(a.style.getPropertyValue('--i')) - Number(b.style.getPropertyValue('--i')))
            .map((row) => getComputedStyle(row.children[1]).backgroundColor);""")
        self.assertEqual(stripes[6:8], ["rgb(0, 255, 127)"] * 2)
        # A colour that is no #rrggbb keeps the computed one; every team its own.
        self.assertNotIn(stripes[2], ["rgb(255, 0, 0)", "rgb(0, 255, 127)"])
        self.assertEqual(len(set(stripes)), 10)

    def test_a_partial_user_theme_applies_and_the_rest_keeps_the_defaults(self):
        style = "return getComputedStyle(document.querySelector('.panel'))"
        sequence = self.put(score=T["RaceLapChart"], debug=T["Header"].replace(";GT_BROADCAST;", ";MY_LEAGUE;"))
        self.open("tower")
        self.section("tower", sequence, lambda s: s["on"])
        self.browser.wait_for("return document.documentElement.dataset.theme === 'my_league'")
        self.browser.wait_for(style + ".borderTopLeftRadius === '12px'")
        head = self.browser.js("return getComputedStyle(document.querySelector('.tower-head')).backgroundColor")
        self.assertEqual(head, "rgb(18, 52, 86)")
        # What the file leaves out keeps the default look.
        self.assertEqual(self.browser.js("return getComputedStyle(document.body).fontFamily").split(",")[0].strip("'\""),
                         "Velmora Sans")
        self.assertEqual(self.browser.js(style + ".backgroundColor"), "rgba(16, 20, 28, 0.88)")
        self.settle()
        self.screenshot("user-theme")


def main():
    global OVERLAY, OUT, HOST, LIBRARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--overlay", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--host", help="velmora-host, for the demo race")
    parser.add_argument("--library", help="the plug-in library the host loads")
    arguments, rest = parser.parse_known_args()
    HOST = arguments.host and os.path.abspath(arguments.host)
    LIBRARY = arguments.library and os.path.abspath(arguments.library)
    OVERLAY = os.path.abspath(arguments.overlay)
    OUT = os.path.abspath(arguments.out)
    os.makedirs(OUT, exist_ok=True)

    # A run that hangs or is told to stop fails the test at hand, so the usual
    # clean-up stops the browser and the server (ctest's own limit is longer).
    def stop(signum, frame):
        raise TimeoutError("stopped by signal %d" % signum)

    signal.signal(signal.SIGALRM, stop)
    signal.signal(signal.SIGTERM, stop)
    signal.alarm(200)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
