"""What the tests that read the program through AT-SPI share: a private X server and accessibility
bus, the program on them with accessibility on, and finding its parts as a screen reader does.
The tests run under dbus-run-session, which gives the session bus the accessibility bus is
announced on; the accessibility bus's socket goes into a runtime directory of the session's
own, so that any number of runs can share a machine.
"""
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import pyatspi  # noqa: E402
from gi.repository import Gio, GLib  # noqa: E402

# Qt puts its tree and its keys on the accessibility bus only with accessibility on, as a
# screen reader turns it.
ACCESSIBLE = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_QPA_PLATFORM": "xcb"}
NAME = "Quirlex"
LISTENER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "KeystrokeListener.py")
STARTUP = 60.0  # seconds: a sanitizer build on a busy machine starts slowly
# How long a step may take before it counts as not happening: ample on a loaded machine, since
# a wait ends as soon as what it waits for is there.
PATIENCE = 20.0


def wait_for(predicate, timeout=PATIENCE):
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


def session_bus_has(name):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 2000, None)
    return reply.unpack()[0]


def registry_answers():
    try:
        return pyatspi.Registry.getDesktop(0).childCount >= 0
    except Exception:
        return False


def on_bus(name):
    desktop = pyatspi.Registry.getDesktop(0)
    return next((a for a in desktop if a and a.name == name), None)


def parts(frame):
    """The signal, the button and the log."""
    return (find(frame, pyatspi.ROLE_STATUS_BAR), find(frame, pyatspi.ROLE_PUSH_BUTTON),
            find(frame, pyatspi.ROLE_TEXT))


def wait_gone(timeout=PATIENCE):
    # So that the next program started is not taken for this one.
    return wait_for(lambda: not on_bus(NAME), timeout)


def pointer_into(box, *then):
    """The pointer to the middle of box, then xdotool's further commands: with no window manager,
    keys go to the window under the pointer."""
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), *then],
                   check=True)


class Session:
    """Xvfb on a display it picks for itself, and the accessibility bus on it; with x=False the
    bus alone, for a program on a Wayland compositor. Everything started through it gets a
    runtime directory of its own (XDG_RUNTIME_DIR): with none, the accessibility bus listens on
    one fixed path in the home directory, and two runs at once take each other's bus. stop()
    ends all that was started through it, the last first, and removes the directory; a failed
    start stops what had started."""

    def __init__(self, x=True):
        self.processes = []
        self.errors = []
        self.runtime = tempfile.mkdtemp(prefix="quirlex-session-")
        os.environ["XDG_RUNTIME_DIR"] = self.runtime
        try:
            if x:
                self.start_x()
            self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stdout=subprocess.DEVNULL)
            # A program asking for the accessibility bus before the launcher holds its name would
            # have the session bus start a second launcher, and could end up on neither.
            if not wait_for(lambda: session_bus_has("org.a11y.Bus"), STARTUP):
                raise RuntimeError("the accessibility bus did not start")
            if not wait_for(registry_answers, STARTUP):
                raise RuntimeError("the accessibility registry does not answer")
        except BaseException:
            self.stop()
            raise

    def start_x(self):
        read, write = os.pipe()
        try:
            self.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                       stdout=subprocess.DEVNULL, pass_fds=[write])
        finally:
            os.close(write)
        with os.fdopen(read) as display:
            number = display.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + number

    def start(self, command, **options):
        options.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(command, **options)
        self.processes.append(process)
        return process

    def start_program(self, program, **env):
        """The program with accessibility on, and env added to its environment. Its stderr is
        kept for explain()."""
        errors = tempfile.TemporaryFile()
        self.errors.append(errors)
        process = self.start([program], env={**os.environ, **ACCESSIBLE, **env}, stderr=errors)
        process.errors = errors
        return process

    def find_window(self, process, timeout=STARTUP):
        """The program's application and its frame once both are on the bus; failing with what
        became of the process when they are not."""
        app = wait_for(lambda: on_bus(NAME), timeout)
        frame = wait_for(lambda: find(app, pyatspi.ROLE_FRAME), timeout) if app else None
        assert app and frame, explain(process, "the program never showed up on the accessibility bus")
        return app, frame

    def stop(self):
        while self.processes:
            stop(self.processes.pop())
        while self.errors:
            self.errors.pop().close()
        shutil.rmtree(self.runtime, True)


def explain(process, what):
    status = process.poll()
    state = "still running" if status is None else "ended with status %d" % status
    process.errors.seek(0)
    errors = process.errors.read().decode(errors="replace")[-4000:]
    return "%s (%s); its stderr:\n%s" % (what, state, errors or "(nothing)")


def stop(process):
    if process.poll() is None:
        process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Listener:
    """A KeystrokeListener.py running until the block ends. Started with "--report", it tells
    answered() each key it answers."""

    def __init__(self, *arguments):
        self.arguments = arguments
        self.answers = queue.Queue()

    def __enter__(self):
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(["/usr/bin/python3", LISTENER, *self.arguments], stdout=subprocess.PIPE,
                                        stderr=self.errors, text=True)
        # It says so once it listens; a listener that cannot reach the bus ends instead.
        if self.process.stdout.readline().strip() != "ready":
            stop(self.process)
            self.errors.seek(0)
            errors = self.errors.read().decode(errors="replace")[-4000:]
            self.__exit__()
            raise AssertionError("the listener did not start (status %s); its stderr:\n%s"
                                 % (self.process.returncode, errors or "(nothing)"))
        self.reader = None
        if "--report" in self.arguments:
            self.reader = threading.Thread(target=self.read_answers, daemon=True)
            self.reader.start()
        return self

    def read_answers(self):
        for line in self.process.stdout:
            self.answers.put(line.strip())

    def answered(self, *answers, timeout=PATIENCE):
        """Waits until the listener has answered on each of these keys, in any order ("release
        65507", by keysym), past its other answers; False when it does not in time."""
        waiting = set(answers)
        deadline = time.monotonic() + timeout
        while waiting:
            try:
                waiting.discard(self.answers.get(timeout=max(0.0, deadline - time.monotonic())))
            except queue.Empty:
                return False
        return True

    def __exit__(self, *_):
        stop(self.process)
        if getattr(self, "reader", None):
            self.reader.join(10)  # at the end of the listener's output
        self.process.stdout.close()
        self.errors.close()
