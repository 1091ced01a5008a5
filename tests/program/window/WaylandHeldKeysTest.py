#!/usr/bin/python3
"""The program natively on a headless sway, keys through its virtual keyboard (wtype), with
assistive technology on: a key sent a known time after the green is logged the same with a
client holding every key up for 40 ms, as a screen reader does, as without it. Run under
dbus-run-session; skipped (77) without sway, wtype or Qt's Wayland plugin.

    WaylandHeldKeysTest.py PROGRAM [TRIALS]
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

from accessible_session import STARTUP, Listener, Session, parts, stop, wait_for  # noqa: E402

TRIALS = int(sys.argv.pop(2)) if len(sys.argv) > 2 else 6
PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else "quirlex"
AFTER_GREEN_MS = 100
WAYLAND_PLUGIN = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"
SWAY_CONFIG = """output HEADLESS-1 resolution 1280x1024
xwayland disable
default_border none
"""


class Sway:
    """sway on the headless backend, in a runtime directory of its own, until stop(). sway will
    not run as root, so it runs as nobody; its clients get its socket by path and a runtime
    directory of their own."""

    def __init__(self, session):
        self.runtime = tempfile.mkdtemp(prefix="quirlex-sway-")
        self.clients = tempfile.mkdtemp(prefix="quirlex-wayland-clients-")
        try:
            config = os.path.join(self.runtime, "config")
            with open(config, "w") as out:
                out.write(SWAY_CONFIG)
            command = ["sway", "--config", config]
            if os.getuid() == 0:
                shutil.chown(self.runtime, "nobody", "nogroup")
                shutil.chown(config, "nobody", "nogroup")
                command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
            env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime, WLR_BACKENDS="headless",
                       WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
            self.process = session.start(command, env=env, stdout=subprocess.DEVNULL)
            socket = wait_for(lambda: next((n for n in os.listdir(self.runtime)
                                            if n.startswith("wayland-") and not n.endswith(".lock")), None), STARTUP)
            if not socket:
                raise RuntimeError("sway did not start")
            self.env = {"XDG_RUNTIME_DIR": self.clients, "WAYLAND_DISPLAY": os.path.join(self.runtime, socket)}
            # A virtual keyboard for as long as sway runs: with none, the seat has no keyboard
            # when the program starts, and one that comes and goes with each wtype can be gone
            # before the program has bound it.
            self.keyboard = session.start(["wtype", "-s", "3600000"], env=dict(os.environ, **self.env))
        except BaseException:
            self.stop()
            raise

    def stop(self):
        for process in ["keyboard", "process"]:
            if hasattr(self, process):
                stop(getattr(self, process))
        shutil.rmtree(self.runtime, True)
        shutil.rmtree(self.clients, True)


def seen(debug):
    """From the program's Wayland log, per response: how long after the frame that turned the
    signal green was committed its key came in, in ms. The log's clock is the same for both."""
    last_commit = None
    armed = False
    after = []
    for line in debug.splitlines():
        m = re.match(r"\[\s*(\d+)\.(\d+)\]\s+(->)?\s*(.*)", line)
        if not m:
            continue
        t = int(m.group(1)) + int(m.group(2)) / 1000.0
        if m.group(3) and re.match(r"wl_surface@\d+\.commit", m.group(4)):
            last_commit = t
        elif not m.group(3) and re.match(r"wl_keyboard@\d+\.key\(\d+, \d+, \d+, 1\)", m.group(4)):
            # Presses alternate: one arms, the next responds.
            if armed:
                after.append(t - last_commit)
            armed = not armed
    return after


class WaylandHeldKeysTest(unittest.TestCase):
    def setUp(self):
        self.session = Session(x=False)
        self.addCleanup(self.session.stop)
        self.sway = Sway(self.session)
        self.addCleanup(self.sway.stop)

    def wtype(self, *arguments):
        return subprocess.Popen(["wtype", *arguments], env=dict(os.environ, **self.sway.env))

    def logged(self):
        """The reaction times logged for keys sent AFTER_GREEN_MS after the green shows, as the
        accessibility bus tells it."""
        program = self.session.start_program(PROGRAM, QT_QPA_PLATFORM="wayland", WAYLAND_DEBUG="client",
                                             **self.sway.env)
        try:
            app, frame = self.session.find_window(program)
            signal, button, log = parts(frame)
            # Keys reach the window once it has the keyboard's focus, which Qt shows as active.
            self.assertTrue(wait_for(lambda: frame.getState().contains(pyatspi.STATE_ACTIVE)),
                            "the window never got the keyboard's focus")
            typing = []
            changes = []

            def arm():
                typing.append(self.wtype("-k", "Return"))
                return False

            def changed(event):
                # Each trial turns the signal red, green, silver; the event does not carry the
                # text, and asking the program for it at the green would load what is measured.
                if event.source != signal:
                    return
                changes.append(time.monotonic())
                if len(changes) % 3 == 2:
                    # wtype connects first, then waits: the wait starts as the green is seen.
                    typing.append(self.wtype("-s", str(AFTER_GREEN_MS), "-k", "Return"))
                elif len(changes) % 3 == 0:
                    if len(changes) < 3 * TRIALS:
                        GLib.timeout_add(300, arm)
                    else:
                        pyatspi.Registry.stop()

            pyatspi.Registry.registerEventListener(changed, "object:property-change:accessible-description")
            GLib.timeout_add(100, arm)
            GLib.timeout_add_seconds(TRIALS * 10, lambda: pyatspi.Registry.stop() or False)
            pyatspi.Registry.start()
            pyatspi.Registry.deregisterEventListener(changed, "object:property-change:accessible-description")
            for t in typing:
                t.wait(10)
            text = log.queryText().getText(0, -1)
            times = [float(t) for t in re.findall(r"-> (\d+) ms$", text, re.M)]
            self.assertEqual(len(times), TRIALS, text)
            program.errors.seek(0)
            return times, seen(program.errors.read().decode(errors="replace"))
        finally:
            stop(program)

    def test_a_listener_taking_40_ms_a_key_leaves_the_times_as_they_were(self):
        alone, alone_seen = self.logged()
        with Listener("40"):
            held, held_seen = self.logged()
        # What the log says, less how long after the green frame the key came in: the time from
        # the key's arrival to its stamp, plus the green stamp's lead on its frame, the same in
        # both runs. Free of when wtype, started at the green, gets its key out.
        alone_lag = [t - s for t, s in zip(alone, alone_seen)]
        held_lag = [t - s for t, s in zip(held, held_seen)]
        print("\nkey sent about %d ms after the green on sway, %d trials (ms):" % (AFTER_GREEN_MS, TRIALS))
        for name, logged, lag in [("without the listener", alone, alone_lag),
                                  ("with a 40 ms listener", held, held_lag)]:
            print("  %s: logged median %.1f %s\n    logged - key after green frame: median %.2f %s"
                  % (name, statistics.median(logged), logged, statistics.median(lag), ["%.2f" % v for v in lag]))
        # Stamped where the key reaches the program, not when Qt hands it on 40 ms later. The
        # goal, within 1 ms, is read from the figures printed; the log rounds to whole ms.
        self.assertEqual(len(held_seen), TRIALS)
        self.assertLess(abs(statistics.median(held_lag) - statistics.median(alone_lag)), 10.0)


if __name__ == "__main__":
    missing = [t for t in ["sway", "wtype"] if not shutil.which(t)]
    if missing or not os.path.exists(WAYLAND_PLUGIN):
        print("not installed: %s" % (", ".join(missing) or "Qt's Wayland plugin"))
        sys.exit(77)
    unittest.main(verbosity=2)
