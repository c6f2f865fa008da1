"""The About box as a screen reader user meets it, through AT-SPI: the box is
a dialog, its two links are links that name their addresses, Tab reaches
them and Enter follows one, and the other follows its press action. Real
keys through XTest; a stand-in xdg-open on PATH records what it is handed.
Usage: atspi_about.py PROGRAM WEB_SITE EMAIL (on the accessibility bus that
atspi-session.sh starts, with DISPLAY set)."""

import ctypes
import os
import sys
import tempfile
import time

import pyatspi

from atspi_program import check, find, running, wait_for


class Keyboard:
    """Presses keys on the X server through XTest, as a keyboard does."""

    def __init__(self):
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        check(self.display, "no X display")

    def _event(self, name, press):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, press, 0)

    def press(self, name, *modifiers):
        for modifier in modifiers:
            self._event(modifier, True)
        self._event(name, True)
        self._event(name, False)
        for modifier in reversed(modifiers):
            self._event(modifier, False)
        self.x11.XSync(self.display, 0)


def focused(node):
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def main():
    program_path, web_site, email = sys.argv[1:4]
    mail_address = "mailto:" + email + "?subject=Halvex"
    folder = tempfile.mkdtemp()
    record = os.path.join(folder, "called")
    opener = os.path.join(folder, "xdg-open")
    with open(opener, "w") as script:
        script.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" >> '%s'\n" % record)
    os.chmod(opener, 0o755)

    def handed():
        if not os.path.exists(record):
            return []
        with open(record) as lines:
            return lines.read().splitlines()

    environment = dict(os.environ)
    environment["PATH"] = folder + ":/usr/bin:/bin"
    keys = Keyboard()
    with running(program_path, environment) as app:
        editor = wait_for("the editor", lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_TEXT))
        editor.queryComponent().grabFocus()
        wait_for("the editor's focus", lambda: focused(editor))
        keys.press("h", "Alt_L")
        time.sleep(0.3)
        keys.press("a")

        dialog = wait_for("the About box",
                          lambda: find(app, lambda n: n.name == "About..." and n.getRole() == pyatspi.ROLE_DIALOG))
        links = {}
        for name in (web_site, email):
            links[name] = wait_for(
                "the link " + name,
                lambda: find(dialog, lambda n: n.getRole() == pyatspi.ROLE_LINK and n.name == name))
        web, mail = links[web_site], links[email]
        check(web.description == web_site, "the web site link's address: %r" % web.description)
        check(mail.description == mail_address, "the mail link's address: %r" % mail.description)
        for link in (web, mail):
            check(link.getState().contains(pyatspi.STATE_FOCUSABLE), link.name + " is not focusable")
            check(not link.getState().contains(pyatspi.STATE_VISITED), link.name + " visited already")
        ok = find(dialog, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON)
        check(ok is not None, "the OK button")
        wait_for("the focus on OK", lambda: focused(ok))

        # Tab to the web site, Enter follows it.
        keys.press("Tab")
        wait_for("the focus on the web site link", lambda: focused(web))
        keys.press("Return")
        wait_for("the web site handed over", lambda: handed() == [web_site])
        wait_for("the web site link visited", lambda: web.getState().contains(pyatspi.STATE_VISITED))

        # The mail link by its action, as a screen reader's command does.
        action = mail.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        press = [i for i, name in enumerate(names) if name.lower() == "press"]
        check(press, "no press action among %r" % names)
        check(action.doAction(press[0]), "the press action refused")
        wait_for("the mail address handed over", lambda: handed() == [web_site, mail_address])
        check(dialog.getState().contains(pyatspi.STATE_SHOWING), "the dialog went away")
        print("ok: the About box's dialog and links through AT-SPI")
        return 0


if __name__ == "__main__":
    sys.exit(main())
