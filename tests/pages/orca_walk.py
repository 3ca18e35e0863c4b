#!/usr/bin/python3
"""What a blind user hears: Orca itself walks the wizard.

    orca_walk.py PROGRAM

Starts an X server of its own (Xvfb, on a display it picks itself), openbox,
a session bus, the accessibility bus, speech-dispatcher with its dummy output
module (no sound device needed), Orca with its debug log, and the program.
Then it walks an install by keyboard, as a blind user would, and after each
key checks what Orca spoke (every "SPEECH OUTPUT" line of its debug log):
the buttons' names and roles, without the arrows of their captions; the
drive list's value when it takes the focus and when the drive changes, and
that a drive change is not heard as a move into the folder list; the folder
list's open folder, as a full path; the progress and the outcome of a failed
install, then of a successful one. It prints what was heard at each step.
It stops what it started, by process id. A missing tool fails it. With
TALTROVE_ORCA_LOG=FILE set, Orca's whole debug log is kept in FILE.

The program's working folder, the messenger's, lies in /dev/shm, so that the
drive list offers a second drive ("/dev/shm" beside "/") to change to.

Orca refuses to start while another Orca of the same user runs: tests that
start Orca cannot run side by side.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from atspi_walk import fail, read_line_from, stop

WAIT = 20.0   # seconds for a server or a window
HEAR = 6.0    # seconds for Orca to speak after a key
SETTLE = 0.4  # seconds of quiet that end an utterance run

SPEECHD_CONF = """\
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
AudioOutputMethod "alsa"
AudioALSADevice "null"
LogLevel 1
"""

# Orca is a Python program; its debug log is an ordinary buffered file. Run
# through this, the log is written line by line, so it can be read live.
ORCA_LINE_BUFFERED = """\
import builtins, runpy, sys
log = sys.argv[1]
real_open = builtins.open
def open_line_buffered(file, mode="r", *args, **kwargs):
    if file == log and "w" in mode and not args and "buffering" not in kwargs:
        kwargs["buffering"] = 1
    return real_open(file, mode, *args, **kwargs)
builtins.open = open_line_buffered
sys.argv = ["orca", "--debug", "--debug-file", log] + sys.argv[2:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
"""

SAMPLE_GIF = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets",
                          "sample-skin", "sample-background.gif")

problems = []


def problem(text):
    problems.append(text)
    print("PROBLEM: " + text, flush=True)


# ---------------------------------------------------------------- the servers

def outside(program):
    tools = ["Xvfb", "openbox", "dbus-daemon", "dbus-send", "/usr/libexec/at-spi-bus-launcher",
             "speech-dispatcher", "/usr/lib/speech-dispatcher-modules/sd_dummy", "/usr/bin/orca"]
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        fail("missing tools: " + " ".join(missing)
             + " (Debian: xvfb openbox dbus at-spi2-core speech-dispatcher orca)")
    try:
        import pyatspi  # noqa: F401  (checked here, used by the inner run)
    except ImportError:
        fail("no pyatspi for " + sys.executable + " (Debian: python3-pyatspi)")
    try:
        import Xlib  # noqa: F401  (the keys are sent through XTEST)
    except ImportError:
        fail("no Xlib for " + sys.executable + " (Debian: python3-xlib)")
    if not os.access(program, os.X_OK):
        fail("no program at " + program)
    if not os.path.isdir("/dev/shm") or os.stat("/dev/shm").st_dev == os.stat("/").st_dev:
        fail("/dev/shm is not a file system of its own: the drive list would offer one drive only")

    scratch = os.path.realpath(tempfile.mkdtemp(prefix="taltrove-orca-"))
    second_drive = os.path.realpath(tempfile.mkdtemp(prefix="taltrove-orca-", dir="/dev/shm"))
    started = []
    env = dict(os.environ)
    for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "SPEECHD_ADDRESS", "DISPLAY",
                 "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    # English speech whatever the machine's language.
    env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", LANGUAGE="en")
    env["HOME"] = os.path.join(scratch, "home")
    env["XDG_RUNTIME_DIR"] = os.path.join(scratch, "run")
    env["XDG_CONFIG_HOME"] = os.path.join(env["HOME"], ".config")
    env["XDG_DATA_HOME"] = os.path.join(env["HOME"], ".local", "share")
    env["XDG_CACHE_HOME"] = os.path.join(env["HOME"], ".cache")
    for folder in (env["HOME"], env["XDG_RUNTIME_DIR"]):
        os.mkdir(folder, 0o700)
    begun = time.monotonic()
    try:
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"], pass_fds=[w], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(xvfb)
        os.close(w)
        env["DISPLAY"] = ":" + read_line_from(r, "Xvfb")

        r, w = os.pipe()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                f"--print-address={w}"], pass_fds=[w], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(bus)
        os.close(w)
        env["DBUS_SESSION_BUS_ADDRESS"] = read_line_from(r, "dbus-daemon")

        # openbox, not jwm: jwm takes Alt+Down for its desktops and may
        # activate another window after a combo box's popup closes.
        started.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        # Qt joins the accessibility bus only if it runs when Qt starts.
        started.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + WAIT
        while subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                              "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > deadline:
                fail(f"the accessibility bus did not start within {WAIT:.0f} s")
            time.sleep(0.1)

        # speech-dispatcher with the dummy module only, on a socket of its own.
        conf = os.path.join(scratch, "speechd")
        os.mkdir(conf)
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF)
        socket = os.path.join(env["XDG_RUNTIME_DIR"], "speech-dispatcher", "speechd.sock")
        os.makedirs(os.path.dirname(socket))
        started.append(subprocess.Popen(["speech-dispatcher", "-s", "-t", "0", "-C", conf,
                                         "-L", conf, "-c", "unix_socket", "-S", socket],
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + WAIT
        while not os.path.exists(socket):
            if time.monotonic() > deadline or started[-1].poll() is not None:
                fail(f"speech-dispatcher did not open {socket} within {WAIT:.0f} s")
            time.sleep(0.05)
        env["SPEECHD_ADDRESS"] = "unix_socket:" + socket

        log = os.path.join(scratch, "orca.log")
        prefs = os.path.join(scratch, "orca-prefs")
        os.mkdir(prefs)
        orca = subprocess.Popen([sys.executable, "-c", ORCA_LINE_BUFFERED, log, "-u", prefs],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(orca)
        print(f"servers and Orca started in {time.monotonic() - begun:.1f} s", flush=True)

        inner = subprocess.run([sys.executable, os.path.abspath(__file__), "--inside", program, scratch,
                                second_drive, log, str(orca.pid)], env=env, timeout=600)
        print(f"whole run {time.monotonic() - begun:.1f} s", flush=True)
        return inner.returncode
    finally:
        for proc in reversed(started):
            stop(proc)
        # TALTROVE_ORCA_LOG=FILE keeps Orca's whole debug log there.
        if os.environ.get("TALTROVE_ORCA_LOG") and os.path.exists(os.path.join(scratch, "orca.log")):
            shutil.copy(os.path.join(scratch, "orca.log"), os.environ["TALTROVE_ORCA_LOG"])
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(second_drive, ignore_errors=True)


# ---------------------------------------------------------------- what Orca says

class Speech:
    """The utterances of Orca's debug log, read as Orca writes them."""

    # SPEECH OUTPUT: 'the text' {the voice}
    LINE = re.compile(r"SPEECH OUTPUT: '(.*?)'\s*(?:\{.*\})?\s*$")

    def __init__(self, path, orca_pid):
        self.path = path
        self.orca_pid = orca_pid
        self.offset = 0
        self.partial = b""
        self.said = []
        self.errors = []

    def poll(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return
        self.offset += len(data)
        data = self.partial + data
        lines = data.split(b"\n")
        self.partial = lines.pop()
        for raw in lines:
            line = raw.decode("utf-8", "replace")
            m = self.LINE.search(line)
            if m:
                self.said.append(m.group(1))
            elif ("bad content sent to speak" in line or "Could not process object:property-change" in line) \
                    and "speak(): 'None'" not in line:
                # Orca looks for any Qt 6.4 combo box's value through the
                # Selection interface, finds None, and logs that it cannot
                # say it: not this program's doing.
                self.errors.append(line.strip())

    def mark(self):
        self.poll()
        return len(self.said)

    def since(self, mark):
        self.poll()
        return self.said[mark:]

    def alive(self):
        try:
            os.kill(self.orca_pid, 0)
            return True
        except ProcessLookupError:
            return False


# ---------------------------------------------------------------- the walk

def inside(program, scratch, second_drive, log, orca_pid):
    import pyatspi
    from gi.repository import GLib

    speech = Speech(log, int(orca_pid))

    def pump(seconds=0.0):
        end = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while True:
            while context.iteration(False):
                pass
            if time.monotonic() >= end:
                return
            time.sleep(0.02)

    def wait_for(what, test, seconds=WAIT):
        deadline = time.monotonic() + seconds
        while True:
            pump()
            try:
                value = test()
            except Exception:  # an object may go away while the program changes windows
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                fail(f"{what}: not within {seconds:.0f} s")
            time.sleep(0.05)

    # Orca greets its user once it listens.
    begun = time.monotonic()
    wait_for("Orca's greeting", lambda: speech.since(0) or not speech.alive())
    if not speech.alive():
        fail("Orca ended at start; its log: " + open(log, errors="replace").read()[-2000:])
    print(f"Orca speaks after {time.monotonic() - begun:.1f} s: {speech.since(0)}", flush=True)

    messenger = os.path.join(second_drive, "Messenger")
    skin = os.path.join(scratch, "skin")
    os.makedirs(os.path.join(messenger, "Extras"))
    os.mkdir(skin)
    shutil.copy(SAMPLE_GIF, os.path.join(skin, "lvback.gif"))
    # A folder where the picture goes: its copy fails, as a locked file's would.
    os.mkdir(os.path.join(messenger, "lvback.gif"))

    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               QT_QPA_PLATFORM="xcb", WINEPREFIX=os.path.join(scratch, "no-wine-prefix"))
    app_proc = subprocess.Popen([program], cwd=messenger, env=env)

    from Xlib import X, XK, display as xdisplay
    from Xlib.ext import xtest
    x = xdisplay.Display()

    def key(names, what, until=None):
        """Presses the keys (X keysym names, held together in this order) as
        the keyboard would, then returns what Orca said (see listen)."""
        mark = speech.mark()
        codes = [x.keysym_to_keycode(XK.string_to_keysym(name)) for name in names.split("+")]
        for code in codes:
            xtest.fake_input(x, X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(x, X.KeyRelease, code)
        x.sync()
        return listen(mark, what, until)

    def listen(mark, what, until=None):
        """What Orca said since the mark: once each piece of `until` (regular
        expressions) was said, or the wait ran out, and then nothing for a
        moment."""
        deadline = time.monotonic() + HEAR
        count, quiet_since = 0, time.monotonic()
        while time.monotonic() < deadline:
            pump()
            heard = speech.since(mark)
            if len(heard) != count:
                count, quiet_since = len(heard), time.monotonic()
            elif all(any(re.search(piece, u) for u in heard) for piece in until or ()) \
                    and time.monotonic() - quiet_since >= SETTLE:
                break
            time.sleep(0.05)
        heard = [u for u in speech.since(mark) if u not in KEY_ECHO]
        print(f"{what}: {heard}", flush=True)
        return heard

    def expect(heard, wanted, what):
        """Each wanted piece (a regular expression) in one of the utterances."""
        for piece in wanted:
            if not any(re.search(piece, u) for u in heard):
                problem(f"{what}: Orca did not say /{piece}/; it said {heard}")

    def refuse(heard, unwanted, what):
        for piece in unwanted:
            for u in heard:
                if re.search(piece, u):
                    problem(f"{what}: Orca said /{piece}/ in \"{u}\"")

    # Orca's echo of the keys pressed.
    KEY_ECHO = {"tab ", "return ", "space ", "left shift ", "left alt ", "up", "down", "n", "x"}
    PUNCTUATION = [r"<", r">", r"\bless\b", r"\bgreater\b"]

    try:
        desktop = pyatspi.Registry.getDesktop(0)

        def find_app():
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.get_process_id() == app_proc.pid:
                    return app
            return None

        app = wait_for("the program on the accessibility bus", find_app)

        def window(title):
            def active():
                for i in range(app.childCount):
                    w = app.getChildAtIndex(i)
                    if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_ACTIVE):
                        return w
                return None
            return wait_for(f"window \"{title}\" active", active)

        def step(keys, what, wanted=(), unwanted=(), window_title=None):
            """A key, then what Orca said: each wanted piece said, no unwanted
            one, and never an arrow read as punctuation."""
            heard = key(keys, what, until=wanted)
            if window_title:
                window(window_title)
            expect(heard, wanted, what)
            refuse(heard, list(unwanted) + PUNCTUATION, what)
            return heard

        # Welcome: the first focus is Next, its name without the arrow.
        mark = speech.mark()
        window("Taltrove  By - Quennard")
        heard = listen(mark, "the Welcome page", until=[r"push button"])
        expect(heard, [r"^Next push button"], "the Welcome page")
        refuse(heard, PUNCTUATION, "the Welcome page")
        step("Return", "Return on Next", [r"Disclaimer text"], window_title="Taltrove - Information")
        step("Return", "Return in the disclaimer", [r"^Exit push button"],
             window_title="Taltrove - Directory")
        step("Tab", "Tab", [r"^Next push button"])
        step("Tab", "Tab", [r"^Back push button"])
        step("Tab", "Tab", [re.escape("C:\\Program Files\\Messenger")])
        step("Tab", "Tab", [r"^Browse for the messenger's folder push button"])

        # The Change Directory dialog, at the working folder, on its drive.
        shm = os.path.dirname(second_drive)
        step("space", "Space on the browse button", [r"Change Directory", r"^CANCEL push button"],
             window_title="Change Directory")
        step("Shift_L+Tab", "Shift+Tab to the drive list", [r"^Drive " + re.escape(shm) + r" combo box"])
        # A drive change names the new drive, and is no move into the folder list.
        step("Up", "Up in the drive list", [r"^Drive / combo box"], unwanted=[r"Folder", r"[Ll]ist"])
        step("Down", "Down in the drive list", [r"^Drive " + re.escape(shm) + r" combo box"],
             unwanted=[r"Folder", r"[Ll]ist"])
        step("Shift_L+Tab", "Shift+Tab to the folder list", [r"^Folder " + re.escape(messenger) + r"\.?$"])
        step("Shift_L+Tab", "Shift+Tab to OK", [r"^OK push button"])
        step("space", "Space on OK", [r"Browse for the messenger's folder push button"],
             window_title="Taltrove - Directory")

        def find(root, role, name):
            stack = [root]
            while stack:
                obj = stack.pop()
                if obj is None:
                    continue
                if obj.getRoleName() == role and obj.name == name:
                    return obj
                stack.extend(obj.getChildAtIndex(i) for i in range(obj.childCount))
            fail(f"no {role} \"{name}\" in \"{root.name}\"")

        field = find(window("Taltrove - Directory"), "text",
                     "Your Msn Messenger Skins will be installed to the following directory:")
        if field.queryText().getText(0, -1) != messenger:
            fail(f"OK wrote \"{field.queryText().getText(0, -1)}\", not \"{messenger}\"")

        # Setup: the picture only. Its field is filled in through AT-SPI:
        # typing is not what this test is about.
        step("Alt_L+n", "Alt+N on the Directory page", [r"^Back push button"], window_title="Taltrove - Setup")
        picture = os.path.join(skin, "lvback.gif")
        box = find(window("Taltrove - Setup"), "text", "Buddy List Background")
        box.queryEditableText().setTextContents(picture)
        wait_for("the picture's field", lambda: box.queryText().getText(0, -1) == picture)

        # Install: a failed install, then the same again once it can succeed;
        # each heard as it moves and ends. Which step Orca reads first
        # depends on how soon it asks for the value: on a busy machine, after
        # the program moved on.
        MOVING = r"^(25|50|75) percent"
        step("Alt_L+n", "Alt+N on the Setup page", [r"^Exit push button"], window_title="Taltrove - Install ")
        step("Alt_L+n", "Alt+N: the install, which fails",
             [MOVING, r"^100 percent", r"Installation failed", r"alert"])
        failed_at = time.monotonic()
        step("Return", "Return on the message's OK", [r"push button"])
        shutil.rmtree(os.path.join(messenger, "lvback.gif"))
        # Orca says a bar's progress at most every ten seconds, its last
        # value never twice: a try made sooner is heard to end, not to move.
        time.sleep(max(0.0, failed_at + 11.0 - time.monotonic()))
        step("Alt_L+n", "Alt+N: the install again, which succeeds",
             [MOVING, r"^100 percent", r"Installation Completed"], unwanted=[r"alert"])
        with open(os.path.join(messenger, "lvback.gif"), "rb") as f, open(picture, "rb") as g:
            if f.read() != g.read():
                fail("lvback.gif in the messenger's folder is not the skin's")
        step("Alt_L+n", "Alt+N after the install", [r"^Back push button"], window_title="Taltrove - Done")
        key("Alt_L+x", "Alt+X on the Done page")
        try:
            app_proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            fail(f"the program did not end within {WAIT:.0f} s of Exit on the Done page")
    finally:
        if app_proc.poll() is None:
            app_proc.kill()
            app_proc.wait()

    for error in speech.errors:
        problem("Orca: " + error)
    if problems:
        print(f"FAIL: {len(problems)} problems", flush=True)
        return 1
    print("PASS", flush=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 7 and sys.argv[1] == "--inside":
        sys.exit(inside(*sys.argv[2:]))
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(outside(os.path.abspath(sys.argv[1])))
