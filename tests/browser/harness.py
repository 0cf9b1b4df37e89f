"""What the browser tests drive: the plug-in's segments as files, the real
velmora-overlay program on a loopback port of its own, and headless Chromium
through chromedriver (Debian's chromium, chromium-driver, python3-selenium).

Everything is bounded: every wait has a deadline, and every process started
here is stopped by the object that started it."""

import base64
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time

def load_wire():
    """The segment names, labels and size from the wire contract's header
    (wire/channels.h), so that this harness spells them nowhere else."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "wire", "channels.h")
    with open(header, encoding="utf-8") as source:
        text = source.read()
    size = int(re.search(r"kPageSegmentSize = (\d+);", text).group(1))
    rows = re.findall(r'ROW\(\w+, "((?:[^"\\]|\\.)*)", "(\w+)", kPageSegmentSize\)', text)
    names = {label: name.replace("\\\\", "\\") for name, label in rows}
    prefix_variable = re.search(r'kPrefixVariable = "(\w+)";', text).group(1)
    return size, names, prefix_variable


SEGMENT_SIZE, SEGMENTS, PREFIX_VARIABLE = load_wire()


def load_feed_name():
    """The field feed's segment name from its C header (wire/field_feed.h)."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "wire", "field_feed.h")
    with open(header, encoding="utf-8") as source:
        name = re.search(r'#define VELMORA_FIELD_FEED_NAME "((?:[^"\\]|\\.)*)"', source.read()).group(1)
    return name.replace("\\\\", "\\")


SEGMENTS["field"] = load_feed_name()

# The field feed's binary layout (docs/field-feed.md, wire/field_feed.h).
FEED_HEADER = struct.Struct("<4sHHIIIIIIII24s")
FEED_SESSION = struct.Struct("<68siffifffffiB3bBBBBhhhhBBBBhhIII96s16s")
FEED_CAR = struct.Struct("<36s68s68s24s8shhhhiBBBB14f3fh14s")
FEED_CAPACITY = 60
FEED_SIZE = FEED_HEADER.size + FEED_SESSION.size + FEED_CAPACITY * FEED_CAR.size
PHASES = {"beforeSession": 0, "countdown": 4, "green": 5, "fullCourseYellow": 6, "sessionOver": 8}
STATUSES = {"running": 0, "finished": 1, "retired": 2, "disqualified": 3}
PIT_PHASES = {"none": 0, "lane": 1, "standing": 2, "leaving": 3}
CAPTIONS = {None: 0, "standings": 1, "qualifying": 2, "pit": 3, "lastLap": 4, "fastest": 5, "finish": 9}


def _text(value, size):
    data = value.encode("cp1252")
    assert len(data) < size, "%r does not fit %d bytes" % (value, size)
    return data


def feed_snapshot(session, cars, update=1, version=(1, 0)):
    """One field-feed snapshot as the plug-in writes it, from plain values:
    `session` and each car a dict (times in seconds, missing keys zero);
    `version` the layout's (major, minor), as a newer plug-in would give it."""
    s = dict(session)
    flags = (0x01 if s.get("started", True) else 0) | (0x02 if s.get("inRealTime", True) else 0)
    yellows = s.get("yellowSectors", [0, 0, 0])
    body = FEED_SESSION.pack(
        _text(s.get("track", "Velmora Park"), 68), s.get("type", 7), s.get("time", 0.0), s.get("endTime", 0.0),
        s.get("raceLaps", 10), s.get("lapLength", 4350.0), s.get("airTemp", 20.0), s.get("trackTemp", 28.0),
        s.get("greenLight", 0.0), s.get("winnerFinish", 0.0), len(cars), PHASES[s.get("phase", "green")],
        *[1 if y else 0 for y in yellows], s.get("startLight", 6), s.get("redLights", 5), flags, 0,
        s.get("focusSlot", -1), s.get("focusPlace", 0), s.get("playerSlot", -1), 0,
        CAPTIONS[s.get("caption")], s.get("captionPage", 0), s.get("captionPages", 0), 0, 0, 0, 0, 0,
        s.get("settingsProblems", 0), _text(s.get("settingsFirstProblem", ""), 96), b"")
    records = b""
    for car in cars:
        c = dict(car)
        car_flags = (0x01 if c.get("inPits") else 0) | (0x02 if c.get("player") else 0) | \
                    (0x04 if c.get("slot") == s.get("focusSlot", -1) else 0)
        records += FEED_CAR.pack(
            _text(c["driver"], 36), _text(c.get("vehicle", ""), 68), _text(c.get("team", ""), 68),
            _text(c.get("shortName", c["driver"]), 24), _text(c.get("code", c["driver"][-3:].upper()), 8),
            c["place"], c["slot"], c.get("laps", 0), c.get("pitStops", 0), c.get("lapsBehind", 0),
            c.get("sector", 1), STATUSES[c.get("status", "running")], PIT_PHASES[c.get("pit", "none")], car_flags,
            c.get("lapDistance", 0.0), c.get("lapStart", 0.0), c.get("interval", 0.0), c.get("gap", 0.0),
            c.get("bestLap", 0.0), c.get("bestSector1", 0.0), c.get("bestSector2", 0.0), c.get("lastLap", 0.0),
            0.0, 0.0, 0.0, 0.0, c.get("pitStand", 0.0), c.get("speed", 0.0), 0.0, 0.0, 0.0, c.get("bestLapLap", 0),
            b"")
    records += b"\0" * ((FEED_CAPACITY - len(cars)) * FEED_CAR.size)
    header = FEED_HEADER.pack(b"VLFF", version[0], version[1], 2 * update, FEED_HEADER.size, FEED_SESSION.size, FEED_CAR.size,
                              FEED_CAPACITY, len(cars), update, FEED_SIZE, b"")
    return header + body + records


# Seconds a test waits for what must come: far more than a loaded machine
# needs. A wait ends as soon as its condition holds, so only a failing test
# waits it out.
PATIENCE = 60


def snapshot_of(field, update=1):
    """The binary snapshot of a `field` shaped as /api/state serves it (times
    in ms, names as docs/overlay-state.md gives them), so that a test can write
    into the segment what it would otherwise only hand to a page."""
    s = field["session"]
    on_air = field.get("onAir") or {}
    seconds = lambda ms: (ms or 0) / 1000.0
    lights = s.get("lights") or {}
    slot = lambda value: -1 if value is None else value
    session = {"track": s.get("track", ""), "type": s.get("type", 7), "time": seconds(s.get("timeMs")),
               "endTime": seconds(s.get("endTimeMs")), "raceLaps": s.get("raceLaps", 0),
               "lapLength": s.get("lapLengthM", 0.0), "airTemp": s.get("airTempC", 20.0),
               "trackTemp": s.get("trackTempC", 28.0), "greenLight": seconds(s.get("greenLightMs")),
               "winnerFinish": seconds(s.get("winnerFinishMs")), "phase": s.get("phaseName", "green"),
               "yellowSectors": s.get("yellowSectors", [0, 0, 0]), "startLight": lights.get("frame", 6),
               "redLights": lights.get("red", 5), "started": s.get("started", True),
               "inRealTime": s.get("inRealTime", True), "focusSlot": slot(on_air.get("focusSlot")),
               "focusPlace": on_air.get("focusPlace") or 0, "playerSlot": slot(on_air.get("playerSlot"))}
    cars = []
    for c in field["cars"]:
        best = c.get("bestLap") or {}
        last = c.get("lastLap") or {}
        pit = c.get("pit") or {}
        cars.append({"driver": c["driver"], "vehicle": c.get("vehicle", ""), "team": c.get("team", ""),
                     "shortName": c.get("shortName", c["driver"]), "code": c.get("code", c["driver"][-3:].upper()),
                     "place": c["place"], "slot": c["slot"], "laps": c.get("laps", 0), "pitStops": c.get("pitStops", 0),
                     "lapsBehind": c.get("lapsBehind", 0), "sector": c.get("sector", 1),
                     "status": c.get("status", "running"), "pit": pit.get("phase", "none"),
                     "inPits": c.get("inPits", False), "player": c.get("player", False),
                     "lapDistance": c.get("lapDistanceM") or 0.0, "lapStart": seconds(c.get("lapStartMs")),
                     "interval": seconds(c.get("intervalMs")), "gap": seconds(c.get("gapMs")),
                     "bestLap": seconds(best.get("ms")), "lastLap": seconds(last.get("ms")),
                     "pitStand": seconds(pit.get("standingMs")), "bestLapLap": best.get("lap") or 0})
    return feed_snapshot(session, cars, update=update)


class Segments:
    """The three segments as the Linux build of the plug-in leaves them:
    /dev/shm/<prefix>Global\\<Name>Object, 2,000 bytes, text from byte 0 and
    whatever an earlier, longer text left behind it."""

    def __init__(self):
        self.prefix = "velmora-browser-%d-%d-" % (os.getpid(), int(time.monotonic_ns() % 1000000))
        self.written = []

    def path(self, channel):
        return "/dev/shm/" + self.prefix + SEGMENTS[channel]

    def write(self, channel, text, keep_tail=False):
        """Puts `text` at byte 0; the rest is cleared, or with `keep_tail` left
        as the earlier text had it, as the plug-in does. The field feed takes
        a whole snapshot (feed_snapshot)."""
        if channel == "field":
            self._write_whole(channel, text)
            return
        data = text.encode("cp1252") if isinstance(text, str) else text
        assert len(data) <= SEGMENT_SIZE, "a segment holds 2,000 bytes"
        path = self.path(channel)
        old = b""
        if keep_tail and os.path.exists(path):
            with open(path, "rb") as existing:
                old = existing.read()
        body = data + old[len(data):SEGMENT_SIZE]
        body = body + b"\0" * (SEGMENT_SIZE - len(body))
        with open(path, "r+b" if os.path.exists(path) else "wb") as segment:
            segment.write(body)
        if path not in self.written:
            self.written.append(path)

    def _write_whole(self, channel, data):
        path = self.path(channel)
        # In place, as the plug-in's mapping is: a reader never finds the file missing.
        with open(path, "r+b" if os.path.exists(path) else "wb") as segment:
            segment.write(data)
        if path not in self.written:
            self.written.append(path)

    def remove(self):
        for path in self.written:
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
        self.written = []


def _stop_with_parent():
    # Linux: the server gets SIGTERM should this test process die unannounced.
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


class Server:
    """velmora-overlay on 127.0.0.1 with a port the system picks (or a given
    one, to come back on the same address after a stop)."""

    def __init__(self, binary, prefix, token=None, port=0, assets=None, extra=()):
        arguments = [binary, "--listen", "127.0.0.1:%d" % port] + list(extra)
        if token:
            arguments += ["--token", token]
        if assets:
            arguments += ["--assets", assets]
        arguments += list(extra)
        environment = dict(os.environ, **{PREFIX_VARIABLE: prefix})
        self.process = subprocess.Popen(arguments, env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, preexec_fn=_stop_with_parent)
        self.lines = []
        found = threading.Event()
        self.url = None

        def read():
            for line in self.process.stdout:
                self.lines.append(line)
                match = re.search(r"(http://127\.0\.0\.1:\d+)/", line)
                if match and not self.url:
                    self.url = match.group(1)
                    found.set()
            found.set()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        if not found.wait(PATIENCE) or not self.url:
            self.stop()
            raise RuntimeError("velmora-overlay did not start: " + "".join(self.lines))
        self.port = int(self.url.rsplit(":", 1)[1])

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self.reader.join(5)
        self.process.stdout.close()


def find_program(setting, names):
    configured = os.environ.get(setting)
    if configured:
        return configured
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


class Browser:
    """Headless Chromium at 1920x1080 with a fresh profile, through
    chromedriver; only loopback addresses are ever opened."""

    def __init__(self, flags=()):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        chromium = find_program("VELMORA_CHROMIUM", ["chromium", "chromium-browser"])
        driver = find_program("VELMORA_CHROMEDRIVER", ["chromedriver"])
        if not chromium or not driver:
            raise RuntimeError("chromium and chromedriver are needed (Debian: chromium chromium-driver)")
        self.profile = tempfile.mkdtemp(prefix="velmora-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + self.profile, "--window-size=1920,1080", "--hide-scrollbars",
                     "--force-device-scale-factor=1", "--disable-dev-shm-usage", *flags]:
            options.add_argument(flag)
        # The sandbox cannot start as root; anyone else keeps it.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        service = Service(executable_path=driver, log_path=os.devnull)
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_page_load_timeout(PATIENCE)
        self.driver.set_script_timeout(PATIENCE)
        # The frame of a 1920x1080 browser source, whatever the window.
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})
        # Every page keeps its script errors where a test can read them.
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.__errors = [];
            addEventListener('error', (event) => window.__errors.push(String(event.message)));
            addEventListener('unhandledrejection', (event) => window.__errors.push(String(event.reason)));
            const consoleError = console.error.bind(console);
            console.error = (...args) => { window.__errors.push(args.map(String).join(' ')); consoleError(...args); };
        """})
        # A transparent page makes a transparent screenshot.
        self.driver.execute_cdp_cmd("Emulation.setDefaultBackgroundColorOverride",
                                    {"color": {"r": 0, "g": 0, "b": 0, "a": 0}})

    def open(self, url):
        self.driver.get(url)

    def errors(self):
        """The script errors of the page open now."""
        return self.js("return window.__errors || []")

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def wait_for(self, script, timeout=None, *arguments):
        """Runs `script` (a function body returning a value) until it returns
        something truthy; that value, or an AssertionError at the deadline."""
        deadline = time.monotonic() + (PATIENCE if timeout is None else timeout)
        last = None
        while time.monotonic() < deadline:
            try:
                last = self.js(script, *arguments)
            except Exception as error:  # a page still loading
                last = error
            if last and not isinstance(last, Exception):
                return last
            time.sleep(0.05)
        raise AssertionError("timed out waiting for: %s (last: %r)" % (script.strip(), last))

    def screenshot(self, path):
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png", "fromSurface": True})
        data = base64.b64decode(shot["data"])
        with open(path, "wb") as out:
            out.write(data)
        return data

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
