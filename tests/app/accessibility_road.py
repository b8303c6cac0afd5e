#!/usr/bin/python3
"""A ringtone made by an assistive technology alone.

Private buses (a session dbus-daemon, the accessibility bus launcher and its registry), a virtual
X display and Tonesmith in a window on it; this script then plays the screen reader's part through
pyatspi: it finds Tonesmith on the desktop, checks the tree (names, roles, sibling names, extents
inside the window through the letterbox), and makes a tone by accessible actions, values and text
only, by name and role, never by coordinates. ffprobe reads the tone.

Usage: accessibility_road.py TONESMITH_BINARY. Exit status 77 (skipped) only when the
accessibility tools themselves are missing.
"""
import glob
import json
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
WINDOW = (700, 600)  # wider than the phone's shape: the screen is letterboxed in it


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


def fail(why):
    raise AssertionError(why)


for tool in ("dbus-daemon", "Xvfb", "ffmpeg", "ffprobe", "gdbus"):
    if not shutil.which(tool):
        skip(tool + " is not installed")
if not os.access(LAUNCHER, os.X_OK):
    skip("at-spi2-core (the accessibility bus launcher) is not installed")
try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import GLib
    import pyatspi  # noqa: F401 (imported once the bus is known, below)
except Exception as e:  # pragma: no cover - depends on the machine
    skip("python3-pyatspi is not installed: %s" % e)


class Desktop:
    """The private buses, the display and the application, stopped in reverse order."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.procs = []
        self.env = dict(os.environ)
        for key in ("AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            self.env.pop(key, None)
        self.env.update(HOME=tmp, XDG_RUNTIME_DIR=tmp, GSETTINGS_BACKEND="memory", TONESMITH_AUDIO="null",
                        SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")

    def start(self, argv, **kw):
        p = subprocess.Popen(argv, env=self.env, **kw)
        self.procs.append(p)
        return p

    def __enter__(self):
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        self.env["DISPLAY"] = ":" + self.start_display()
        self.start([LAUNCHER, "--launch-immediately"], stderr=subprocess.DEVNULL)
        gdbus = ["gdbus", "call", "--session", "-d", "org.a11y.Bus", "-o", "/org/a11y/bus", "-m"]
        subprocess.run(["gdbus", "wait", "--session", "--timeout", "10", "org.a11y.Bus"], env=self.env, check=True)
        # What a screen reader does when it starts: the bus is turned on.
        subprocess.run(gdbus + ["org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"],
                       env=self.env, check=True, stdout=subprocess.DEVNULL)
        address = subprocess.run(gdbus + ["org.a11y.Bus.GetAddress"], env=self.env, check=True, text=True,
                                 stdout=subprocess.PIPE).stdout
        # pyatspi reads the bus from the environment when it first connects.
        os.environ["AT_SPI_BUS_ADDRESS"] = address.strip().strip("(',)")
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        return self

    def start_display(self):
        """A free display of a virtual X server. Servers others start at the same moment may race
        for the same number; the loser ends at once, and another is tried."""
        for attempt in range(5):
            r, w = os.pipe()
            xvfb = self.start(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                              pass_fds=(w,), stderr=subprocess.DEVNULL)
            os.close(w)
            display = os.read(r, 32).decode().strip()
            os.close(r)
            time.sleep(0.2)
            if display and xvfb.poll() is None:
                return display
            self.procs.remove(xvfb)
            if xvfb.poll() is None:
                xvfb.kill()
            xvfb.wait()
        fail("Xvfb would not start")

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def pump(seconds=0.0):
    """Runs the client's main loop (events arrive through it) for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.01)


def wait_for(what, condition, timeout=15):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        try:
            found = condition()
        except Exception:  # an object that went away meanwhile
            found = None
        if found:
            return found
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def find(root, role, name=None, contains=None):
    for node in walk(root):
        if node.getRoleName() != role:
            continue
        if name is not None and node.name != name:
            continue
        if contains is not None and contains not in (node.name or ""):
            continue
        return node
    return None


def states(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def press(node, action=None):
    act = node.queryAction()
    names = [act.getName(i) for i in range(act.nActions)]
    index = names.index(action) if action else 0
    if not act.doAction(index):
        fail("%s refused %s" % (node, names[index]))


def check_tree(app, frame, where):
    """What every screen owes a screen reader."""
    fx, fy, fw, fh = extents(frame)
    for node in walk(frame):
        role = node.getRoleName()
        st = states(node)
        if role == "unknown":
            fail("%s: an object of unknown role: %r" % (where, node.name))
        if "focusable" in st and not node.name:
            fail("%s: a focusable %s without a name" % (where, role))
        names = [c.name for c in node if c is not None and c.name]
        twice = {n for n in names if names.count(n) > 1}
        if twice:
            fail("%s: siblings under %s %r share names %s" % (where, role, node.name, sorted(twice)))
        if node is not frame and "showing" in st:
            x, y, w, h = extents(node)
            if x < fx or y < fy or x + w > fx + fw + 1 or y + h > fy + fh + 1:
                fail("%s: %s %r at %s lies outside the window %s" % (where, role, node.name, (x, y, w, h),
                                                                   (fx, fy, fw, fh)))


def main(binary):
    tmp = tempfile.mkdtemp(prefix="ts-a11y-")
    try:
        run(binary, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def run(binary, tmp):
    music, home = os.path.join(tmp, "music"), os.path.join(tmp, "home")
    os.makedirs(music)
    os.makedirs(os.path.join(home, "Library", "Preferences"))
    song = os.path.join(music, "Night Drive.flac")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=30",
                    "-metadata", "title=Night Drive", "-metadata", "artist=The Testers", song], check=True)
    with open(os.path.join(home, "Library", "Preferences", "tonesmith.window.plist"), "wb") as f:
        plistlib.dump({"Device": "iphone-4in", "Sizes": {"iphone-4in": {"Width": WINDOW[0], "Height": WINDOW[1]}}}, f)

    with Desktop(tmp) as desktop:
        log = open(os.path.join(tmp, "app.log"), "w")
        app_process = desktop.start([binary, "--home", home, "--music-dir", music], stdout=log, stderr=log)
        try:
            road(app_process)
        except BaseException:
            log.flush()
            with open(os.path.join(tmp, "app.log")) as f:
                sys.stderr.write("--- the application's log ---\n" + f.read()[-4000:])
            raise
    tones = glob.glob(os.path.join(home, "Documents", "*.m4r"))
    if len(tones) != 1:
        fail("expected one tone in Documents, found %s" % tones)
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration:format_tags=title",
                            "-show_entries", "stream=codec_name", "-of", "json", tones[0]],
                           check=True, text=True, stdout=subprocess.PIPE)
    info = json.loads(probe.stdout)
    duration = float(info["format"]["duration"])
    if info["streams"][0]["codec_name"] != "aac" or abs(duration - 10.0) > 0.1:
        fail("the tone is not the 10 s of AAC the markers chose: %s" % info)
    print("ok: %s, %.3f s" % (os.path.basename(tones[0]), duration))


def road(app_process):
    events = []

    def heard(event):
        try:
            events.append((event.type, event.source.getRoleName(), event.source.name, event.detail1))
        except Exception:
            pass

    for kind in ("object:state-changed:focused", "object:state-changed:showing", "object:state-changed:pressed",
                 "object:property-change:accessible-value"):
        pyatspi.Registry.registerEventListener(heard, kind)

    def tonesmith():
        if app_process.poll() is not None:
            fail("Tonesmith ended with status %s" % app_process.returncode)
        for a in pyatspi.Registry.getDesktop(0):
            if a is not None and a.name == "Tonesmith":
                return a
        return None

    app = wait_for("Tonesmith on the desktop", tonesmith)
    frame = wait_for("its window", lambda: find(app, "frame"))
    menu = wait_for("the menu", lambda: find(frame, "list item", "Create Ringtone"))
    check_tree(app, frame, "menu")

    # Extents through the letterbox: the phone's 320 points fill the window's height, centred.
    fx, fy, fw, fh = extents(frame)
    if (fw, fh) != WINDOW:
        fail("the frame is %s, the window %s" % ((fw, fh), WINDOW))
    scale = min(WINDOW[0] / 640, WINDOW[1] / 1136)
    bar = (WINDOW[0] - 640 * scale) / 2
    lx, ly, lw, lh = extents(find(frame, "list"))
    if abs(lx - (fx + bar)) > 2 or abs(lw - 640 * scale) > 2:
        fail("the menu's list at %s, not letterboxed to x=%.0f width %.0f" % ((lx, lw), fx + bar, 640 * scale))

    # Focus by the bus, told as an event.
    help_button = find(frame, "push button", "Help")
    help_button.queryComponent().grabFocus()
    wait_for("Help focused", lambda: "focused" in states(help_button))
    wait_for("the focus event", lambda: ("object:state-changed:focused", "push button", "Help", 1) in events)

    press(menu)
    hint = wait_for("the hint", lambda: find(frame, "alert"))
    if hint.name != "How it works":
        fail("the hint is titled %r" % hint.name)
    wait_for("the hint announced", lambda: ("object:state-changed:showing", "alert", "How it works", 1) in events)
    ok = find(hint, "push button", "OK")
    if "focused" not in states(ok):
        fail("the hint's OK does not have the keyboard")
    press(ok)
    wait_for("the hint gone", lambda: find(frame, "alert") is None)
    editor = wait_for("the editor", lambda: find(frame, "push button", "Music"))
    wait_for("the menu gone", lambda: find(frame, "list", "Tonesmith") is None)
    for name in ("Music", "Record", "Play", "Forward", "Save", "Suggest"):
        if not find(frame, "push button", name) and not find(frame, "toggle button", name):
            fail("the editor has no button %r" % name)
    check_tree(app, frame, "editor")

    press(editor)
    row = wait_for("the song in the picker", lambda: find(frame, "list item", contains="Night Drive"))
    check_tree(app, frame, "picker")
    press(row)
    start = wait_for("the start marker", lambda: find(frame, "slider", "Start marker"))
    end = find(frame, "slider", "End marker")
    wait_for("the song's length on the markers", lambda: end.queryValue().maximumValue > 29)
    if abs(start.queryValue().minimumIncrement - 0.1) > 1e-9:
        fail("the markers step by %s" % start.queryValue().minimumIncrement)
    for marker, seconds in ((end, 12.0), (start, 2.0)):
        marker.queryValue().currentValue = seconds
        wait_for("%s at %s s" % (marker.name, seconds), lambda: abs(marker.queryValue().currentValue - seconds) < 0.06)
    # Out of the song: refused, the marker stays.
    end.queryValue().currentValue = 45.0
    pump(0.3)
    if abs(end.queryValue().currentValue - 12.0) > 0.06:
        fail("a time past the song moved the end marker to %s" % end.queryValue().currentValue)
    field = find(frame, "entry", "Start time")
    if field is None or "2.0" not in field.queryText().getText(0, -1):
        fail("the start field does not show the marker's time: %r" % (field and field.queryText().getText(0, -1)))
    wait_for("Suggest is ready", lambda: any(e[1] == "notification" and e[2] == "Suggest is ready" for e in events))
    check_tree(app, frame, "editor with a song")

    play = find(frame, "toggle button", "Play")
    press(play)
    wait_for("Play playing", lambda: "pressed" in states(play))
    press(play)
    wait_for("Play stopped", lambda: "pressed" not in states(play))

    press(find(frame, "push button", "Save"))
    saved = wait_for("the saved alert", lambda: find(frame, "alert"), timeout=30)
    if saved.name != "Tone saved":
        fail("the alert after Save is %r" % saved.name)
    press(find(saved, "push button", "OK"))
    wait_for("the saved alert gone", lambda: find(frame, "alert") is None)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: accessibility_road.py TONESMITH_BINARY")
    main(sys.argv[1])
