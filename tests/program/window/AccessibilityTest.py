#!/usr/bin/python3
"""The real program read and driven through AT-SPI, as a screen reader or switch access does.

Run under dbus-run-session: starts a private X server, the accessibility bus and the program.

    AccessibilityTest.py PROGRAM
"""
import sys
import time
import unittest
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

from accessible_session import PATIENCE, Session, parts, pointer_into, wait_for  # noqa: E402

PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else "quirlex"
# The shortest foreperiod, in seconds: a second press answered sooner than this after the first
# was sent reached the program during the red.
SHORTEST_FOREPERIOD = 2.0
FALSE_START = r"^\d\d:\d\d:\d\d -> nervnichaem\?$"
# What a press that came after the green logs.
LATE = r"^\d\d:\d\d:\d\d -> \d+ ms$"
TRIES = 5


class AccessibilityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session()
        cls.addClassCleanup(cls.session.stop)
        cls.app, cls.frame = cls.session.find_window(cls.session.start_program(PROGRAM))
        cls.signal, cls.button, cls.log = parts(cls.frame)

    def press(self):
        action = self.button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        self.assertIn("Press", names)
        self.assertEqual(action.getKeyBinding(names.index("Press")), ";;Enter")
        self.assertTrue(action.doAction(names.index("Press")))

    def false_start(self, between=lambda: None):
        """Arms a trial and presses again, between() in between; whether the second press
        surely came during the red. On a loaded machine the test itself may be held up past the
        foreperiod, and its press then ends the trial as a response."""
        sent = time.monotonic()
        self.press()
        between()
        self.press()
        return time.monotonic() - sent < SHORTEST_FOREPERIOD

    def lines(self):
        return self.log.queryText().getText(0, -1).splitlines()

    def test_what_each_part_is(self):
        cases = [
            (self.app, pyatspi.ROLE_APPLICATION, "Quirlex"),
            (self.frame, pyatspi.ROLE_FRAME, "Quirlex"),
            (self.signal, pyatspi.ROLE_STATUS_BAR, "Signal"),
            (self.button, pyatspi.ROLE_PUSH_BUTTON, "start"),
            (self.log, pyatspi.ROLE_TEXT, "Results"),
        ]
        for obj, role, name in cases:
            with self.subTest(name=name, role=role):
                self.assertIsNotNone(obj)
                self.assertEqual(obj.getRole(), role)
                self.assertEqual(obj.name, name)
        self.assertNotIn("/", self.app.description)
        self.assertNotEqual(self.signal.getRoleName(), "unknown")

    def test_press_action_arms_and_ends_a_trial(self):
        def armed():
            self.assertTrue(wait_for(lambda: self.signal.description == "Red: wait for green"))
            self.assertEqual(self.button.name, "ready")

        # A trial whose second press may have come after the green is redone.
        for _ in range(TRIES):
            self.assertEqual(self.signal.description, "Silver: no trial running")
            early = self.false_start(armed)
            self.assertTrue(wait_for(lambda: self.button.name == "start"))
            self.assertEqual(self.signal.description, "Silver: no trial running")
            last = self.lines()[-1]
            if early:
                self.assertRegex(last, FALSE_START)
                break
            self.assertRegex(last, "%s|%s" % (FALSE_START, LATE))
        else:
            self.fail("no second press came within the foreperiod in %d tries" % TRIES)

    def test_each_line_shows_a_notification(self):
        # What has a screen reader speak the line: a notification that becomes showing. Two
        # false starts, the second once the first line's notification came, until two came: a
        # second one for the first line would come before the second line's. A pair whose second
        # press may have come after the green does not count, and another follows it.
        before = len(self.lines())
        events = []
        early = []

        def false_start():
            early.append(self.false_start())
            return False

        def listen(event):
            if event.detail1 == 1 and event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
                # Its name as it is now, not as last read: the next line has not come yet.
                event.source.clearCache()
                events.append(event.source.name)
                if early.count(True) < 2 and len(early) < TRIES:
                    GLib.idle_add(false_start)
                else:
                    pyatspi.Registry.stop()

        pyatspi.Registry.registerEventListener(listen, "object:state-changed:showing")
        GLib.timeout_add(200, false_start)
        patience = GLib.timeout_add(int(PATIENCE * 1000), lambda: pyatspi.Registry.stop() or False)
        pyatspi.Registry.start()
        GLib.source_remove(patience)
        pyatspi.Registry.deregisterEventListener(listen, "object:state-changed:showing")

        lines = self.lines()[before:]
        self.assertEqual(early.count(True), 2, "pairs within the foreperiod: %s" % early)
        self.assertEqual(len(lines), len(early))
        for line, surely in zip(lines, early):
            self.assertRegex(line, FALSE_START if surely else "%s|%s" % (FALSE_START, LATE))
        self.assertEqual(events, lines)

    def test_the_logs_characters_are_on_the_screen(self):
        text = self.log.queryText()
        if text.characterCount == 0:
            self.press()
            self.press()
            wait_for(lambda: self.log.queryText().characterCount > 0)
        box = self.log.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        previous = None
        for offset in range(0, 8):
            x, y, w, h = text.getCharacterExtents(offset, pyatspi.DESKTOP_COORDS)
            with self.subTest(offset=offset):
                self.assertGreater(w, 0)
                self.assertGreater(h, 0)
                self.assertTrue(box.x <= x and x + w <= box.x + box.width and box.y <= y and y + h <= box.y + box.height,
                                (x, y, w, h, box))
                self.assertEqual(text.getOffsetAtPoint(x + w // 2, y + h // 2, pyatspi.DESKTOP_COORDS), offset)
                if previous:
                    self.assertGreaterEqual(x, previous[0] + previous[2])
                previous = (x, y, w, h)
        x, y, w, h = text.getRangeExtents(0, 8, pyatspi.DESKTOP_COORDS)
        self.assertGreater(w, 0)
        self.assertGreater(h, 0)

    def test_selecting_all_tells_the_screen_reader(self):
        text = self.log.queryText()
        if text.characterCount == 0:
            self.press()
            self.press()
        box = self.log.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        events = []

        def listen(event):
            events.append(event.type)
            if text.getNSelections() == 1:
                pyatspi.Registry.stop()

        pyatspi.Registry.registerEventListener(listen, "object:text-selection-changed")

        def select_all():
            # XTest: with no window manager, keys go to the window under the pointer.
            pointer_into(box, "click", "1", "key", "ctrl+a")
            return False

        GLib.timeout_add(200, select_all)
        patience = GLib.timeout_add(int(PATIENCE * 1000), lambda: pyatspi.Registry.stop() or False)
        pyatspi.Registry.start()
        GLib.source_remove(patience)
        pyatspi.Registry.deregisterEventListener(listen, "object:text-selection-changed")

        self.assertIn("object:text-selection-changed", [str(e) for e in events])
        self.assertEqual(text.getNSelections(), 1)
        self.assertEqual(text.getSelection(0), (0, text.characterCount))
        self.assertEqual(text.caretOffset, text.characterCount)


if __name__ == "__main__":
    unittest.main()
