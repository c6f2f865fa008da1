"""What the AT-SPI tests share: the program started on the accessibility bus
that atspi-session.sh starts, found through the registry as a screen reader
finds it, and stopped again however the test ends; and the helpers that read
the tree while the program changes it."""

import contextlib
import os
import subprocess
import time

import pyatspi


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def wait_for(what, probe, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = probe()
        except Exception:  # the tree may change while it is read
            found = None
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def find(node, predicate, depth=0):
    if predicate(node):
        return node
    if depth > 30:
        return None
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            hit = find(child, predicate, depth + 1)
            if hit is not None:
                return hit
    return None


def application(pid):
    """The registry's application of the process `pid`, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


@contextlib.contextmanager
def running(program, environment=None):
    """Starts `program`, waits until the registry lists it and gives its
    application; the program is stopped when the block ends, also on a
    failure."""
    check(os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "no D-Bus session: run this under atspi-session.sh")
    process = subprocess.Popen([program], env=dict(os.environ if environment is None else environment))
    try:
        yield wait_for("the program on the bus", lambda: application(process.pid))
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
