#!/usr/bin/python3
"""Debian's screen reader, Orca, with speech and braille off, reading the program: what it would
say goes to its debug log as SPEECH OUTPUT. Run under dbus-run-session; skipped (77) without
Orca. Each key waits for the program's answer to the one before, read through AT-SPI.

    OrcaTest.py PROGRAM
"""
import os
import re
import shutil
import subprocess
import sys
import signal
import tempfile
import time
import unittest
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import pyatspi  # noqa: E402

from accessible_session import PATIENCE, STARTUP, Session, find, on_bus, parts, wait_for  # noqa: E402

PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else "quirlex"


def notifications(said):
    return [s for s in said if s.startswith("notification ")]


class OrcaTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quirlex-orca-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.session = Session()
        self.addCleanup(self.session.stop)
        self.debug = os.path.join(self.home, "orca-debug.out")
        self.nudged = 0.0
        # Its own settings, none of the user's: the defaults, with nothing to speak or show through.
        command = ["orca", "--user-prefs", os.path.join(self.home, "prefs"), "--disable", "speech", "--disable",
                   "braille", "--debug-file", self.debug]
        # Orca will not start while another Orca of the same user runs anywhere on the machine:
        # as root it gets a process namespace of its own, where it is the only one, under a shell
        # that hands it the signal to end (the first process there takes only those it handles).
        if os.getuid() == 0 and shutil.which("unshare"):
            command = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "sh", "-c",
                       'trap \'kill -TERM "$orca"; wait "$orca"; exit\' TERM; "$@" & orca=$!; wait "$orca"',
                       "sh"] + command
        self.orca = self.start(command, env=dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.home))
        wait_for(lambda: self.orca.poll() is not None or on_bus("orca"), STARTUP)
        if self.orca.poll() is not None:
            self.fail("Orca did not start: it ended with status %d" % self.orca.returncode)
        self.assertTrue(on_bus("orca"), "Orca did not start: it is not on the accessibility bus")

    def start(self, command, **options):
        return self.session.start(command, stdout=subprocess.DEVNULL, **options)

    def said(self):
        with open(self.debug, encoding="utf-8", errors="replace") as log:
            return re.findall(r"SPEECH OUTPUT: '(.*)' ?\{'established", log.read())

    def has_said(self, what):
        """Whether what(everything Orca said so far) holds. Its log is written out in blocks: until
        it holds, a Shift now and then (which the program ignores) has Orca, which logs each key
        at length, write on. Not at every look: the program holds each key until Orca has
        answered for it, and a queue of them would hold up the keys that count."""
        if what(self.said()):
            return True
        if time.monotonic() - self.nudged > 0.5:
            subprocess.run(["xdotool", "key", "shift"], check=True)
            self.nudged = time.monotonic()
        return False

    def spoken(self):
        """Everything Orca said, once it has ended and written its log out."""
        # Under unshare, Orca's shell is the process it forked.
        children = "/proc/%d/task/%d/children" % (self.orca.pid, self.orca.pid)
        pids = []
        if os.path.exists(children):
            with open(children) as f:
                pids = f.read().split()
        if pids:
            os.kill(int(pids[0]), signal.SIGTERM)
        else:
            self.orca.terminate()
        self.orca.wait(PATIENCE)
        return self.said()

    def test_each_result_line_is_spoken_as_it_is_added(self):
        program = self.start([PROGRAM], env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
        # Viewable, not only created: focusing a window not yet mapped fails with BadMatch.
        window = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quirlex$"],
                                                 stdout=subprocess.PIPE, text=True).stdout.split(), STARTUP)
        self.assertTrue(window, "the window never became viewable")
        # Orca turns the program's accessibility on; it shows on the bus once it has.
        app = wait_for(lambda: on_bus("Quirlex"), STARTUP)
        frame = wait_for(lambda: find(app, pyatspi.ROLE_FRAME), STARTUP) if app else None
        self.assertTrue(frame, "the program never showed up on the accessibility bus")
        signal_, button, log = parts(frame)
        # No window manager: the window gets the focus by hand, the keys by the pointer in it.
        subprocess.run(["xdotool", "mousemove", "700", "500", "windowfocus", window[0]], check=True)
        self.assertTrue(wait_for(lambda: frame.getState().contains(pyatspi.STATE_ACTIVE)), "the window is not active")
        # Orca has taken the window in once it has presented it or its focus ("Quirlex frame.",
        # "Results read only text."), as against echoing a key ("left shift "); a key before
        # that may go astray.
        self.assertTrue(wait_for(lambda: self.has_said(lambda said: any(s.endswith(".") for s in said))),
                        "Orca did not present the window; it said %s" % self.said())

        def lines():
            return log.queryText().getText(0, -1).splitlines()

        def key(k, then, what):
            subprocess.run(["xdotool", "key", k], check=True)
            self.assertTrue(wait_for(then), "after %s: %s; the log: %s" % (k, what, lines()))

        def result(k, count):
            # Each line in the log, then in what Orca says, before the next key.
            key(k, lambda: len(lines()) == count, "no line %d" % count)
            self.assertTrue(wait_for(lambda: self.has_said(lambda said: len(notifications(said)) >= count)),
                            "Orca did not say line %d" % count)

        key("Return", lambda: button.name == "ready", "not armed")
        result("Return", 1)  # a false start
        key("Return", lambda: button.name == "ready", "not armed")
        # The first foreperiod is 2 s.
        self.assertTrue(wait_for(lambda: signal_.description == "Green: respond now"), "the signal never turned green")
        result("F5", 2)
        key("Return", lambda: button.name == "ready", "not armed")
        result("Return", 3)
        logged = lines()
        spoken = self.spoken()
        program.terminate()
        program.wait(PATIENCE)

        self.assertRegex(logged[1], r"^\d\d:\d\d:\d\d -> \d+ ms$")
        # Orca says "notification" and the line, and for a number ending the line, a full stop.
        results = notifications(spoken)
        self.assertEqual([r.rstrip(".") for r in results], ["notification " + line for line in logged], spoken)
        # Nothing at red or green.
        self.assertFalse([s for s in spoken if re.search(r"red|green|wait for|respond now", s, re.I)], spoken)
        print("\nOrca said: %s" % spoken)


if __name__ == "__main__":
    if not shutil.which("orca"):
        print("Orca is not installed")
        sys.exit(77)
    unittest.main(verbosity=2)
