#!/usr/bin/python3
"""The wizard as a screen reader meets it: through AT-SPI alone.

    atspi_walk.py PROGRAM

Starts an X server of its own (Xvfb, on a display it picks itself), jwm, a
session bus and the accessibility bus, then the program in a scratch folder,
and walks it by AT-SPI: every control that takes the focus on every page and
in the Change Directory dialog has the role and the name in the table below,
the pictures and the separator say what they are, the folder list says which
rows are the open folder's parents, the open folder and its subfolders, the
progress bar is named and cannot be changed, and the install's outcome is
announced as a notification. It picks the skin's files in
the file dialog by keys sent through AT-SPI (the page must take keys again
once the dialog is closed with Return), installs them with a backup by AT-SPI
actions into a scratch messenger folder and compares the files byte for byte.
It stops what it started, by process id. A missing tool fails it.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WAIT = 20.0  # seconds for anything the program or a server has to do

# The focusable controls of each window, as (role, name). The drive list
# and the folder list name themselves with their values (checked below).
BACK, NEXT, EXIT = ("push button", "Back"), ("push button", "Next"), ("push button", "Exit")
FOCUSABLE = {
    "Taltrove  By - Quennard": [NEXT, EXIT],
    "Taltrove - Information": [EXIT, NEXT, BACK, ("text", "Disclaimer")],
    "Taltrove - Directory": [
        EXIT, NEXT, BACK,
        ("text", "Your Msn Messenger Skins will be installed to the following directory:"),
        ("push button", "Browse for the messenger's folder"),
    ],
    "Change Directory": [
        ("push button", "CANCEL"), ("push button", "OK"), ("list", "Folder"), ("combo box", "Drive"),
    ],
    "Taltrove - Setup": [
        BACK, NEXT, EXIT,
        ("text", "Buddy List Background"), ("push button", "Browse for Buddy List Background"),
        ("text", "New Email Sound"), ("push button", "Browse for New Email Sound"),
        ("text", "Buddy Online Sound"), ("push button", "Browse for Buddy Online Sound"),
        ("text", "Instant Message Sound"), ("push button", "Browse for Instant Message Sound"),
        ("check box", "Create Backup"),
    ],
    "Taltrove - Install ": [EXIT, NEXT, BACK],
    "Taltrove - Done": [BACK, EXIT],
}

SKIN = ["lvback.gif", "newemail.wav", "online.wav", "type.wav"]

problems = []


def problem(text):
    problems.append(text)
    print("PROBLEM: " + text, flush=True)


def fail(text):
    print("FAIL: " + text, flush=True)
    raise SystemExit(1)


# ---------------------------------------------------------------- the servers

def descendants(pid):
    """Process ids below pid (the accessibility bus's own daemon and the
    registry, which the launcher starts), deepest first."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    # the parent follows the name, which may hold blanks
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    return descendants_of(pid, parents)


def descendants_of(pid, parents):
    found = []
    for child, parent in parents.items():
        if parent == pid:
            found = descendants_of(child, parents) + [child] + found
    return found


def stop(proc):
    """Ends a process this script started, and what it started in turn."""
    if proc is None or proc.poll() is not None:
        return
    for pid in descendants(proc.pid):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def read_line_from(fd, what):
    """The first line a server writes to this pipe, within the wait."""
    deadline = time.monotonic() + WAIT
    data = b""
    os.set_blocking(fd, False)
    while b"\n" not in data:
        if time.monotonic() > deadline:
            fail(f"{what} did not say where it is within {WAIT:.0f} s")
        try:
            chunk = os.read(fd, 4096)
        except BlockingIOError:
            time.sleep(0.05)
            continue
        if not chunk:
            fail(f"{what} ended before saying where it is")
        data += chunk
    os.close(fd)
    return data.split(b"\n")[0].decode().strip()


def outside(program):
    tools = ["Xvfb", "jwm", "dbus-daemon", "dbus-send", "/usr/libexec/at-spi-bus-launcher"]
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        fail("missing tools: " + " ".join(missing) + " (Debian: xvfb jwm dbus at-spi2-core)")
    try:
        import pyatspi  # noqa: F401  (checked here, used by the inner run)
    except ImportError:
        fail("no pyatspi for " + sys.executable + " (Debian: python3-pyatspi)")
    if not os.access(program, os.X_OK):
        fail("no program at " + program)

    # The folder list shows the real path of the working folder.
    scratch = os.path.realpath(tempfile.mkdtemp(prefix="taltrove-atspi-"))
    started = []
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    env["HOME"] = os.path.join(scratch, "home")
    env["XDG_RUNTIME_DIR"] = os.path.join(scratch, "run")
    for folder in (env["HOME"], env["XDG_RUNTIME_DIR"]):
        os.mkdir(folder, 0o700)
    try:
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"], pass_fds=[w], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(xvfb)
        os.close(w)
        env["DISPLAY"] = ":" + read_line_from(r, "Xvfb")

        started.append(subprocess.Popen(["jwm"], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))

        r, w = os.pipe()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                f"--print-address={w}"], pass_fds=[w], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(bus)
        os.close(w)
        env["DBUS_SESSION_BUS_ADDRESS"] = read_line_from(r, "dbus-daemon")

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

        inner = subprocess.run([sys.executable, os.path.abspath(__file__), "--inside", program, scratch],
                               env=env, timeout=300)
        return inner.returncode
    finally:
        for proc in reversed(started):
            stop(proc)
        shutil.rmtree(scratch, ignore_errors=True)


# ---------------------------------------------------------------- the walk

def inside(program, scratch):
    import pyatspi
    from gi.repository import GLib

    def pump(seconds=0.0):
        end = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while True:
            while context.iteration(False):
                pass
            if time.monotonic() >= end:
                return
            time.sleep(0.02)

    def wait_for(what, test):
        deadline = time.monotonic() + WAIT
        while True:
            pump()
            try:
                value = test()
            except Exception:  # an object may go away while the program changes windows
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                fail(f"{what}: not within {WAIT:.0f} s")
            time.sleep(0.05)

    def wait_for_state(obj, state, seconds):
        """Whether obj gets this state (or the test holds) within the time."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            pump()
            if (state() if obj is None else obj.getState().contains(state)):
                return True
            time.sleep(0.05)
        return False

    def role(obj):
        return obj.getRoleName()

    def states(obj):
        return obj.getState()

    def walk(obj, into_controls=True):
        """obj and what lies below it; below a focusable control only if asked."""
        yield obj
        if not into_controls and obj.getState().contains(pyatspi.STATE_FOCUSABLE) and role(obj) != "frame" \
                and role(obj) != "dialog":
            return
        for i in range(obj.childCount):
            child = obj.getChildAtIndex(i)
            if child is not None:
                yield from walk(child, into_controls)

    def labelled_by(obj):
        names = []
        for relation in obj.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
        return names

    def spoken_name(obj):
        """What names a control: its label, else its name, without the value
        the drive list and the folder list add to theirs."""
        labels = labelled_by(obj)
        if labels:
            return labels[0]
        for prefix in ("Drive ", "Folder "):
            if role(obj) in ("combo box", "list") and obj.name.startswith(prefix):
                return prefix.strip()
        return obj.name

    def action(obj, name):
        actions = obj.queryAction()
        for i in range(actions.nActions):
            if actions.getName(i) == name:
                actions.doAction(i)
                return
        fail(f"{role(obj)} \"{obj.name}\" has no action \"{name}\"")

    def child(window, wanted_role, name):
        for obj in walk(window):
            if role(obj) == wanted_role and spoken_name(obj) == name:
                return obj
        fail(f"no {wanted_role} \"{name}\" in \"{window.name}\"")

    messenger = os.path.join(scratch, "Messenger")
    skin = os.path.join(scratch, "skin")
    os.makedirs(os.path.join(messenger, "Extras"))
    os.mkdir(skin)
    old, new = {}, {}
    for i, name in enumerate(SKIN):
        old[name] = f"the messenger's own {name}\n".encode() + bytes(range(256)) * (i + 1)
        new[name] = f"the skin's {name}\n".encode() + bytes(reversed(range(256))) * (i + 2)
        with open(os.path.join(messenger, name), "wb") as f:
            f.write(old[name])
        with open(os.path.join(skin, name), "wb") as f:
            f.write(new[name])

    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               QT_QPA_PLATFORM="xcb", WINEPREFIX=os.path.join(scratch, "no-wine-prefix"))
    app_proc = subprocess.Popen([program], cwd=messenger, env=env)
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
            def shown():
                for i in range(app.childCount):
                    w = app.getChildAtIndex(i)
                    if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                        return w
                return None
            return wait_for(f"window \"{title}\"", shown)

        def check_window(w):
            """The focusable controls against the table, and the decoration."""
            got = []
            for obj in walk(w, into_controls=False):
                if obj is w:
                    continue
                s = states(obj)
                if s.contains(pyatspi.STATE_FOCUSABLE) and s.contains(pyatspi.STATE_SHOWING) \
                        and s.contains(pyatspi.STATE_ENABLED):
                    got.append((role(obj), spoken_name(obj)))
                if role(obj) == "frame":
                    problem(f"\"{w.name}\": a control inside the window has the role \"frame\" "
                            f"(named \"{obj.name}\"), which is the role of a top-level window")
                if role(obj) in ("image", "icon") and not obj.name.strip():
                    problem(f"\"{w.name}\": an image without a name")
            wanted = FOCUSABLE[w.name]
            for control in wanted:
                if control not in got:
                    problem(f"\"{w.name}\": no focusable {control[0]} named \"{control[1]}\"; "
                            f"focusable: {got}")
            for control in got:
                if control not in wanted:
                    problem(f"\"{w.name}\": focusable {control[0]} \"{control[1]}\" is not in the table")

        # Welcome, Information, Directory
        for title in ("Taltrove  By - Quennard", "Taltrove - Information"):
            w = window(title)
            check_window(w)
            action(child(w, "push button", "Next"), "Press")
        directory = window("Taltrove - Directory")
        check_window(directory)

        # The Change Directory dialog opens at the working folder, the
        # messenger's; OK writes it into the page.
        action(child(directory, "push button", "Browse for the messenger's folder"), "Press")
        dialog = window("Change Directory")
        check_window(dialog)
        drives = [o for o in walk(dialog) if role(o) == "combo box"]
        if len(drives) != 1:
            fail(f"\"{dialog.name}\" has {len(drives)} combo boxes")
        root = os.path.abspath(os.sep)
        if drives[0].name != "Drive " + root:
            problem(f"the drive list is named \"{drives[0].name}\", not \"Drive {root}\" "
                    "(the drive of the working folder)")
        folders = child(dialog, "list", "Folder")
        if folders.name != "Folder " + messenger:
            problem(f"the folder list is named \"{folders.name}\", not \"Folder {messenger}\"")
        rows = [folders.getChildAtIndex(i) for i in range(folders.childCount)]
        rows = [(r.name, r.description) for r in rows if r is not None and role(r) in ("list item", "table cell")]
        parts = [p for p in messenger.split("/") if p]
        wanted_rows = [("/", "parent folder")] + [(p, "parent folder") for p in parts[:-1]] \
            + [(parts[-1], "open folder"), ("Extras", "subfolder")]
        if rows != wanted_rows:
            problem(f"the folder list's rows (name, description) are {rows}, not {wanted_rows}")
        action(child(dialog, "push button", "OK"), "Press")
        wait_for("the dialog to close", lambda: not dialog.getState().contains(pyatspi.STATE_SHOWING))
        field = child(directory, "text", FOCUSABLE["Taltrove - Directory"][3][1])
        text = field.queryText()
        if text.getText(0, -1) != messenger:
            fail(f"OK wrote \"{text.getText(0, -1)}\" into the directory field, not \"{messenger}\"")
        action(child(directory, "push button", "Next"), "Press")

        # Setup: each file picked in the file dialog by keyboard, as its user
        # would: "..." pressed with the space bar, the name typed, Return;
        # the page must take the keys again afterwards (Tab moves the focus).
        setup = window("Taltrove - Setup")
        check_window(setup)
        focus_moves = []

        def on_focus(event):
            if event.detail1:
                try:
                    focus_moves.append((role(event.source), event.source.name, event.source))
                except Exception:  # gone already
                    pass

        def key(keysym):
            pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)

        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
        labels = ["Buddy List Background", "New Email Sound", "Buddy Online Sound", "Instant Message Sound"]
        keys_reach_the_page = True
        for label, name in zip(labels, SKIN):
            path = os.path.join(skin, name)
            if not keys_reach_the_page:  # the rest typed in by AT-SPI, to go on with the install
                box = child(setup, "text", label)
                box.queryEditableText().setTextContents(path)
                wait_for(f"the text of \"{label}\"", lambda: box.queryText().getText(0, -1) == path)
                continue
            browse = child(setup, "push button", "Browse for " + label)
            browse.queryComponent().grabFocus()
            wait_for(f"the focus on \"{browse.name}\"", lambda: browse.getState().contains(pyatspi.STATE_FOCUSED))
            focus_moves.clear()
            key(0x20)  # space
            name_box = wait_for("the file dialog's name box to take the focus",
                                lambda: next((m[2] for m in focus_moves
                                              if m[0] == "text" and m[1].startswith("File name")), None))
            pyatspi.Registry.generateKeyboardEvent(0, path, pyatspi.KEY_STRING)
            wait_for("the name typed into the file dialog", lambda: name_box.queryText().getText(0, -1) == path)
            pump(0.3)  # time for the completion list to open over the dialog
            key(0xFF0D)  # Return
            box = child(setup, "text", label)
            wait_for(f"the pick in \"{label}\"", lambda: box.queryText().getText(0, -1) == path)
            if not wait_for_state(setup, pyatspi.STATE_ACTIVE, 5.0):
                problem(f"after the file dialog for \"{label}\" closed with Return, the Setup window is not active")
                keys_reach_the_page = False
            focus_moves.clear()
            key(0xFF09)  # Tab
            if not wait_for_state(None, lambda: focus_moves, 5.0):
                problem(f"after the file dialog for \"{label}\" closed with Return, Tab does not move the focus")
                keys_reach_the_page = False
        pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
        backup = child(setup, "check box", "Create Backup")
        if not backup.getState().contains(pyatspi.STATE_CHECKED):
            action(backup, "Toggle")
            wait_for("Create Backup ticked", lambda: backup.getState().contains(pyatspi.STATE_CHECKED))
        action(child(setup, "push button", "Next"), "Press")

        # Install: the bar, then the outcome where a reader hears it.
        install = window("Taltrove - Install ")
        check_window(install)
        bars = [o for o in walk(install) if role(o) == "progress bar"]
        if len(bars) != 1:
            fail(f"\"{install.name}\" has {len(bars)} progress bars")
        bar = bars[0]
        if bar.name != "Installation progress":
            problem(f"the progress bar is named \"{bar.name}\", not \"Installation progress\"")
        try:
            actions = bar.queryAction()
            names = [actions.getName(i) for i in range(actions.nActions)]
        except NotImplementedError:
            actions, names = None, []
        if set(names) - {"Increase", "Decrease"}:
            problem(f"the progress bar offers actions {names} although nothing can change it")
        try:
            value = bar.queryValue()
        except NotImplementedError:
            fail("the progress bar gives no value")
        for name in names:  # Qt offers these for any value: they must change nothing
            actions.doAction(names.index(name))
        value.currentValue = 60.0
        pump(0.3)
        if value.currentValue != 0.0:
            problem(f"the progress bar's value is {value.currentValue} after Increase, Decrease "
                    "and a new value were asked for, not 0")
        if not bar.getState().contains(pyatspi.STATE_READ_ONLY):
            problem("the progress bar is not read-only")

        heard, values = [], []

        def on_show(event):
            if event.detail1:
                heard.append((role(event.source), event.source.name))

        def on_value(event):
            if event.source == bar:
                values.append(bar.queryValue().currentValue)

        pyatspi.Registry.registerEventListener(on_show, "object:state-changed:showing")
        pyatspi.Registry.registerEventListener(on_value, "object:property-change:accessible-value")
        action(child(install, "push button", "Next"), "Press")
        wait_for("\"Installation Completed\"",
                 lambda: any(role(o) == "label" and o.name == "Installation Completed" for o in walk(install)))
        pump(0.5)
        if ("notification", "Installation Completed") not in heard:
            problem(f"no notification announced the outcome; shown: {heard}")
        if values != [25.0, 50.0, 75.0, 100.0]:
            problem(f"the progress bar's values as a reader heard of them: {values}, not 25, 50, 75, 100")
        pyatspi.Registry.deregisterEventListener(on_show, "object:state-changed:showing")
        pyatspi.Registry.deregisterEventListener(on_value, "object:property-change:accessible-value")

        for name in SKIN:
            with open(os.path.join(messenger, name), "rb") as f:
                if f.read() != new[name]:
                    fail(f"{name} in the messenger's folder is not the skin's")
            with open(os.path.join(messenger, "Backup", name), "rb") as f:
                if f.read() != old[name]:
                    fail(f"Backup/{name} is not the messenger's own")

        action(child(install, "push button", "Next"), "Press")
        done = window("Taltrove - Done")
        check_window(done)
        action(child(done, "push button", "Exit"), "Press")
        try:
            app_proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            fail(f"the program did not end within {WAIT:.0f} s of Exit on the Done page")
    finally:
        if app_proc.poll() is None:
            app_proc.kill()
            app_proc.wait()

    if problems:
        print(f"FAIL: {len(problems)} problems", flush=True)
        return 1
    print("PASS", flush=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--inside":
        sys.exit(inside(sys.argv[2], sys.argv[3]))
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(outside(os.path.abspath(sys.argv[1])))
