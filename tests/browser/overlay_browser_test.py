#!/usr/bin/python3
"""The broadcast graphics in a real browser.

Starts the real velmora-overlay on a loopback port of its own, writes known
pages into segments of a prefix of its own (files under /dev/shm, as the
plug-in leaves them), opens every graphic in headless Chromium driven through
chromium-driver, and checks what a viewer would see: the names on screen, rows,
a caption page turning, lights going out, the theme following the style, no
reload, a transparent background, everything inside the 1920x1080 frame.
Screenshots of each graphic go to --out.

  overlay_browser_test.py --server PATH/velmora-overlay --out DIR [unittest args]
"""
import argparse
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = None
OUT = None
TOKEN = 'browser-test-token'
WAIT_S = 15  # the longest any single expectation may take


def load_pages():
    """The real texts in pages.txt: name -> (channel, text)."""
    pages = {}
    with open(os.path.join(HERE, 'pages.txt'), encoding='utf-8') as stream:
        for line in stream:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            name, channel, text = line.split('\t', 2)
            text = re.sub(r'\\(.)', lambda m: '\n' if m.group(1) == 'n' else m.group(1), text)
            pages[name] = (channel, text)
    return pages


PAGES = load_pages()
SEGMENT = {'score': 'Score', 'telemetry': 'Tele', 'debug': 'Debug'}


def page(name):
    return PAGES[name][1]


def find_program(setting, names):
    path = os.environ.get(setting)
    if path:
        return path
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError(f'none of {names} found on PATH (or set {setting})')


def die_with_parent():
    """The server ends when this script does, even when it is killed (a ctest time-out)."""
    ctypes.CDLL('libc.so.6', use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Overlay:
    """One velmora-overlay process and the segments it reads."""

    def __init__(self, port=0):
        self.prefix = f'velmora-browser-{os.getpid()}-{int(time.monotonic() * 1000) % 100000}-'
        self.port = port
        self.process = None
        self.drain = None
        self.url = None

    def segment_path(self, channel):
        return f'/dev/shm/{self.prefix}Global\\{SEGMENT[channel]}Object'

    def write(self, channel, text):
        """Writes in place over what was there, as the plug-in does (a NUL after it)."""
        data = text.encode('cp1252') + b'\0'
        path = self.segment_path(channel)
        if not os.path.exists(path) or os.path.getsize(path) < 2000:
            with open(path, 'wb') as stream:
                stream.write(b'\0' * 2000)
        with open(path, 'r+b') as stream:
            stream.write(data[:2000])

    def start(self):
        env = dict(os.environ, VELMORA_SHM_PREFIX=self.prefix)
        self.process = subprocess.Popen(
            [SERVER, '--listen', f'127.0.0.1:{self.port}', '--token', TOKEN],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, preexec_fn=die_with_parent)
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            match = re.match(r'Velmora overlay: (http://127\.0\.0\.1:(\d+)/)', line)
            if match:
                self.url = match.group(1)
                self.port = int(match.group(2))
                # Whatever it prints later is read away, so a full pipe never stalls it.
                self.drain = threading.Thread(target=self.process.stdout.read, daemon=True)
                self.drain.start()
                return
        self.stop()
        raise RuntimeError('velmora-overlay did not print its URL')

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        if self.drain:
            self.drain.join(timeout=5)
            self.drain = None
        if self.process and self.process.stdout:
            self.process.stdout.close()
        self.process = None

    def remove_segments(self):
        for channel in SEGMENT:
            try:
                os.remove(self.segment_path(channel))
            except FileNotFoundError:
                pass

    def overlay_url(self, name, query=''):
        return f'{self.url}overlay/{name}?token={TOKEN}{query}'


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = find_program('VELMORA_CHROMIUM', ['chromium', 'chromium-browser'])
    for flag in ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', f'--user-data-dir={profile}',
                 '--window-size=1920,1080', '--hide-scrollbars', '--force-device-scale-factor=1']:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')  # Chromium's sandbox cannot run as root
    service = Service(find_program('VELMORA_CHROMEDRIVER', ['chromedriver', 'chromium-driver']))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(WAIT_S)
    driver.set_script_timeout(WAIT_S)
    driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                           {'width': 1920, 'height': 1080, 'deviceScaleFactor': 1, 'mobile': False})
    driver.execute_cdp_cmd('Emulation.setDefaultBackgroundColorOverride', {'color': {'r': 0, 'g': 0, 'b': 0, 'a': 0}})
    return driver


# What each graphic's visible elements are, as the page reports them.
VISIBLE_JS = r"""
const out = [];
for (const node of document.querySelectorAll('.gfx')) {
  if (node.hidden || node.dataset.shown !== 'true') continue;
  const box = node.getBoundingClientRect();
  out.push({cls: node.className, left: box.left, top: box.top, right: box.right, bottom: box.bottom,
            text: node.innerText});
}
return out;
"""

BACKGROUND_JS = r"""
return [getComputedStyle(document.documentElement).backgroundColor, getComputedStyle(document.body).backgroundColor];
"""


class BrowserTest(unittest.TestCase):
    overlay = None
    driver = None

    @classmethod
    def setUpClass(cls):
        cls.profile = tempfile.mkdtemp(prefix='velmora-browser-profile-')
        cls.overlay = Overlay()
        cls.overlay.start()
        try:
            cls.driver = start_browser(cls.profile)
        except Exception:
            # tearDownClass does not run after a failed set-up: nothing is left running.
            cls.overlay.stop()
            cls.overlay.remove_segments()
            shutil.rmtree(cls.profile, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.driver:
                cls.driver.quit()
        finally:
            cls.overlay.stop()
            cls.overlay.remove_segments()
            shutil.rmtree(cls.profile, ignore_errors=True)

    # ---- helpers

    def put(self, score=None, telemetry=None, debug=None):
        for channel, name in (('score', score), ('telemetry', telemetry), ('debug', debug)):
            if name is not None:
                self.overlay.write(channel, page(name) if name in PAGES else name)

    def open(self, name, query=''):
        self.driver.get(self.overlay.overlay_url(name, query))
        self.wait_for(lambda: self.driver.execute_script('return !!(window.velmoraOverlay && velmoraOverlay.state)'),
                      f'{name}: no state arrived over /ws')

    def wait_for(self, condition, message, timeout=WAIT_S):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            try:
                last = condition()
            except Exception as error:  # a page between two states
                last = error
            if last and not isinstance(last, Exception):
                return last
            time.sleep(0.1)
        self.fail(f'{message} (last: {last!r})')

    def visible(self):
        return self.driver.execute_script(VISIBLE_JS)

    def visible_text(self):
        return '\n'.join(item['text'] for item in self.visible())

    def wait_text(self, texts, what):
        # Case as the theme sets it (text-transform) is no part of the text.
        return self.wait_for(lambda: all(t.casefold() in self.visible_text().casefold() for t in texts) and self.visible(),
                             f'{what}: {texts} not all on screen')

    def wait_settled(self, what):
        """Waits until no slide or fade runs, so boxes are where they stay."""
        self.wait_for(lambda: self.driver.execute_script(
            "return document.getAnimations().filter(a => a.playState === 'running').length === 0"),
            f'{what}: animations never settle', timeout=8)

    def assert_inside_frame(self, what):
        for item in self.visible():
            with self.subTest(graphic=what, element=item['cls']):
                self.assertGreaterEqual(item['left'], 0)
                self.assertGreaterEqual(item['top'], 0)
                self.assertLessEqual(item['right'], 1920)
                self.assertLessEqual(item['bottom'], 1080)

    def assert_no_overlap(self, what):
        boxes = self.visible()
        for i, a in enumerate(boxes):
            for b in boxes[i + 1:]:
                with self.subTest(graphic=what, pair=(a['cls'], b['cls'])):
                    apart = (a['right'] <= b['left'] or b['right'] <= a['left'] or
                             a['bottom'] <= b['top'] or b['bottom'] <= a['top'])
                    self.assertTrue(apart, f"{a['cls']} {a} overlaps {b['cls']} {b}")

    def assert_transparent(self, what):
        html, body = self.driver.execute_script(BACKGROUND_JS)
        self.assertEqual(html, 'rgba(0, 0, 0, 0)', f'{what}: the page background is not transparent')
        self.assertEqual(body, 'rgba(0, 0, 0, 0)', f'{what}: the body background is not transparent')

    def screenshot(self, name):
        """Saves the graphic over a dim backdrop, as it would sit over a picture."""
        os.makedirs(OUT, exist_ok=True)
        time.sleep(1.0)  # let the slide-in transitions finish
        self.driver.execute_script(
            "document.documentElement.style.background = '#5d7080'")
        self.driver.save_screenshot(os.path.join(OUT, f'{name}.png'))
        self.driver.execute_script("document.documentElement.style.background = ''")

    # ---- the tests

    def test_each_graphic_shows_its_page(self):
        # graphic, pages on the channels, texts that must be on screen, screenshot name
        cases = [
            ('battle', dict(score='lapChart'), ['M QUINN', 'Halcyon Team', 'K Duval', 'S Lindqvist', '1.129', 'LAP 6/10']),
            ('lights', dict(score='lights3'), []),
            ('tower', dict(score='lapChart'), ['LIM', 'JAN', 'BRA', '+3.368', 'Leader']),
            ('captions', dict(score='standings1'), ['RUNNING ORDER', 'O Brandt', 'Vortex GT #01', '+0.056', 'Leader']),
            ('captions', dict(score='qualifying'), ['QUALIFYING TIMES', 'L Marsh', '1:25.235']),
            ('captions', dict(score='lastLap'), ['LAST LAPS', '1:28.749']),
            ('captions', dict(score='fastest'), ['FASTEST LAPS', 'H Lim', '1:26.165']),
            ('captions', dict(score='speedTrap'), ['SPEED TRAP', 'FINISH LINE', 'T Rey Vidal', '185.4 km/h']),
            ('captions', dict(score='pit'), ['PIT STOPS', 'H Lim', '0 Stops']),
            ('captions', dict(score='finish1'), ['CLASSIFICATION', 'Winner', 'L Marsh', '+5.245']),
            ('captions', dict(score='finishLast'), ['M Silva', '+1 Lap', 'DNF']),
            ('fastest', dict(score='lapChart'), ['FASTEST LAP', 'O BRANDT', 'Northwind Racing', '1:25.724', 'Lap 5']),
            ('pit', dict(score='pitStanding'), ['PIT STOP', 'M QUINN', 'Stopped']),
            ('comparison', dict(score='lapChart'), ['M QUINN', 'K DUVAL', '1:26.690', '1:34.377', '+0.288', '-0.017']),
            ('winner', dict(score='winner'), ['WINNER', 'O BRANDT', 'Northwind Racing', '14:39.500', '43.500 km',
                                              '178.1 km/h']),
            ('timing', dict(score='towerTB'), ['BEST LAPS', 'T Rey Vidal', 'L Marsh', '1:25.351', '+0.138', '4:09']),
            ('timing', dict(score='towerTL'), ['LIVE TIMING', 'O Brandt', 'I Okafor', '-0.215', '29.034']),
            ('timing', dict(score='towerTest'), ['C Martin', 'Calder', '1:24.900']),
            ('focus', dict(score='focusYellow'), ['P JANSEN', 'Halcyon Team', 'YELLOW', 'N Haddad', '-0.569', 'HAD',
                                                  '1:27.740', '+1.442']),
            ('focus', dict(score='focusRecord'), ['M QUINN', 'Record Calder', '+0.678', 'COS']),
            ('telemetry', dict(telemetry='telemetry'), ['141', '8270 rpm', '29.7 L']),
            ('record', dict(score='towerTB', debug='header'), ['TRACK RECORD', 'Velmora Park', 'INES CALDER', '1:24.900']),
            ('broadcast', dict(score='lapChart', telemetry='telemetry', debug='header'),
             ['M QUINN', 'LIM', 'FASTEST LAP', '8270 rpm', '1:34.377']),
            ('broadcast', dict(score='standings1', telemetry='telemetry', debug='header'),
             ['RUNNING ORDER', 'M QUINN', 'T Rey Vidal']),
            ('broadcast', dict(score='focusRecord', telemetry='telemetry', debug='header'),
             ['Record Calder', 'TRACK RECORD', 'COS']),
            # The right-hand column at its fullest: fastest lap, pit stop, comparison and winner at once.
            ('broadcast', dict(score=page('winner').replace('|PIT;0;7500;', '|PIT;2;3000;'), telemetry='telemetry',
                               debug='header'),
             ['WINNER', 'PIT STOP', 'FASTEST LAP', 'LAST THREE LAPS', '8270 rpm']),
            ('broadcast', dict(score='towerTL', telemetry='telemetry', debug='header'),
             ['LIVE TIMING', 'TRACK RECORD', '8270 rpm']),
        ]
        seen = {}
        for graphic, pages, texts in cases:
            with self.subTest(graphic=graphic, pages=pages):
                self.put(**pages)
                self.open(graphic)
                self.wait_text(texts, graphic)
                self.wait_settled(graphic)
                self.assert_transparent(graphic)
                self.assert_inside_frame(graphic)
                if graphic == 'broadcast':
                    self.assert_no_overlap(graphic)
                else:
                    # Only graphics of this page are drawn.
                    for item in self.visible():
                        self.assertIn(graphic if graphic != 'focus' else 'focus-', item['cls'])
                seen[graphic] = seen.get(graphic, 0) + 1
                self.screenshot(graphic if seen[graphic] == 1 else f'{graphic}-{seen[graphic]}')

    def test_lap_chart_rows_and_limits(self):
        self.put(score='lapChart')
        for query, rows in (('', 12), ('&rows=5', 5), ('&rows=40', 16)):
            with self.subTest(query=query):
                self.open('tower', query)
                self.wait_for(lambda: len(self.driver.find_elements('css selector', '.tower-row')) == rows,
                              f'tower{query}: not {rows} rows')
                codes = [node.get_attribute('textContent')
                         for node in self.driver.find_elements('css selector', '.tower-row .code')]
                self.assertEqual(codes[:3], ['LIM', 'JAN', 'BRA'])
                # The focus car's row (M Quinn, QUI) stands out, and the race's fastest lap (BRA 85724).
                if rows >= 8:
                    focus = self.driver.find_elements('css selector', '.tower-row.focus .code')
                    self.assertEqual([node.get_attribute('textContent') for node in focus], ['QUI'])
                fastest = self.driver.find_elements('css selector', '.tower-row.fastest .code')
                self.assertEqual([node.get_attribute('textContent') for node in fastest], ['BRA'])
        self.wait_settled('tower with 16 rows')
        self.assert_inside_frame('tower with 16 rows')

        # Caught as the field crosses the line: REY -1199 and LIM 0 behind the leader show no time.
        self.put(score='lapChartMidLap')
        times = "return [...document.querySelectorAll('.tower-row')].map(r => [r.children[1].textContent, r.children[2].textContent])"
        for query, expected in (('', [['BRA', 'Leader'], ['REY', ''], ['LIM', ''], ['DUV', '+1.372'], ['QUI', '+2.214']]),
                                ('&tower=interval', [['BRA', 'Leader'], ['REY', ''], ['LIM', '+2.974'], ['DUV', '+2.571'],
                                                     ['QUI', '+0.841']])):
            with self.subTest(query=query):
                self.open('tower', query)
                self.wait_for(lambda: self.driver.execute_script(times)[:5] == expected,
                              f'tower{query} mid-lap: not {expected}')

    def test_live_timing_colours_sectors_by_their_sign(self):
        self.put(score='towerTL')
        self.open('timing')
        self.wait_text(['I Okafor'], 'live timing')
        cells = lambda: self.driver.execute_script(
            "return [...document.querySelectorAll('.timing-rows .timing-row')].slice(0, 2).map(r =>"
            " [...r.querySelectorAll('.sector')].map(c => [c.textContent, c.dataset.sign]))")
        self.wait_for(lambda: len(cells()) == 2, 'two rows')
        leader, okafor = cells()
        # The place-1 row: its own sectors, no colour; "+;00;" (not run yet) stays empty.
        self.assertEqual(leader, [['29.308', 'none'], ['28.349', 'none'], ['', 'none']])
        self.assertEqual(okafor, [['29.034', 'faster'], ['28.354', 'slower'], ['', 'none']])

    def test_graphics_hide_when_the_state_says(self):
        # graphic, score page it has nothing to show for (other channels as given)
        cases = [
            ('battle', dict(score='towerTB')),
            ('battle', dict(score='blank')),
            ('tower', dict(score='standings1')),     # a caption replaces the lap chart
            ('captions', dict(score='lapChart')),
            ('captions', dict(score='captionEnd')),  # the caption's last page has no rows
            ('fastest', dict(score='lights3')),      # |FLAP;NS;NS;0;0;
            ('pit', dict(score='lapChart')),         # |PIT;0;7500;: the last stop's time stays, no stop on
            ('comparison', dict(score='lights3')),
            ('winner', dict(score='lapChart')),
            ('timing', dict(score='lapChart')),
            ('timing', dict(score='focusYellow')),
            ('focus', dict(score='towerTL')),
            ('telemetry', dict(telemetry='nothing')),
            ('telemetry', dict(telemetry='seek')),
            ('lights', dict(score='lapChart')),      # the lights went out long ago
            ('record', dict(score='lapChart', debug='header')),
            ('record', dict(score='towerTB', debug=';NEW_F1_LIKE;VelmoraGT;I;;0;400000.000;400000.000,MANT=0')),
        ]
        for graphic, pages in cases:
            with self.subTest(graphic=graphic, pages=pages):
                self.put(**pages)
                self.open(graphic, '&hold=0')
                time.sleep(0.8)
                self.assertEqual(self.visible(), [], f'{graphic} shows for {pages}')

    def test_live_updates_turn_pages_without_reload(self):
        self.put(score='standings1', telemetry='telemetry', debug='header')
        self.open('broadcast')
        self.wait_text(['RUNNING ORDER', 'O Brandt'], 'first caption page')
        self.driver.execute_script('window.__sameDocument = 42')
        first = self.driver.execute_script("return document.querySelector('.caption-page').dataset.page")
        self.assertEqual(first, '1')

        # The next page turns in; the old one leaves.
        self.put(score='standings2')
        self.wait_for(lambda: self.driver.execute_script(
            "const p = document.querySelectorAll('.caption-page:not(.leaving)');"
            "return p.length === 1 && p[0].dataset.page === '2' && p[0].querySelector('.pos').textContent === '9'"),
            'caption page 2 did not turn in')
        self.assertIn('R Menon', self.visible_text())
        self.wait_for(lambda: self.driver.execute_script("return document.querySelectorAll('.caption-page').length === 1"),
                      'the old caption page stayed')

        # The caption ends: its last page has no rows; then the lap chart is back.
        self.put(score='captionEnd')
        self.wait_for(lambda: 'RUNNING ORDER' not in self.visible_text(), 'the caption did not leave')
        self.put(score='lapChart')
        self.wait_text(['LIM', 'JAN', 'S Lindqvist'], 'the tower after the caption')

        # Out of the race: the practice tower replaces the race graphics.
        self.put(score='towerTL')
        self.wait_text(['LIVE TIMING', 'I Okafor'], 'the live timing tower')
        self.wait_for(lambda: 'K Duval' not in self.visible_text() or 'LIVE TIMING' in self.visible_text(), 'race left')
        self.assertEqual(self.driver.execute_script('return window.__sameDocument'), 42, 'the page reloaded')

    def test_start_lights_come_on_and_go_out(self):
        self.put(score='lights3')
        self.open('lights')
        lit = "return document.querySelectorAll('.lamp-column.lit').length"
        self.wait_for(lambda: self.driver.execute_script(lit) == 3, 'three lights not lit')
        self.assertEqual(len(self.driver.find_elements('css selector', '.lamp-column')), 5)
        self.screenshot('lights-on')
        self.put(score=page('lights3').replace(';5;3;|FLAP', ';5;5;|FLAP'))
        self.wait_for(lambda: self.driver.execute_script(lit) == 5, 'five lights not lit')
        # Lights out: every lamp dark at once, then the panel leaves.
        self.put(score=page('lights3').replace(';5;3;|FLAP', ';5;6;|FLAP'))
        self.wait_for(lambda: self.driver.execute_script(
            "return document.querySelector('.lights').classList.contains('out') && "
            "document.querySelectorAll('.lamp-column.lit').length === 0"), 'the lights did not go out')
        self.wait_for(lambda: self.visible() == [], 'the lights panel stayed after the start', timeout=8)

    def test_pit_timer_runs_between_updates(self):
        self.put(score='pitStanding')  # |PIT;2;1000;
        self.open('pit')
        self.wait_text(['Stopped'], 'pit card')
        timer = lambda: float(self.driver.find_element('css selector', '.pit .timer').text.split()[0])
        self.wait_for(lambda: timer() > 1.0, 'the standing clock does not run')
        # It never runs away from the last update (the plug-in sends two a second).
        time.sleep(2.0)
        self.assertLessEqual(timer(), 2.3)
        self.put(score=page('pitStanding').replace('|PIT;2;1000;', '|PIT;3;7500;'))
        self.wait_text(['Leaving', '7.5 s'], 'the stop ended')

    def test_theme_follows_the_style_and_the_query(self):
        head = "return getComputedStyle(document.querySelector('.battle-head')).backgroundColor"
        theme = "return [...document.querySelectorAll('link[data-theme]')].map(l => l.dataset.theme).join(',')"
        header = page('header')
        self.put(score='lapChart', debug=header)
        self.open('battle')
        self.wait_for(lambda: self.driver.execute_script(theme) == 'gt_broadcast', 'gt_broadcast not applied')
        self.wait_for(lambda: self.driver.execute_script(head) == 'rgb(255, 122, 0)', 'gt_broadcast colours missing')
        self.driver.execute_script('window.__sameDocument = 7')
        # A new style in the header line switches the sheet live.
        self.put(debug=header.replace(';GT_BROADCAST;', ';NEW_F1_LIKE;'))
        self.wait_for(lambda: self.driver.execute_script(theme) == 'new_f1_like', 'the theme did not switch')
        self.wait_for(lambda: self.driver.execute_script(head) == 'rgb(21, 21, 30)', 'new_f1_like colours missing')
        self.assertEqual(self.driver.execute_script('return window.__sameDocument'), 7)
        self.screenshot('battle-new_f1_like')
        # A style without a theme file gets the default look; the graphic still shows.
        self.put(debug=header.replace(';GT_BROADCAST;', ';My Own Style!;'))
        self.wait_for(lambda: self.driver.execute_script(theme) == 'myownstyle', 'no sheet for an unknown style')
        self.wait_for(lambda: self.driver.execute_script(head) == 'rgb(225, 6, 0)', 'default colours missing')
        # ?theme= wins over the style, cleaned like a style name.
        self.open('battle', '&theme=F1_Old_Style')
        self.wait_for(lambda: self.driver.execute_script(theme) == 'f1_old_style', '?theme= ignored')
        self.wait_text(['M QUINN'], 'battle box in f1_old_style')
        self.screenshot('battle-f1_old_style')
        self.open('battle', '&theme=../../api/state')
        self.wait_for(lambda: self.driver.execute_script(theme) == 'apistate', 'a theme query left the themes folder')

    def test_windows_1252_names_reach_the_screen(self):
        text = page('lapChart').replace('M Quinn;Halcyon Team', 'J M\u00fcller-\u0160imek;\u00c9quipe \u00c6sir \u2013 \u20ac')
        self.put(score=text)
        self.open('battle')
        self.wait_text(['J M\u00dcLLER-\u0160IMEK', '\u00c9quipe \u00c6sir \u2013 \u20ac'], 'Windows-1252 names')

    def test_scale_keeps_graphics_in_their_corner(self):
        self.put(score='lapChart', telemetry='telemetry', debug='header')
        self.open('broadcast', '&scale=0.5')
        self.wait_text(['M QUINN', '8270 rpm'], 'scaled broadcast')
        self.wait_settled('scaled broadcast')
        boxes = {item['cls'].split()[1]: item for item in self.visible()}
        self.assertLess(boxes['battle']['right'] - boxes['battle']['left'], 300)
        self.assertGreater(boxes['telemetry']['right'], 1800)   # still at the right edge
        self.assertGreater(boxes['battle']['bottom'], 950)     # still at the bottom
        self.assert_inside_frame('scaled broadcast')

    def test_times_are_formatted_on_the_client(self):
        self.open('battle')
        cases = [
            ('lapTime', 85724, '1:25.724'), ('lapTime', 59123, '59.123'), ('lapTime', 60000, '1:00.000'),
            ('lapTime', 3725004, '1:02:05.004'), ('lapTime', None, '\u2014'), ('lapTime', 0, '0.000'),
            ('gap', 840, '+0.840'), ('gap', -17, '-0.017'), ('gap', 65123, '+1:05.123'), ('gap', 0, '+0.000'),
            ('gap', None, ''),
            ('signed', {'sign': '+', 'ms': 133}, '+0.133'), ('signed', {'sign': '-', 'ms': 40}, '-0.040'),
            ('signed', {'sign': '+', 'ms': None}, ''), ('signed', None, ''),
            ('clock', 3281, '0:03.2'), ('clock', 83456, '1:23.4'), ('clock', None, ''),
            ('seconds', 2000, '2.0'), ('seconds', 7549, '7.5'),
            ('sessionClock', '0:03.47', '3:47'), ('sessionClock', '1:23.45', '1:23:45'),
            ('sessionClock', '0:00.00', '0:00'), ('sessionClock', 'odd', 'odd'),
            ('speed', 186.1, '186.1 km/h'), ('speed', 187, '187 km/h'),
            ('countText', '+1 LAPs', '+1 Lap'), ('countText', '+3 LAPs', '+3 Laps'), ('countText', '2 PITs', '2 Stops'),
            ('countText', ' ', ''), ('countText', 'DNF', 'DNF'),
            ('kilometres', 43.5, '43.500 km'),
            ('trackFromRecordFile', '.\\Plugins\\Velmora\\Events\\VelmoraGT.Velmora Park.eve', 'Velmora Park'),
        ]
        script = """
          const [cases, done] = arguments;
          import('/static/js/format.js').then((fmt) => done(cases.map(([name, input]) =>
            name === 'trackFromRecordFile' ? fmt[name](input, 'VelmoraGT') : fmt[name](input))));
        """
        results = self.driver.execute_async_script(script, [[name, value] for name, value, _ in cases])
        for (name, value, expected), result in zip(cases, results):
            with self.subTest(function=name, value=value):
                self.assertEqual(result, expected)
        progress = [
            ({'lapsToGo': 6, 'raceLaps': 10}, 'Lap 5/10'), ({'lapsToGo': 1, 'raceLaps': 10}, 'Final lap'),
            ({'lapsToGo': 0, 'raceLaps': 10}, 'Finish'), ({'lapsToGo': 10, 'raceLaps': 10}, 'Lap 1/10'),
            ({'lapsToGo': None, 'raceLaps': None, 'timeLeft': '1:23.45'}, '1:23:45'),
        ]
        results = self.driver.execute_async_script(
            "const [cases, done] = arguments; import('/static/js/format.js')"
            ".then((fmt) => done(cases.map((p) => fmt.progressText(p))));", [p for p, _ in progress])
        for (value, expected), result in zip(progress, results):
            with self.subTest(progress=value):
                self.assertEqual(result, expected)

    def test_index_links_every_graphic_with_the_token(self):
        self.put(score='lapChart', telemetry='telemetry', debug='header')
        self.driver.get(f'{self.overlay.url}?token={TOKEN}')
        names = ['broadcast', 'battle', 'lights', 'tower', 'captions', 'fastest', 'pit', 'comparison', 'winner',
                 'timing', 'focus', 'telemetry', 'record']
        links = lambda: {a.get_attribute('href') for a in self.driver.find_elements('css selector', 'a.graphic-link')}
        self.wait_for(lambda: len(links()) == len(names), 'not every graphic linked')
        for name in names:
            with self.subTest(link=name):
                self.assertIn(f'{self.overlay.url}overlay/{name}?token={TOKEN}', links())
        self.wait_for(lambda: self.driver.find_element('id', 'connection').get_attribute('data-state') == 'live',
                      'the index does not see the pages')
        # The options travel in every URL to copy.
        self.driver.find_element('css selector', 'input[name=rows]').send_keys('6')
        self.wait_for(lambda: all('rows=6' in field.get_attribute('value') and f'token={TOKEN}' in field.get_attribute('value')
                                  for field in self.driver.find_elements('css selector', 'input.obs-url')),
                      'the rows option is not in the URLs')
        # The previews are live graphics.
        self.driver.switch_to.frame(self.driver.find_element('css selector', '.graphic-card[data-name=battle] iframe'))
        self.wait_text(['M QUINN'], 'battle preview')
        self.driver.switch_to.default_content()
        self.driver.execute_script("document.querySelector('.graphic[data-name=broadcast]').scrollIntoView()")
        time.sleep(1.5)
        os.makedirs(OUT, exist_ok=True)
        self.driver.save_screenshot(os.path.join(OUT, 'index.png'))

    def test_reconnects_after_the_server_restarts(self):
        self.put(score='lapChart')
        self.open('battle')
        self.wait_text(['M QUINN'], 'battle box')
        self.driver.execute_script('window.__sameDocument = 9')
        port = self.overlay.port
        self.overlay.stop()
        self.wait_for(lambda: self.driver.execute_script("return document.body.dataset.connection === 'closed'"),
                      'the page did not notice the server went away')
        self.put(score=page('lapChart').replace('M Quinn;Halcyon Team', 'A Kowalska;Halcyon Team'))
        time.sleep(1.0)
        restarted = Overlay(port)
        restarted.prefix = self.overlay.prefix
        restarted.start()
        try:
            self.wait_text(['A KOWALSKA'], 'the page after the restart')
            self.assertEqual(self.driver.execute_script('return window.__sameDocument'), 9, 'the page reloaded')
        finally:
            restarted.stop()
            self.overlay.start()  # the remaining tests use a fresh server


def main():
    global SERVER, OUT
    parser = argparse.ArgumentParser()
    parser.add_argument('--server', required=True)
    parser.add_argument('--out', required=True)
    args, rest = parser.parse_known_args()
    SERVER = os.path.abspath(args.server)
    OUT = os.path.abspath(args.out)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
