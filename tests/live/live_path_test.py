"""The live path under bad data and attack, end to end: the host stand-in
plays the demo weekend through the real plug-in while the real
velmora-overlay serves it on loopback, and a local program (this test)
tampers with the command segment the way a buggy or hostile one would.

    python3 live_path_test.py --overlay OVERLAY --host HOST --plugin LIBRARY [Class ...]

Every wait has a deadline, and every process started here is stopped by the
test that started it."""

import argparse
import json
import os
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
from harness import Segments, Server  # noqa: E402

OVERLAY = None
HOST = None
PLUGIN = None

COMMAND_SEGMENT = "Global\\CommandObject"
COMMAND_SEGMENT_SIZE = 288
# Header words (wire/command_queue.h).
MAGIC, WRITER_NEXT, READER_TAKEN, READER_BEAT = 0, 12, 16, 24


class Demo:
    """The demo weekend through the plug-in, and the overlay beside it."""

    def __init__(self):
        self.segments = Segments()
        self.folder = tempfile.mkdtemp(prefix="velmora-live-")
        environment = dict(os.environ, VELMORA_SHM_PREFIX=self.segments.prefix)
        self.host = subprocess.Popen([HOST, "--speed", "30", "--folder", self.folder, PLUGIN], env=environment,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.server = Server(OVERLAY, self.segments.prefix)
        except Exception:
            self.stop_host()
            raise

    def stop_host(self):
        self.host.terminate()
        try:
            self.host.wait(10)
        except subprocess.TimeoutExpired:
            self.host.kill()
            self.host.wait(5)

    def stop(self):
        try:
            self.server.stop()
        finally:
            self.stop_host()
            import shutil
            shutil.rmtree(self.folder, ignore_errors=True)

    def command_path(self):
        return "/dev/shm/" + self.segments.prefix + COMMAND_SEGMENT

    def get(self, path):
        with urllib.request.urlopen(self.server.url + path, timeout=5) as response:
            return json.loads(response.read().decode("utf-8"))

    def post(self, body):
        """A command as the console sends it from this PC: (status, JSON)."""
        request = urllib.request.Request(self.server.url + "/api/command", data=json.dumps(body).encode("utf-8"),
                                         headers={"Content-Type": "application/json", "Origin": self.server.url},
                                         method="POST")
        try:
            with urllib.request.urlopen(request, timeout=5) as response:
                return response.status, json.loads(response.read().decode("utf-8"))
        except urllib.error.HTTPError as refused:
            return refused.code, json.loads(refused.read().decode("utf-8") or "{}")

    def log(self):
        return "".join(self.server.lines)


def wait_for(check, timeout, pause=0.1):
    """check() until it answers something true, within `timeout` seconds."""
    end = time.monotonic() + timeout
    while True:
        result = check()
        if result or time.monotonic() > end:
            return result
        time.sleep(pause)


class CommandChannel(unittest.TestCase):
    """The command segment wedged, removed or faked from outside while the
    demo plays: the plug-in and the server make it good by themselves, say
    so, and the console's next command is carried out by the plug-in."""

    @classmethod
    def setUpClass(cls):
        cls.demo = Demo()

    @classmethod
    def tearDownClass(cls):
        cls.demo.stop()

    def outcome(self, sequence):
        for entry in self.demo.get("/api/command/last")["recent"]:
            if entry["sequence"] == sequence:
                return entry.get("outcome")
        return None

    def field_commands(self):
        field = self.demo.get("/api/state").get("field") or {}
        return field.get("commands") or {}

    def carried_out_by_the_plugin(self, timeout, command=None):
        """Posts a command until one is accepted (202), then waits until the
        plug-in itself (its field feed) took that sequence and carried it
        out. The sequence, or None."""
        body = command or {"command": "tower-up"}
        answered = wait_for(lambda: (lambda r: r if r[0] == 202 else None)(self.demo.post(body)), timeout, 0.3)
        if not answered:
            return None
        sequence = answered[1]["sequence"]
        taken = wait_for(lambda: self.field_commands().get("lastTaken") == sequence and
                         self.outcome(sequence) == "carried-out", timeout)
        return sequence if taken else None

    def test_1_a_command_is_carried_out_before_anything_is_tampered_with(self):
        self.assertIsNotNone(self.carried_out_by_the_plugin(90), "no command reached the demo's plug-in")

    def test_2_a_reader_count_written_over_wedges_nothing(self):
        self.assertIsNotNone(self.carried_out_by_the_plugin(60))
        resyncs = self.field_commands().get("readerResyncs", 0)
        # One 4-byte write far behind the plug-in's count: a writer would
        # take the queue for full and answer 429 for ever.
        with open(self.demo.command_path(), "r+b") as segment:
            taken = struct.unpack("<I", segment.read(COMMAND_SEGMENT_SIZE)[READER_TAKEN:READER_TAKEN + 4])[0]
            segment.seek(READER_TAKEN)
            segment.write(struct.pack("<I", (taken - 100) & 0xFFFFFFFF))
        self.assertIsNotNone(self.carried_out_by_the_plugin(15), "the channel stayed wedged")
        self.assertTrue(wait_for(lambda: self.field_commands().get("readerResyncs", 0) > resyncs, 10),
                        "the plug-in did not say it stored its words again")

    def test_3_a_removed_segment_is_made_again(self):
        self.assertIsNotNone(self.carried_out_by_the_plugin(60))
        repairs = self.field_commands().get("segmentRepairs", 0)
        os.unlink(self.demo.command_path())
        self.assertTrue(wait_for(lambda: self.field_commands().get("segmentRepairs", 0) > repairs, 20),
                        "the plug-in did not make its segment again")
        self.assertIsNotNone(self.carried_out_by_the_plugin(20), "commands stayed off after the segment was removed")
        self.assertTrue(wait_for(lambda: "command segment removed or replaced" in self.demo.log(), 5))

    def test_4_a_fake_segment_in_its_place_is_replaced(self):
        self.assertIsNotNone(self.carried_out_by_the_plugin(60))
        path = self.demo.command_path()
        os.unlink(path)
        # A segment laid out as the plug-in's, whose beat moves: a writer
        # takes it for a reader.
        header = struct.pack("<IHHHHIIIII", 0x444D4356, 1, 32, 16, 16, 1, 0, 0, 0, 0)
        with open(path, "wb") as fake:
            fake.write(header + b"\0" * (COMMAND_SEGMENT_SIZE - len(header)))
        beating = threading.Event()
        beating.set()

        def beat():
            count = 0
            with open(path, "r+b") as fake:
                while beating.is_set():
                    count += 1
                    fake.seek(READER_BEAT)
                    fake.write(struct.pack("<I", count))
                    fake.flush()
                    time.sleep(0.02)

        beater = threading.Thread(target=beat, daemon=True)
        beater.start()
        repairs = self.field_commands().get("segmentRepairs", 0)
        try:
            self.assertTrue(wait_for(lambda: self.field_commands().get("segmentRepairs", 0) > repairs, 20),
                            "the plug-in did not put its own segment back")
            self.assertIsNotNone(self.carried_out_by_the_plugin(20),
                                 "commands went into the fake segment and never reached the plug-in")
        finally:
            beating.clear()
            beater.join(5)

    def test_5_the_console_hears_what_the_plugin_did_with_a_place_the_field_lacks(self):
        self.assertIsNotNone(self.carried_out_by_the_plugin(60))
        cars = len((self.demo.get("/api/state").get("field") or {}).get("cars") or [])
        self.assertGreater(cars, 0)
        status, body = wait_for(lambda: (lambda r: r if r[0] == 202 else None)(
            self.demo.post({"command": "focus-place", "place": cars + 1})), 10, 0.3)
        self.assertEqual(status, 202)
        sequence = body["sequence"]
        self.assertEqual(wait_for(lambda: self.outcome(sequence) not in (None, "waiting") and self.outcome(sequence),
                                  10), "refused")
        self.assertTrue(wait_for(lambda: "command %d focus-place %d refused by the plug-in" % (sequence, cars + 1)
                                 in self.demo.log(), 5))


def main():
    global OVERLAY, HOST, PLUGIN
    parser = argparse.ArgumentParser()
    parser.add_argument("--overlay", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--plugin", required=True)
    arguments, rest = parser.parse_known_args()
    OVERLAY = os.path.abspath(arguments.overlay)
    HOST = os.path.abspath(arguments.host)
    PLUGIN = os.path.abspath(arguments.plugin)

    def stop(signum, frame):
        raise TimeoutError("stopped by signal %d" % signum)

    signal.signal(signal.SIGALRM, stop)
    signal.signal(signal.SIGTERM, stop)
    signal.alarm(280)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
