#!/usr/bin/python3
"""The real program in Arabic locales, whose designator is right-to-left: on screen, each log
line reads left to right (the characters' extents through AT-SPI), and a copy holds the line
as the locale writes it, nothing added.

Run under dbus-run-session: starts a private X server, the accessibility bus and the program.

    RightToLeftTest.py PROGRAM
"""
import subprocess
import sys
import unicodedata
import unittest
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import pyatspi  # noqa: E402

from accessible_session import Session, parts, pointer_into, stop, wait_for, wait_gone  # noqa: E402

PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else "quirlex"
LOCALES = ["ar_EG.UTF-8", "ar_JO.UTF-8"]


class RightToLeftTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session()
        cls.addClassCleanup(cls.session.stop)

    program = None

    def stop_program(self):
        if self.program and self.program.poll() is None:
            stop(self.program)
            wait_gone()

    def run_program(self, locale):
        self.program = self.session.start_program(PROGRAM, LC_ALL=locale)
        self.addCleanup(self.stop_program)
        app, frame = self.session.find_window(self.program)
        return parts(frame)

    def test_a_measured_line_reads_left_to_right_and_copies_unchanged(self):
        for locale in LOCALES:
            with self.subTest(locale=locale):
                self.stop_program()
                signal, button, log = self.run_program(locale)
                action = button.queryAction()
                press = [action.getName(i) for i in range(action.nActions)].index("Press")
                action.doAction(press)
                self.assertTrue(wait_for(lambda: signal.description == "Green: respond now"))
                action.doAction(press)
                text = log.queryText()
                self.assertTrue(wait_for(lambda: text.characterCount > 0))
                shown = text.getText(0, -1)

                box = log.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                pointer_into(box, "click", "1", "key", "ctrl+a", "ctrl+c")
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
