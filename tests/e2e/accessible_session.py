"""What the tests that read the program through AT-SPI share: a private X server and accessibility
bus, the program on them with accessibility on, and finding its parts as a screen reader does.
The tests run under dbus-run-session, which gives the session bus the accessibility bus is
announced on.
"""
import os
import subprocess
import time
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import pyatspi  # noqa: E402

# Qt puts its tree and its keys on the accessibility bus only with accessibility on, as a
# screen reader turns it.
ACCESSIBLE = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_QPA_PLATFORM": "xcb"}
NAME = "Quirlex"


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


def on_bus(name):
    desktop = pyatspi.Registry.getDesktop(0)
    return next((a for a in desktop if a and a.name == name), None)


def find_window(timeout=10.0):
    """The program's application and its frame once both are on the bus; None for what is not."""
    app = wait_for(lambda: on_bus(NAME), timeout)
    frame = wait_for(lambda: find(app, pyatspi.ROLE_FRAME), timeout) if app else None
    return app, frame


def parts(frame):
    """The signal, the button and the log."""
    return (find(frame, pyatspi.ROLE_STATUS_BAR), find(frame, pyatspi.ROLE_PUSH_BUTTON),
            find(frame, pyatspi.ROLE_TEXT))


def wait_gone(timeout=5.0):
    # So that the next program started is not taken for this one.
    return wait_for(lambda: not on_bus(NAME), timeout)


def pointer_into(box, *then):
    """The pointer to the middle of box, then xdotool's further commands: with no window manager,
    keys go to the window under the pointer."""
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), *then],
                   check=True)


class Session:
    """Xvfb on a display it picks for itself, and the accessibility bus on it. stop() ends all
    that was started through it, the last first; a failed start stops what had started."""

    def __init__(self):
        self.processes = []
        try:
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
            self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stdout=subprocess.DEVNULL)
            time.sleep(0.5)
        except BaseException:
            self.stop()
            raise

    def start(self, command, **options):
        options.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(command, **options)
        self.processes.append(process)
        return process

    def start_program(self, program, **env):
        """The program with accessibility on, and env added to its environment."""
        return self.start([program], env=dict(os.environ, **ACCESSIBLE, **env))

    def stop(self):
        while self.processes:
            stop(self.processes.pop())


def stop(process):
    if process.poll() is None:
        process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
