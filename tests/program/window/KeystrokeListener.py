#!/usr/bin/python3
"""A client on the accessibility bus that decides on every key as a screen reader does: a
synchronous keystroke listener that takes SLEEP_MS over each key, and keeps the keys named
after --consume for itself. Listening for focus and window events as well is what makes Qt
hand it the keys. Prints "ready" once it listens; with --report, then a line for each key as
it answers, by its keysym ("press 65293", "release 65507"); runs until terminated.

    KeystrokeListener.py SLEEP_MS [--report] [--consume KEYNAME...]
"""
import signal
import sys
import time
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

delay = int(sys.argv[1]) / 1000.0
report = "--report" in sys.argv
consumed = set(sys.argv[sys.argv.index("--consume") + 1:]) if "--consume" in sys.argv else set()


def on_key(event):
    time.sleep(delay)
    pressed = event.type == pyatspi.KEY_PRESSED_EVENT
    if report:
        print("press" if pressed else "release", event.id, flush=True)
    return pressed and event.event_string in consumed


def on_event(event):
    pass


pyatspi.Registry.registerEventListener(on_event, "focus:", "window:activate", "object:state-changed:focused")
pyatspi.Registry.registerKeystrokeListener(on_key, mask=pyatspi.allModifiers(),
                                           kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT),
                                           synchronous=True, preemptive=True)
signal.signal(signal.SIGTERM, lambda *_: pyatspi.Registry.stop())


def ready():
    print("ready", flush=True)
    return False


GLib.idle_add(ready)
pyatspi.Registry.start()
