#!/usr/bin/python3
"""Debian's screen reader, Orca, with speech and braille off, reading the program: what it would
say goes to its debug log as SPEECH OUTPUT. Run under dbus-run-session; skipped (77) without
Orca.

    OrcaTest.py PROGRAM
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import pyatspi  # noqa: E402

from accessible_session import STARTUP, Session, on_bus, wait_for  # noqa: E402

PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else "quirlex"


class OrcaTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quirlex-orca-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.session = Session()
        self.addCleanup(self.session.stop)
        self.debug = os.path.join(self.home, "orca-debug.out")
        # Its own settings, none of the user's: the defaults, with nothing to speak or show through.
        self.orca = self.start(["orca", "--user-prefs", os.path.join(self.home, "prefs"), "--disable", "speech",
                                "--disable", "braille", "--debug-file", self.debug],
                               env=dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.home))
        self.assertTrue(wait_for(lambda: on_bus("orca"), STARTUP), "Orca did not start")

    def start(self, command, **options):
        return self.session.start(command, stdout=subprocess.DEVNULL, **options)

    def spoken(self):
        """Everything Orca said, once it has ended and written its log out."""
        self.orca.terminate()
        self.orca.wait(10)
        with open(self.debug, encoding="utf-8", errors="replace") as log:
            return re.findall(r"SPEECH OUTPUT: '(.*)' ?\{'established", log.read())

    def test_each_result_line_is_spoken_as_it_is_added(self):
        program = self.start([PROGRAM], env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
        window = wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^Quirlex$"], stdout=subprocess.PIPE,
                                                 text=True).stdout.split(), STARTUP)
        self.assertTrue(window, "the window never showed")
        # No window manager: the window gets the focus by hand, the keys by the pointer in it.
        subprocess.run(["xdotool", "mousemove", "700", "500", "windowfocus", window[0]], check=True)
        time.sleep(1.0)

        def key(k, then):
            subprocess.run(["xdotool", "key", k], check=True)
            time.sleep(then)

        key("Return", 0.5)
        key("Return", 1.0)  # a false start
        key("Return", 2.6)  # the first foreperiod is 2 s
        key("F5", 1.0)
        key("Return", 0.2)
        key("Return", 1.0)  # the same false start line again, or one a second later
        desktop = pyatspi.Registry.getDesktop(0)
        app = next(a for a in desktop if a and a.name == "Quirlex")
        log = pyatspi.findDescendant(app, lambda o: o.getRole() == pyatspi.ROLE_TEXT)
        lines = log.queryText().getText(0, -1).splitlines()
        program.terminate()
        program.wait(10)
        spoken = self.spoken()

        self.assertEqual(len(lines), 3, lines)
        self.assertRegex(lines[1], r"^\d\d:\d\d:\d\d -> \d+ ms$")
        # Orca says "notification" and the line, and for a number ending the line, a full stop.
        results = [s for s in spoken if s.startswith("notification ")]
        self.assertEqual([r.rstrip(".") for r in results], ["notification " + line for line in lines], spoken)
        # Nothing at red or green.
        self.assertFalse([s for s in spoken if re.search(r"red|green|wait for|respond now", s, re.I)], spoken)
        print("\nOrca said: %s" % spoken)


if __name__ == "__main__":
    if not shutil.which("orca"):
        print("Orca is not installed")
        sys.exit(77)
    unittest.main(verbosity=2)
