#!/usr/bin/python3
"""A skin dropped from another program, as the X server carries it (XDND).

    xdnd_drop.py PROGRAM

Starts an X server of its own (Xvfb, on a display it picks itself) and jwm,
then the program in a scratch folder, and walks it to the Setup page by keys
and clicks sent through XTEST. Then it plays a file manager: it drags a zip
holding two skins onto the page by the XDND protocol, answers the program's
requests for the dragged data, and waits for the program to say that the
drop is finished (XdndFinished). A file manager waits for that (on Windows
it waits in the same way for the drop call to return), so it must come
while the program is still to ask which of the two skins is meant, not after
the user has answered. It then picks a skin in that question, installs it
into a scratch messenger folder and compares the files byte for byte.
It stops what it started, by process id. A missing tool fails it.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zipfile

# The server helpers of the screen-reader test, read without leaving
# compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_walk import WAIT, fail, read_line_from, stop  # noqa: E402

try:
    from Xlib import X, XK, Xatom, display as xdisplay, protocol
    from Xlib.ext import xtest
except ImportError:
    fail("no python3-xlib for " + sys.executable + " (Debian: python3-xlib)")

SKINS = {
    "Red": {"lvback.gif": b"GIF89a red picture", "online.wav": b"RIFF red online sound"},
    "Green": {"lvback.gif": b"GIF89a green picture", "type.wav": b"RIFF green message sound"},
}
MESSENGER_FILES = ["lvback.gif", "newemail.wav", "online.wav", "type.wav"]
# How long a drop may take to be finished before it counts as waiting on
# the user: far longer than reading a small zip takes.
FINISH_WAIT = 10.0


class Screen:
    """The X display, seen and driven as a user and a file manager would."""

    def __init__(self, name):
        self.d = xdisplay.Display(name)
        self.root = self.d.screen().root
        self.atoms = {}

    def atom(self, name):
        if name not in self.atoms:
            self.atoms[name] = self.d.intern_atom(name)
        return self.atoms[name]

    def title(self, window):
        try:
            name = window.get_full_property(self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"))
            if name is not None:
                return name.value.decode("utf-8", "replace")
            return window.get_wm_name()
        except Exception:  # a window gone meanwhile
            return None

    def windows(self, title=None):
        """The mapped windows with this exact title (any title: every one
        that has a title), the program's own, not the window manager's
        frames around them."""
        found = []

        def walk(window):
            try:
                children = window.query_tree().children
            except Exception:
                return
            for child in children:
                try:
                    viewable = child.get_attributes().map_state == X.IsViewable
                except Exception:
                    continue
                name = self.title(child) if viewable else None
                if name and (title is None or name == title):
                    found.append(child)
                walk(child)

        walk(self.root)
        return found

    def window(self, title, count=1):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            found = self.windows(title)
            if len(found) >= count:
                return found
            time.sleep(0.1)
        fail(f"no {count} window(s) \"{title}\" within {WAIT:.0f} s")

    def activate(self, window):
        event = protocol.event.ClientMessage(window=window, client_type=self.atom("_NET_ACTIVE_WINDOW"),
                                             data=(32, [2, X.CurrentTime, 0, 0, 0]))
        self.root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.d.sync()
        time.sleep(0.5)

    def origin(self, window):
        at = window.translate_coords(self.root, 0, 0)
        return -at.x, -at.y

    def key(self, *names, pause=0.3):
        codes = [self.d.keysym_to_keycode(XK.string_to_keysym(name)) for name in names]
        for code in codes:
            xtest.fake_input(self.d, X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.sync()
        time.sleep(pause)

    def type(self, text):
        names = {"/": "slash", "-": "minus", "_": "underscore", ".": "period", " ": "space"}
        for char in text:
            name = names.get(char, char)
            symbol = XK.string_to_keysym(name)
            code = self.d.keysym_to_keycode(symbol)
            # "_" and capitals are on the same key as "-" and small letters.
            if self.d.keycode_to_keysym(code, 0) == symbol:
                self.key(name, pause=0.02)
            else:
                self.key("Shift_L", name, pause=0.02)

    def click(self, window, x, y):
        left, top = self.origin(window)
        xtest.fake_input(self.d, X.MotionNotify, x=left + x, y=top + y)
        xtest.fake_input(self.d, X.ButtonPress, 1)
        xtest.fake_input(self.d, X.ButtonRelease, 1)
        self.d.sync()
        time.sleep(0.3)


class FileManager:
    """The dragging side of XDND, for one list of files."""

    def __init__(self, screen, paths):
        self.s = screen
        # Escaped as file managers write them ("Two%20Skins.zip").
        self.uris = "".join("file://" + urllib.parse.quote(path) + "\r\n" for path in paths).encode()
        self.source = screen.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.source.set_selection_owner(screen.atom("XdndSelection"), X.CurrentTime)
        screen.d.sync()
        self.accepted = None
        self.finished = False
        self.requests = 0

    def send(self, target, kind, data):
        event = protocol.event.ClientMessage(window=target, client_type=self.s.atom(kind),
                                             data=(32, data + [0] * (5 - len(data))))
        target.send_event(event, event_mask=X.NoEventMask)
        self.s.d.flush()

    def answer(self, request):
        """Hands the dragged data to the program that asks for it."""
        prop = request.property
        if request.target == self.s.atom("text/uri-list"):
            request.requestor.change_property(prop, request.target, 8, self.uris)
            self.requests += 1
        elif request.target == self.s.atom("TARGETS"):
            request.requestor.change_property(prop, Xatom.ATOM, 32, [self.s.atom("text/uri-list")])
        else:
            prop = X.NONE
        notify = protocol.event.SelectionNotify(time=request.time, requestor=request.requestor,
                                                selection=request.selection, target=request.target,
                                                property=prop)
        request.requestor.send_event(notify)
        self.s.d.flush()

    def pump(self, done, seconds):
        """Handles what the program sends until done() or the time is up."""
        deadline = time.monotonic() + seconds
        while True:
            while self.s.d.pending_events():
                event = self.s.d.next_event()
                if event.type == X.SelectionRequest:
                    self.answer(event)
                elif event.type == X.ClientMessage and event.client_type == self.s.atom("XdndStatus"):
                    self.accepted = bool(event.data[1][1] & 1)
                elif event.type == X.ClientMessage and event.client_type == self.s.atom("XdndFinished"):
                    self.finished = True
            if done() or time.monotonic() > deadline:
                return done()
            time.sleep(0.01)

    def drop(self, target, x, y):
        """Drags onto `target` at (x, y) of it and drops; whether the drop was
        finished within FINISH_WAIT."""
        aware = target.get_full_property(self.s.atom("XdndAware"), Xatom.ATOM)
        if aware is None:
            fail("the Setup window does not take drops (no XdndAware)")
        version = min(5, aware.value[0])
        left, top = self.s.origin(target)
        source = self.source.id
        self.send(target, "XdndEnter", [source, version << 24, self.s.atom("text/uri-list")])
        self.send(target, "XdndPosition", [source, 0, (left + x) << 16 | (top + y), X.CurrentTime,
                                           self.s.atom("XdndActionCopy")])
        if not self.pump(lambda: self.accepted is not None, WAIT):
            fail(f"the Setup window gave no XdndStatus within {WAIT:.0f} s")
        if not self.accepted:
            fail("the Setup window refused the drag of an archive")
        self.send(target, "XdndDrop", [source, 0, X.CurrentTime])
        return self.pump(lambda: self.finished, FINISH_WAIT)


def main(program):
    tools = ["Xvfb", "jwm"]
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        fail("missing tools: " + " ".join(missing) + " (Debian: xvfb jwm)")
    if not os.access(program, os.X_OK):
        fail("no program at " + program)

    scratch = os.path.realpath(tempfile.mkdtemp(prefix="taltrove_xdnd-"))
    started = []
    env = dict(os.environ)
    env["HOME"] = os.path.join(scratch, "home")
    env["XDG_RUNTIME_DIR"] = os.path.join(scratch, "run")
    env["QT_QPA_PLATFORM"] = "xcb"
    for name in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_ACCESSIBILITY"):
        env.pop(name, None)
    for folder in (env["HOME"], env["XDG_RUNTIME_DIR"]):
        os.mkdir(folder, 0o700)
    messenger = os.path.join(scratch, "Messenger")
    os.mkdir(messenger)
    for name in MESSENGER_FILES:
        with open(os.path.join(messenger, name), "wb") as f:
            f.write(b"the messenger's own " + name.encode())
    archive = os.path.join(scratch, "Two Skins.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for folder, files in SKINS.items():
            for name, content in files.items():
                z.writestr(folder + "/" + name, content)

    try:
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                pass_fds=[w], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(xvfb)
        os.close(w)
        env["DISPLAY"] = ":" + read_line_from(r, "Xvfb")
        started.append(subprocess.Popen(["jwm"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        screen = Screen(env["DISPLAY"])
        app = subprocess.Popen([program], cwd=scratch, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        started.append(app)

        # To the Setup page, with the scratch messenger folder typed in.
        screen.activate(screen.window("Taltrove  By - Quennard")[0])
        screen.key("Return")
        screen.activate(screen.window("Taltrove - Information")[0])
        screen.key("Alt_L", "n")
        directory = screen.window("Taltrove - Directory")[0]
        screen.activate(directory)
        screen.click(directory, 2760 // 15 + 20, 720 // 15 + 10)  # its Text1
        screen.key("Control_L", "a")
        screen.type(messenger)
        screen.key("Alt_L", "n")
        setup = screen.window("Taltrove - Setup")[0]
        screen.activate(setup)

        # The drop, in the middle of the page.
        geometry = setup.get_geometry()
        manager = FileManager(screen, [archive])
        finished = manager.drop(setup, geometry.width // 2, geometry.height // 2)
        asked = screen.window("Taltrove - Setup", count=2)
        if not finished:
            fail(f"the drop was not finished within {FINISH_WAIT:.0f} s: the program asked which skin "
                 "before it let the file manager go")
        if manager.requests == 0:
            fail("the program never asked for the dragged files")

        # The question: Green and Red, in that order; Down and Return take Red.
        chooser = [w for w in asked if w.id != setup.id][0]
        screen.activate(chooser)
        screen.key("Down")
        screen.key("Return")
        deadline = time.monotonic() + WAIT
        while len(screen.windows("Taltrove - Setup")) > 1:
            if time.monotonic() > deadline:
                fail("the question which skin did not close")
            time.sleep(0.1)

        # Installed without a backup: Red's files in place, the others kept.
        screen.activate(setup)
        screen.key("Alt_L", "n")
        install = screen.window("Taltrove - Install ")[0]
        screen.activate(install)
        screen.key("Alt_L", "n")
        expected = {name: SKINS["Red"].get(name, b"the messenger's own " + name.encode())
                    for name in MESSENGER_FILES}
        deadline = time.monotonic() + WAIT
        while True:
            now = {}
            for name in MESSENGER_FILES:
                with open(os.path.join(messenger, name), "rb") as f:
                    now[name] = f.read()
            if now == expected:
                break
            if time.monotonic() > deadline:
                fail(f"the messenger folder holds {now}, not Red's skin {expected}; windows: "
                     + ", ".join(sorted(repr(screen.title(w)) for w in screen.windows())))
            time.sleep(0.1)
        print("PASS", flush=True)
        return 0
    finally:
        for proc in reversed(started):
            stop(proc)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(os.path.abspath(sys.argv[1])))
