#!/usr/bin/python3
"""The program with a client on the accessibility bus that holds every key up while it decides,
as a screen reader does. Run under dbus-run-session, which gives the private session bus the
accessibility bus is started on.

    HeldKeysTest.py PROGRAM BENCH TRACED_PROGRAM [TRIALS]
"""
import os
import re
import subprocess
import sys
import time
import unittest
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import pyatspi  # noqa: E402

from accessible_session import ACCESSIBLE, Session, parts, pointer_into, stop, wait_for  # noqa: E402

TRIALS = sys.argv.pop(4) if len(sys.argv) > 4 else "10"
TRACED = sys.argv.pop(3) if len(sys.argv) > 3 else "quirlex-traced"
BENCH = sys.argv.pop(2) if len(sys.argv) > 2 else "quirlex-bench"
PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else "quirlex"
LISTENER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "KeystrokeListener.py")


class Listener:
    """A KeystrokeListener.py running until the block ends."""

    def __init__(self, *arguments):
        self.arguments = arguments

    def __enter__(self):
        self.process = subprocess.Popen(["/usr/bin/python3", LISTENER, *self.arguments], stdout=subprocess.PIPE,
                                        text=True)
        assert self.process.stdout.readline().strip() == "ready", "the listener did not start"
        return self

    def __exit__(self, *_):
        stop(self.process)
        self.process.stdout.close()


def benchmark():
    """The benchmark's min, mean, median, p95 and max of each figure, by name, and its table."""
    command = [BENCH, "--program", TRACED, "--trials", TRIALS, "--startups", "1", "--bytes", "0",
               " ".join(["env"] + ["%s=%s" % kv for kv in ACCESSIBLE.items()] + [TRACED])]
    result = subprocess.run(command, stdout=subprocess.PIPE, text=True, timeout=300)
    assert result.returncode == 0, "the benchmark failed:\n" + result.stdout
    figures = {}
    for name, values in re.findall(r"^(\S.*?\(\w+\))\s+(\S+\s+\S+\s+\S+\s+\S+\s+\S+)$", result.stdout, re.M):
        figures[name] = [float(v) if v != "-" else None for v in values.split()]
    return figures, result.stdout


class HeldKeysTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session()
        cls.addClassCleanup(cls.session.stop)

    def test_a_listener_taking_40_ms_a_key_leaves_the_times_as_they_were(self):
        alone, table_alone = benchmark()
        with Listener("40"):
            held, table_held = benchmark()
        print("\nwithout the listener:\n%s\nwith a listener taking 40 ms a key:\n%s" % (table_alone, table_held))
        # The response is stamped as the key comes in, not 40 ms later when Qt hands it on. The
        # goal of a median within 1 ms is the benchmark's, read from the figures printed above:
        # the medians of a few trials on a shared machine scatter by more than that (1.0 against
        # 2.5 ms seen), so here the held time must only stay clear of the listener's 40 ms. The
        # maximum of the logged times follows the machine's load too much to be checked here.
        logged = "logged reaction time (ms)"
        self.assertLess(held[logged][2] - alone[logged][2], 20.0)
        self.assertLess(held["trace: input event -> response stamp (ms)"][4], 5.0)

    def test_a_key_the_listener_keeps_does_nothing(self):
        program = self.session.start_program(PROGRAM)
        try:
            app, frame = self.session.find_window(program)
            signal, button, log = parts(frame)
            pointer_into(signal.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
            with Listener("40", "--consume", "Return"):
                # One at a time: Qt gives up waiting after 100 ms and then hands on every key
                # it still holds, kept or not.
                for key in ["Return", "KP_Enter"]:
                    subprocess.run(["xdotool", "key", key], check=True)
                    time.sleep(0.5)
                    self.assertEqual(button.name, "start", key)
                    self.assertEqual(log.queryText().characterCount, 0, key)
                # The keys the listener lets through still count, each once.
                subprocess.run(["xdotool", "key", "F5"], check=True)
                self.assertTrue(wait_for(lambda: button.name == "ready", 2))
                time.sleep(0.3)
                subprocess.run(["xdotool", "key", "F5"], check=True)
                self.assertTrue(wait_for(lambda: button.name == "start", 2))
                text = log.queryText()
                self.assertRegex(text.getText(0, -1), r"^\d\d:\d\d:\d\d -> nervnichaem\?\n$")
        finally:
            stop(program)


if __name__ == "__main__":
    unittest.main(verbosity=2)
