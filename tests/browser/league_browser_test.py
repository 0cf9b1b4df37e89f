"""The league's graphics in a real browser over the demo weekend with its
shipped roster: the driver card (the focus car and a car picked in the
console), the championship standings (drivers, teams, the race as if it ended
now), the race control banner and the classification with points and places
gained, put on air through the console's API while the race runs. Sampled
every 100 ms: no text of the broadcast package lies over another for half a
second or more. Screenshots of each go to --out.

    python3 league_browser_test.py --overlay velmora-overlay --host velmora-host --library libvelmora.so --out DIR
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
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Browser, Segments, Server  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
OVERLAY = HOST = LIBRARY = OUT = None

# Every text shown on the page now: the graphic it belongs to, the element,
# and its box, for texts whose graphic and elements are all but fully visible.
TEXTS = r"""
const out = [];
for (const graphic of document.querySelectorAll('.graphic')) {
  // A graphic off screen has no text to check: skipped before its texts are walked.
  const own = getComputedStyle(graphic);
  if (own.display === 'none' || own.visibility === 'hidden' || parseFloat(own.opacity) < 0.1) continue;
  const walker = document.createTreeWalker(graphic, NodeFilter.SHOW_TEXT);
  let id = 0;
  while (walker.nextNode()) {
    const node = walker.currentNode;
    id += 1;
    if (!node.textContent.trim()) continue;
    let opacity = 1;
    for (let e = node.parentElement; e && e !== graphic.parentElement; e = e.parentElement) {
      const style = getComputedStyle(e);
      if (style.visibility === 'hidden' || style.display === 'none') { opacity = 0; break; }
      opacity *= parseFloat(style.opacity);
    }
    if (opacity < 0.1) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const r of range.getClientRects()) {
      if (r.width < 1 || r.height < 1) continue;
      out.push({ key: graphic.dataset.graphic + ':' + id, graphic: graphic.dataset.graphic, text: node.textContent.trim().slice(0, 24),
                 box: [r.left, r.top, r.right, r.bottom] });
    }
  }
}
return out;
"""

SHOWING = "return document.documentElement.dataset.showing || ''"
# The graphics this test puts on air, and the classification that carries the league's columns: any text of
# theirs over another text is theirs to answer for (the rest of the package has its own motion test).
LEAGUE_GRAPHICS = {"drivercard", "standings", "notice", "classification"}


def post(url, path, body):
    request = urllib.request.Request(url + path, data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json", "Origin": url})
    try:
        with urllib.request.urlopen(request, timeout=5) as response:
            return response.status, json.loads(response.read() or b"{}")
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read() or b"{}")


def get_json(url, path):
    with urllib.request.urlopen(url + path, timeout=5) as response:
        return json.loads(response.read())


def overlapping(texts):
    """Pairs of texts (by key) that lie over each other by more than a pixel."""
    pairs = set()
    for i, a in enumerate(texts):
        for b in texts[i + 1:]:
            if a["key"] == b["key"]:
                continue
            x = min(a["box"][2], b["box"][2]) - max(a["box"][0], b["box"][0])
            y = min(a["box"][3], b["box"][3]) - max(a["box"][1], b["box"][1])
            if x > 1 and y > 1:
                pairs.add(tuple(sorted((a["key"] + " " + a["text"], b["key"] + " " + b["text"]))))
    return pairs


class LeagueDemo(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="velmora-league-browser-")
        self.league = os.path.join(self.folder, "league")
        os.makedirs(os.path.join(self.league, "results"))
        for name in ("roster.csv", "points.json"):
            shutil.copy(os.path.join(SOURCE, "tools", "sim_host", "demo-league", name), self.league)
        # An earlier round, so that the standings have a season before this race.
        with open(os.path.join(SOURCE, "tools", "sim_host", "demo-league", "roster.csv"), encoding="utf-8") as roster:
            names = [line.split(",")[0] for line in roster.read().splitlines()[1:] if line]
        earlier = {"session": {"type": "race", "track": "Velmora Park", "date": "2027-01-01T12:00:00+00:00"},
                   "classification": [{"place": i + 1, "simulator_name": name, "status": "finished"}
                                      for i, name in enumerate(reversed(names))]}
        with open(os.path.join(self.league, "results", "2027-01-01_120000_velmora-park_race.json"), "w") as out:
            json.dump(earlier, out)
        self.segments = Segments()
        self.server = Server(OVERLAY, self.segments.prefix, extra=["--league", self.league])
        self.url = self.server.url
        self.browser = Browser()

    def tearDown(self):
        try:
            self.browser.close()
        finally:
            self.server.stop()
            self.segments.remove()
            shutil.rmtree(self.folder, ignore_errors=True)

    def shot(self, name):
        time.sleep(0.7)  # the graphic's own entrance
        self.browser.screenshot(os.path.join(OUT, "league-" + name + ".png"))

    def test_the_league_graphics_over_a_demo_race(self):
        self.browser.open(self.url + "/overlay/broadcast")
        self.browser.wait_for("return window.velmora && window.velmora.connected")
        environment = dict(os.environ, VELMORA_SHM_PREFIX=self.segments.prefix)
        host = subprocess.Popen([HOST, "--speed", "30", "--folder", os.path.join(self.folder, "run"), LIBRARY],
                                env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        # What goes on air, when, from the race's start: (seconds in, what, the check that it shows).
        script = [
            (2, ("show", {"graphic": "card", "seconds": 3}), "drivercard"),
            (6, ("show", {"graphic": "card", "car": 0, "seconds": 3}), "drivercard"),
            (10, ("show", {"graphic": "drivers", "seconds": 3}), "standings"),
            (14, ("show", {"graphic": "teams", "seconds": 3}), "standings"),
            (18, ("show", {"graphic": "live", "seconds": 3}), "standings"),
            (22, ("notice", {"kind": "penalty", "text": "5 s time penalty: causing a collision", "car": 1, "seconds": 3}),
             "notice"),
        ]
        names = ["card-focus", "card-picked", "standings-drivers", "standings-teams", "standings-live", "notice"]
        seen = {}
        since = {}
        long_overlaps = set()
        samples = 0
        race_start = None
        shots = set()
        try:
            end = time.monotonic() + 180
            while host.poll() is None and time.monotonic() < end:
                now = time.monotonic()
                state = get_json(self.url, "/api/state")
                field = state.get("field") or {}
                session = field.get("session") or {}
                racing = session.get("type") == 7 and session.get("phaseName") == "green"
                if racing and race_start is None:
                    race_start = now
                if race_start is not None:
                    for index, (at, (kind, body), graphic) in enumerate(script):
                        if index not in seen and now - race_start >= at:
                            status, answer = post(self.url, "/api/league/show" if kind == "show" else "/api/notice", body)
                            self.assertEqual(status, 200, answer)
                            seen[index] = (graphic, now)
                        if index in seen and names[index] not in shots and graphic in self.browser.js(SHOWING).split() \
                                and now - seen[index][1] < 2.5:
                            shots.add(names[index])
                            self.shot(names[index])
                    if "classification" in self.browser.js(SHOWING).split() and "classification" not in shots:
                        shots.add("classification")
                        self.shot("classification")
                # No two texts over each other for half a second or more.
                pairs = {pair for pair in overlapping(self.browser.js(TEXTS))
                         if any(part.split(":")[0] in LEAGUE_GRAPHICS for part in pair)}
                samples += 1
                for pair in pairs:
                    since.setdefault(pair, now)
                    if now - since[pair] >= 0.5:
                        long_overlaps.add(pair)
                for pair in list(since):
                    if pair not in pairs:
                        del since[pair]
                time.sleep(0.1)
            self.assertIsNotNone(host.poll(), "the demo weekend did not end in time")
            self.assertEqual(host.returncode, 0)
        finally:
            if host.poll() is None:
                host.kill()
                host.wait(5)
        self.assertIsNotNone(race_start, "the race never started")
        self.assertGreater(samples, 100)
        self.maxDiff = None
        self.assertEqual(sorted(long_overlaps), [])
        for name in names:
            self.assertIn(name, shots, "%s never came on air" % name)
        self.assertEqual(self.browser.errors(), [])

        # The card of the car picked shows its roster row: name, flag, number, initials without a photo.
        # (Checked on a fresh card, put on air over the finished field.)
        post(self.url, "/api/league/show", {"graphic": "card", "car": 0, "seconds": 30})
        card = self.browser.wait_for("""
            const g = document.querySelector('.g-drivercard');
            if (!g || !g.classList.contains('on')) return null;
            const q = (s) => g.querySelector(s);
            return { name: q('.name').textContent, number: q('.number').textContent, team: q('.team').textContent,
                     flag: q('.flag').getAttribute('src'), avatar: q('.avatar').textContent,
                     avatarShown: !q('.avatar').classList.contains('none'), season: q('.season').textContent,
                     cut: [...g.querySelectorAll('.name, .team, .season span, .number')]
                       .filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.className) };
        """, 10)
        self.assertEqual(card["name"], "Otto Brandt")
        self.assertEqual(card["number"], "#1")
        self.assertEqual(card["team"], "Northwind Racing")
        self.assertEqual(card["flag"], "/league/flags/de.svg")
        self.assertEqual(card["avatar"], "OB")
        self.assertTrue(card["avatarShown"])
        self.assertIn("PTS", card["season"])
        self.assertEqual(card["cut"], [], "texts of the card cut short")
        # The race's result is in the folder, and the standings count it: the winner's 25 on top of the earlier round.
        races = [name for name in os.listdir(os.path.join(self.league, "results")) if name.endswith("_race.json")]
        self.assertEqual(len(races), 2, races)
        standings = get_json(self.url, "/api/standings")
        self.assertEqual(len(standings["rounds"]), 2)
        otto = [d for d in standings["drivers"] if d["simulator_name"] == "Otto Brandt"][0]
        self.assertEqual(otto["points"], 25)  # the winner now, 20th and without points in the earlier round
        # The flag the card shows is served.
        with urllib.request.urlopen(self.url + "/league/flags/de.svg", timeout=5) as response:
            self.assertEqual(response.headers["Content-Type"], "image/svg+xml")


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
    signal.alarm(230)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
