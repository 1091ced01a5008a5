#!/usr/bin/python3
"""The real program in Arabic locales, whose designator is right-to-left: on screen, each log
line reads left to right (the characters' extents through AT-SPI), and a copy holds the line
as the locale writes it, nothing added.

Run under dbus-run-session: starts a private X server, the accessibility bus and the program.

    RightToLeftTest.py PROGRAM
"""
import os
import re
import subprocess
import sys
import time
import unicodedata
import unittest
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import pyatspi  # noqa: E402

PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else "quirlex"
LOCALES = ["ar_EG.UTF-8", "ar_JO.UTF-8"]


def wait_for(predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return predicate()


def find(root, role):
    if root.getRole() == role:
        return root
    for child in root:
        found = find(child, role) if child else None
        if found:
            return found
    return None


class RightToLeftTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.processes = []
        read, write = os.pipe()
        cls.processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            stderr=subprocess.DEVNULL, pass_fds=[write]))
        os.close(write)
        with os.fdopen(read) as display:
            os.environ["DISPLAY"] = ":" + display.readline().strip()
        cls.processes.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                              stderr=subprocess.DEVNULL))
        time.sleep(0.5)

    @classmethod
    def tearDownClass(cls):
        for p in reversed(cls.processes):
            p.terminate()
            p.wait(10)

    program = None

    def stop_program(self):
        # Gone from the accessibility bus too, so the next one is not taken for it.
        if self.program and self.program.poll() is None:
            self.program.terminate()
            self.program.wait(10)
            desktop = pyatspi.Registry.getDesktop(0)
            wait_for(lambda: not any(a and a.name == "Quirlex" for a in desktop), 5)

    def run_program(self, locale):
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", LC_ALL=locale)
        self.program = subprocess.Popen([PROGRAM], env=env, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_program)
        desktop = pyatspi.Registry.getDesktop(0)
        app = wait_for(lambda: next((a for a in desktop if a and a.name == "Quirlex"), None))
        self.assertTrue(app, "the program never showed up on the accessibility bus")
        frame = wait_for(lambda: find(app, pyatspi.ROLE_FRAME))
        return find(frame, pyatspi.ROLE_STATUS_BAR), find(frame, pyatspi.ROLE_PUSH_BUTTON), find(frame, pyatspi.ROLE_TEXT)

    def test_a_measured_line_reads_left_to_right_and_copies_unchanged(self):
        for locale in LOCALES:
            with self.subTest(locale=locale):
                self.stop_program()
                signal, button, log = self.run_program(locale)
                action = button.queryAction()
                press = [action.getName(i) for i in range(action.nActions)].index("Press")
                action.doAction(press)
                self.assertTrue(wait_for(lambda: signal.description == "Green: respond now", 5))
                action.doAction(press)
                text = log.queryText()
                self.assertTrue(wait_for(lambda: text.characterCount > 0, 2))
                shown = text.getText(0, -1)

                box = log.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                                "click", "1", "key", "ctrl+a", "ctrl+c"], check=True)
                copied = wait_for(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                                         capture_output=True, timeout=5).stdout.decode(), 5)
                self.assertRegex(copied, r"^\d\d:\d\d:\d\d (\u0635|\u0645) -> \d+ ms\n$")

                # Every character that takes room, in reading order, from the log's left edge.
                extents = []
                for offset, c in enumerate(shown):
                    if c != "\n" and unicodedata.category(c) != "Cf":
                        extents.append((c, text.getCharacterExtents(offset, pyatspi.DESKTOP_COORDS)))
                self.assertEqual("".join(c for c, _ in extents) + "\n", copied)
                first = extents[0][1]
                print("    %s: %r, first character at x=%d (log at %d), last at x=%d" %
                      (locale, copied, first[0], box.x, extents[-1][1][0]))
                self.assertLess(first[0] - box.x, 10, "the line does not start at the log's left edge")
                for (c, (x, y, w, h)), (_, (px, py, pw, ph)) in zip(extents[1:], extents):
                    self.assertEqual(y, py, "the line wrapped")
                    self.assertGreaterEqual(x, px + pw, "%r is left of the character before it" % c)


if __name__ == "__main__":
    unittest.main()
