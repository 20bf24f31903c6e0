#!/usr/bin/python3
"""End-to-end tests: the built phone as a person uses it.

The fixture starts, in a temporary folder and on free ports of 127.0.0.1 only:
an X server (Xvfb) with a window manager (openbox), a D-Bus session with the
accessibility bus (at-spi2-core), a Secret Service (gnome-keyring), a PulseAudio
daemon with a null sink and source, and the lab's calling service (kamailio as
registrar, baresip as the far end, through the e2e-lab helper). The phone is
started as a user starts it, `softphone --server 127.0.0.1:PORT`, with HOME and
the XDG folders in the temporary folder. Everything is stopped afterwards, also
when a step fails.

The tests drive the phone only by real input events (xdotool: pointer clicks at
screen points, keys to whatever has the focus) and read it only through the
accessibility tree (pyatspi), the files on disk and the wire (baresip's events).

Run them with ctest (label e2e):

    cmake --build build --target softphone e2e-lab
    cd build && ctest -L e2e --output-on-failure

or by hand:

    /usr/bin/python3 tests/e2e/test_phone.py --phone build/app/softphone \\
        --lab build/tests/e2e/e2e-lab [-v] [TestClass.test_name ...]

Needs the Debian packages of the Makefile's TEST_PACKAGES (xvfb, openbox,
xdotool, x11-utils, python3-pyatspi, at-spi2-core, dbus, gnome-keyring,
pulseaudio, kamailio, baresip-core). E2E_KEEP=1 keeps the temporary folder
with every log.
"""

import argparse
import configparser
import ctypes
import functools
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

PHONE = None  # path of the built program, from the command line
LAB = None  # path of the e2e-lab helper

ACCOUNT = "1001"
PASSWORD = 's3cr"et<&>'  # the lab's phone password: characters that need escaping
PEER = "55501002000"  # the far end's user: eleven digits, so Enter dials it
BOOK_NUMBER = "0044201234567"

# Control positions of the main window in twips (15 to the pixel), relative to
# its top-left corner: left, top, width, height.
MAIN_CONTROLS = {
    "Picture6": (450, 3400, 585, 780),     # call
    "Picture8": (3530, 3400, 600, 765),    # end call
    "Picture20": (1150, 3420, 720, 405),   # keypad 1
    "Picture35": (1150, 4695, 720, 405),   # keypad *
    "Picture37": (2700, 4695, 720, 405),   # keypad #
    "Picture16": (3360, 2280, 585, 270),   # clear
    "Picture11": (1570, 2710, 330, 315),   # phone book
    "Picture13": (2390, 2700, 360, 345),   # tuning
    "Picture2": (3330, 2670, 330, 345),    # login
    "Picture3": (680, 2670, 405, 345),     # recent calls
    "Picture4": (1440, 360, 1695, 435),    # banner
    "Picture40": (3870, 160, 180, 180),    # close
    "Picture41": (4105, 360, 180, 180),    # hide to tray
    "cmbPhoneNo1": (1080, 1190, 2160, 315),
    "lblMsg": (1080, 885, 2055, 255),
}

# The tooltip table of the main window: every visible tool and its text.
TOOLTIPS = [
    ("Picture6", "Click to Make Call"),
    ("Picture11", "SoftPhone Book"),
    ("Picture2", "Login Server"),
    ("Picture3", "Recent Call"),
    ("Picture16", "Clear Current Number"),
    ("Picture8", "Click to End Call"),
    ("Picture13", "Audio Wizard"),
    ("Picture41", "Hide Application to System Tray"),
    ("Picture40", "Close and Exit Application"),
    ("cmbPhoneNo1", "Include International Country Code"),
]
BANNER_TIP = "Welcome To Quorvix"
INPUT_ERROR = "Numbers 0 to 9 only, please!"
BLANK_LOGIN = "User Name and Password must not be blank"
READY = "Ready To Call ..."
NOT_REGISTERED = "Sorry, you are not registered, please select Menu - LoginAs"
# A point of the face with no control on it: a right click there opens the menu.
FACE_POINT = (20, 330)


def center(name):
    left, top, width, height = MAIN_CONTROLS[name]
    return round((left + width / 2) / 15), round((top + height / 2) / 15)


def wait_for(what, probe, timeout=10.0, interval=0.1):
    """Polls probe() until it returns something true; fails with what."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# ---- Processes -------------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)


def _child_setup():
    # Each server in its own process group, so that stopping it stops what it
    # started too; and all of them go when this script goes, however it ends.
    os.setpgid(0, 0)
    _libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Process:
    """One program the fixture started; stopped by its own process group id."""

    def __init__(self, name, argv, env, folder, stdin=subprocess.DEVNULL, stdout=None, pass_fds=()):
        self.name = name
        self.log = os.path.join(folder, name + ".log")
        self._logfile = open(self.log, "ab")
        self.popen = subprocess.Popen(argv, env=env, stdin=stdin,
                                      stdout=stdout if stdout is not None else self._logfile,
                                      stderr=self._logfile, preexec_fn=_child_setup, pass_fds=pass_fds)

    def running(self):
        return self.popen.poll() is None

    def stop(self, grace=3.0):
        if self.running():
            for sig in (signal.SIGTERM, signal.SIGTERM):
                try:
                    os.killpg(self.popen.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    self.popen.wait(grace / 2)
                    break
                except subprocess.TimeoutExpired:
                    pass
        if self.running():
            try:
                os.killpg(self.popen.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.popen.wait(5)
        else:
            # Whatever it left in its group (a forked helper) goes too.
            try:
                os.killpg(self.popen.pid, signal.SIGTERM)
            except (ProcessLookupError, PermissionError):
                pass
        self._logfile.close()

    def tail(self, lines=40):
        try:
            with open(self.log, "rb") as f:
                text = f.read().decode("utf-8", "replace")
        except OSError:
            return ""
        return "\n".join(text.splitlines()[-lines:])


def run(argv, env, timeout=10, check=True):
    result = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if check and result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(argv), result.returncode,
                                                    result.stderr.decode(errors="replace")))
    return result.stdout.decode(errors="replace")


# ---- The desktop: X, window manager, buses, keyring, sound --------------------------

class Desktop:
    """Xvfb, openbox, a D-Bus session with AT-SPI, gnome-keyring and PulseAudio."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="softphone-e2e.")
        self.processes = []
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QT_", "DBUS_", "XDG_", "PULSE_", "DISPLAY", "WAYLAND", "AT_SPI"))}
        run_dir = os.path.join(self.folder, "run")
        os.makedirs(run_dir, mode=0o700)
        self.env.update({
            "HOME": os.path.join(self.folder, "home"),
            "XDG_RUNTIME_DIR": run_dir,
            "XDG_CONFIG_HOME": os.path.join(self.folder, "home", ".config"),
            "XDG_DATA_HOME": os.path.join(self.folder, "home", ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.folder, "home", ".cache"),
            "NO_AT_BRIDGE": "0",
            "LC_ALL": "C.UTF-8",
        })
        os.makedirs(self.env["XDG_DATA_HOME"])
        os.makedirs(self.env["XDG_CONFIG_HOME"])
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def start(self, name, argv, **kwargs):
        p = Process(name, argv, kwargs.pop("env", self.env), self.folder, **kwargs)
        self.processes.append(p)
        return p

    def _start(self):
        # X server on a free display, which it tells us itself.
        read_end, write_end = os.pipe()
        xvfb = self.start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as f:
            display = f.readline().strip()
        if not display:
            raise RuntimeError("Xvfb did not start:\n" + xvfb.tail())
        self.env["DISPLAY"] = ":" + display

        # D-Bus session.
        bus = os.path.join(self.env["XDG_RUNTIME_DIR"], "bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        self.start("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address", "unix:path=" + bus])
        wait_for("the D-Bus session", lambda: self._has_name("org.freedesktop.DBus"), 10)

        # Accessibility bus; Qt registers its tree there.
        self.start("atspi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        wait_for("the accessibility bus", lambda: self._has_name("org.a11y.Bus"), 10)

        # Secret Service, unlocked with a password of its own.
        keyring = self.start("keyring", ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                             stdin=subprocess.PIPE)
        keyring.popen.stdin.write(b"keyring-password")
        keyring.popen.stdin.close()
        wait_for("the Secret Service", lambda: self._has_name("org.freedesktop.secrets"), 10)

        # PulseAudio with null devices.
        pulse_dir = os.path.join(self.folder, "pulse")
        os.makedirs(pulse_dir)
        self.env.update({"PULSE_RUNTIME_PATH": pulse_dir, "PULSE_STATE_PATH": pulse_dir,
                         "PULSE_SERVER": "unix:" + os.path.join(pulse_dir, "native")})
        self.start("pulse", ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                             "--system=no", "--disable-shm=yes",
                             "-L", "module-native-protocol-unix socket=%s auth-anonymous=1"
                             % os.path.join(pulse_dir, "native"),
                             "-L", "module-null-sink sink_name=softphone_sink",
                             "-L", "module-null-source source_name=softphone_source"])
        wait_for("PulseAudio", lambda: subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                                                      stderr=subprocess.DEVNULL).returncode == 0, 10)
        run(["pactl", "set-default-sink", "softphone_sink"], self.env)
        run(["pactl", "set-default-source", "softphone_source"], self.env)

        # A reparenting window manager, as on a desktop.
        self.start("openbox", ["openbox", "--sm-disable"])
        wait_for("openbox", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                 run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env, check=False), 10)

        # This process reads the accessibility tree of the same session.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[key] = self.env[key]

    def _has_name(self, name):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                           env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return r.returncode == 0 and b"boolean true" in r.stdout

    def stop(self):
        for p in reversed(self.processes):
            p.stop()
        self.processes.clear()
        if os.environ.get("E2E_KEEP"):
            print("e2e folder kept:", self.folder, file=sys.stderr)
        else:
            shutil.rmtree(self.folder, ignore_errors=True)


# ---- The calling service ----------------------------------------------------------------

class Service:
    """The lab's kamailio and baresip through the e2e-lab helper; watches baresip's events."""

    def __init__(self, desktop):
        self.proc = desktop.start("lab", [LAB, PEER], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.events = []  # (type, param), consumed in order by wait_event
        self.seen = []
        self.folder = None
        self.server = None
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        with self._cond:
            if not self._cond.wait_for(lambda: self.server or not self.proc.running(), 30) or not self.server:
                raise RuntimeError("the lab did not start:\n" + self.proc.tail())

    def _read(self):
        for raw in self.proc.popen.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            kind, _, rest = line.partition(" ")
            with self._cond:
                if kind == "server":
                    self.server = rest
                elif kind == "folder":
                    self.folder = rest
                elif kind == "event":
                    etype, _, param = rest.partition(" ")
                    self.events.append((etype, param))
                    self.seen.append(rest)
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def clear(self):
        with self._cond:
            self.events.clear()

    def wait_event(self, etype, timeout=10.0):
        """The param of the next event of that type; earlier events are consumed."""
        def find():
            for i, (t, _) in enumerate(self.events):
                if t == etype:
                    return i + 1
            return 0
        with self._cond:
            found = self._cond.wait_for(find, timeout)
            if not found:
                raise AssertionError("the far end reported no %s within %.0f s; it reported: %s"
                                     % (etype, timeout, self.seen[-15:]))
            param = self.events[found - 1][1]
            del self.events[:found]
            return param

    def peer_log(self):
        try:
            with open(os.path.join(self.folder, "baresip.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except (OSError, TypeError):
            return ""

    def stop(self):
        try:
            self.proc.popen.stdin.close()  # the helper stops its servers and ends
            self.proc.popen.wait(8)
        except (OSError, subprocess.TimeoutExpired):
            pass
        self.proc.stop()


# ---- Input ---------------------------------------------------------------------------------

class Input:
    """Real input events through the X server's test extension."""

    def __init__(self, env):
        self.env = env

    def keys(self, *names):
        run(["xdotool", "key", "--delay", "60"] + list(names), self.env)

    def type(self, text):
        run(["xdotool", "type", "--delay", "60", "--", text], self.env, timeout=30)

    def move(self, x, y):
        run(["xdotool", "mousemove", "--sync", str(x), str(y)], self.env)

    def click(self, x, y):
        self.move(x, y)
        run(["xdotool", "click", "1"], self.env)


class SoundWatch:
    """Counts the sounds played on the PulseAudio server: each is a new sink input."""

    def __init__(self, desktop):
        self.proc = desktop.start("pactl-subscribe", ["pactl", "subscribe"], stdout=subprocess.PIPE)
        self.count = 0
        self.lines = 0
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        # Listening once it reports a change of our own making (muted and back).
        def probe():
            for _ in range(2):
                run(["pactl", "set-sink-mute", "softphone_sink", "toggle"], desktop.env)
            time.sleep(0.2)
            return self.lines > 0
        wait_for("pactl to report events", probe, 5, 0)

    def _read(self):
        for line in self.proc.popen.stdout:
            with self._lock:
                self.lines += 1
                if b"'new' on sink-input" in line:
                    self.count += 1

    def played(self):
        with self._lock:
            return self.count

    def stop(self):
        self.proc.stop()


def window_geometry(env, wid):
    """Origin and size of a window as the X server has it (not as Qt reports it)."""
    out = run(["xwininfo", "-id", str(wid)], env, check=False)
    values = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height|Map State):\s*(\S+)",
                             out, re.M))
    if values.get("Map State") != "IsViewable":
        return None
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def titled(x_title, title):
    """Whether a window's X title is title (a window system may add the program's name)."""
    return x_title == title or x_title.startswith(title + " \u2014 ")


def windows_of(env, pid):
    out = run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env, check=False)
    found = []
    for wid in out.split():
        g = window_geometry(env, wid)
        if g:
            found.append((wid, g))
    return found


# ---- The accessibility tree ----------------------------------------------------------------

def atspi():
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    warnings.filterwarnings("ignore", category=ImportWarning)
    import pyatspi  # after the session's environment is in place
    from gi.repository import Atspi
    return pyatspi, Atspi


def showing(acc):
    pyatspi, _ = atspi()
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(acc, depth=0):
    try:
        count = acc.childCount
    except Exception:
        return
    yield acc, depth
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield from walk(child, depth + 1)


def role(acc):
    try:
        return acc.getRoleName()
    except Exception:
        return "?"


def name(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def description(acc):
    try:
        return acc.description or ""
    except Exception:
        return ""


def text_of(acc):
    try:
        t = acc.queryText()
        return t.getText(0, -1)
    except Exception:
        return None


def focused(acc):
    pyatspi, _ = atspi()
    try:
        return acc.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


def dump(acc):
    lines = []
    for a, depth in walk(acc):
        t = text_of(a)
        lines.append("%s%s name=%r desc=%r%s%s%s" % (
            "  " * depth, role(a), name(a), description(a), "" if t is None else " text=%r" % t,
            " showing" if showing(a) else "", " focused" if focused(a) else ""))
    return "\n".join(lines)


class Phone:
    """The built program, started as a user starts it, with its own home."""

    def __init__(self, desktop, service, name):
        self.desktop = desktop
        home = os.path.join(desktop.folder, name)
        self.env = dict(desktop.env)
        self.env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            os.makedirs(self.env[key], exist_ok=True)
        self.home = home
        self.ini = os.path.join(self.env["XDG_CONFIG_HOME"], "softphone", "softphone.ini")
        self.data = os.path.join(self.env["XDG_DATA_HOME"], "softphone")
        self.input = Input(self.env)
        self.proc = desktop.start("phone-" + name, [PHONE, "--server", service.server], env=self.env)
        self._app = None

    def stop(self):
        self.proc.stop()

    # -- the tree --

    def app(self):
        pyatspi, Atspi = atspi()
        if self._app is not None:
            return self._app
        desktop = pyatspi.Registry.getDesktop(0)
        # Read everything live: the phone changes texts and states under us.
        desktop.set_cache_mask(Atspi.Cache.NONE)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            try:
                if a is not None and a.get_process_id() == self.proc.popen.pid:
                    a.set_cache_mask(Atspi.Cache.NONE)
                    self._app = a
                    return a
            except Exception:
                continue
        return None

    def top_levels(self):
        a = wait_for("the phone on the accessibility bus", self.app, 20)
        out = []
        for i in range(a.childCount):
            w = a.getChildAtIndex(i)
            if w is not None:
                out.append(w)
        return out

    def window(self, title=None, predicate=None, timeout=10.0, what=None):
        """A showing top-level window of the phone, by title or by a predicate."""
        def probe():
            for w in self.top_levels():
                if not showing(w):
                    continue
                if title is not None and name(w) != title:
                    continue
                if predicate is not None and not predicate(w):
                    continue
                return w
            return None
        return wait_for(what or ("the window %r" % title), probe, timeout)

    def find(self, root, predicate):
        for a, _ in walk(root):
            if predicate(a):
                return a
        return None

    def labels(self, root):
        return [name(a) for a, _ in walk(root) if role(a) == "label" and showing(a)]

    def wait_label(self, root, text, timeout=10.0):
        """Waits for a showing label of root that a screen reader reads as text."""
        def probe():
            return self.find(root, lambda a: role(a) == "label" and showing(a) and name(a) == text)
        try:
            return wait_for("the label %r" % text, probe, timeout)
        except AssertionError as e:
            raise AssertionError("%s; the labels read: %s" % (e, self.labels(root))) from None

    def focus(self, root):
        """The object with the keyboard focus under root.

        Qt marks a list's current row focused whether or not the list has the
        focus: a row counts only while its list is focused."""
        found = None
        for a, _ in walk(root):
            if not (focused(a) and showing(a)):
                continue
            if role(a) in ("list item", "table cell"):
                try:
                    parent = a.parent
                except Exception:
                    parent = None
                if parent is None or not focused(parent):
                    continue
            found = a
        return found

    def main_window(self):
        return self.window(predicate=lambda w: self.find(
            w, lambda a: role(a) == "combo box") is not None,
            what="the main window", timeout=20)

    def number_box(self, main):
        return self.find(main, lambda a: role(a) == "combo box")

    def number_text(self, main):
        box = self.number_box(main)
        editable = self.find(box, lambda a: a is not box and text_of(a) is not None)
        return text_of(editable) if editable is not None else None

    # -- the screen --

    def x_window(self, predicate, timeout=5.0):
        """The id of the phone's visible X window whose title and geometry predicate accepts."""
        def probe():
            for wid, g in windows_of(self.env, self.proc.popen.pid):
                if predicate(run(["xdotool", "getwindowname", wid], self.env, check=False).rstrip("\n"), g):
                    return wid
            return None
        return wait_for("the X window", probe, timeout)

    def main_origin(self):
        """The main window's top-left on the screen, from the X server, once it stays put."""
        def probe():
            for _, (x, y, w, h) in windows_of(self.env, self.proc.popen.pid):
                if 290 <= w <= 300 and 430 <= h <= 440:
                    return (x, y)
            return None
        first = wait_for("the main window on the X server", probe, 20)
        for _ in range(25):
            time.sleep(0.2)
            again = wait_for("the main window on the X server", probe, 5)
            if again == first:
                return first
            first = again
        raise AssertionError("the main window does not stay in one place")

    def click(self, control):
        x0, y0 = self.main_origin()
        cx, cy = center(control)
        self.input.click(x0 + cx, y0 + cy)

    def hover(self, control):
        x0, y0 = self.main_origin()
        cx, cy = center(control)
        self.input.move(x0 + cx, y0 + cy)

    # -- files --

    def settings(self):
        parser = configparser.RawConfigParser()
        parser.optionxform = str
        parser.read(self.ini)
        return {"%s/%s" % (section, key.replace("\\", "/")): value
                for section in parser.sections() for key, value in parser.items(section)}

    def data_file(self, name):
        path = os.path.join(self.data, name)
        with open(path, "rb") as f:
            return f.read()

    def all_files_bytes(self):
        """Every file under the phone's home, with its log."""
        out = {}
        for top in (self.home,):
            for folder, _, files in os.walk(top):
                for f in files:
                    path = os.path.join(folder, f)
                    try:
                        with open(path, "rb") as fh:
                            out[path] = fh.read()
                    except OSError:
                        pass
        try:
            with open(self.proc.log, "rb") as fh:
                out[self.proc.log] = fh.read()
        except OSError:
            pass
        return out


# ---- Tests ------------------------------------------------------------------------------------

def step(name, needs=()):
    """A step of a session, known by name; it is skipped when a step it needs failed.

    Checks of the status line are soft: the step goes on after a miss (the wire
    tells how the call went) and fails at its end, without holding up the steps
    that need it."""
    def wrap(fn):
        @functools.wraps(fn)
        def run_step(self):
            cls = type(self)
            missing = [n for n in needs if n in cls.broken]
            if missing:
                cls.broken.add(name)  # what needs this step is skipped too
                self.skipTest("needs %s, which failed" % ", ".join(missing))
            self.soft = []
            done = False
            try:
                fn(self)
                done = True
                if self.soft:
                    self.fail("\n".join(self.soft))
            except unittest.SkipTest:
                raise
            except BaseException:
                cls.failed = True
                if not done:
                    cls.broken.add(name)
                try:
                    print("\n--- accessibility tree after %s ---\n%s" % (fn.__name__, dump(self.phone.app())),
                          file=sys.stderr)
                    self.close_leftovers()
                except Exception as e:
                    print("(no tree: %s)" % e, file=sys.stderr)
                raise
        return run_step
    return wrap


DESKTOP = None
SERVICE = None


def setUpModule():
    global DESKTOP, SERVICE
    DESKTOP = Desktop()
    try:
        SERVICE = Service(DESKTOP)
    except BaseException:
        DESKTOP.stop()
        raise


def tearDownModule():
    if SERVICE is not None:
        SERVICE.stop()
    if DESKTOP is not None:
        DESKTOP.stop()


class PhoneSession(unittest.TestCase):
    """A base for one start of the phone; its steps run in the order of their names."""

    phone = None
    broken = set()
    failed = False
    home = "phone"

    @classmethod
    def setUpClass(cls):
        cls.broken = set()
        cls.failed = False
        SERVICE.clear()
        cls.phone = Phone(DESKTOP, SERVICE, cls.home)

    @classmethod
    def tearDownClass(cls):
        if cls.phone is None:
            return
        cls.phone.stop()
        if cls.failed:
            print("\n--- phone log ---\n%s\n--- far end ---\n%s" % (
                cls.phone.proc.tail(60), "\n".join(SERVICE.peer_log().splitlines()[-40:])), file=sys.stderr)

    def expect_status(self, main, text, timeout=10.0):
        """The status line reads text, as a screen reader reads it."""
        try:
            self.phone.wait_label(main, text, timeout)
        except AssertionError as e:
            self.soft.append("status line: %s" % e)

    def close_leftovers(self):
        """After a failed step: message boxes and the phone book closed, as a user would."""
        for _ in range(3):
            boxes = [w for w in self.phone.top_levels() if showing(w) and name(w) in ("Input Error", "Softphone")]
            if not boxes:
                break
            self.phone.input.keys("Return")
            time.sleep(0.3)
        for wid, (x, y, _, _) in windows_of(self.phone.env, self.phone.proc.popen.pid):
            title = run(["xdotool", "getwindowname", wid], self.phone.env, check=False)
            if title.startswith("Phone Book"):
                self.phone.input.click(x + round((3840 + 90) / 15), y + round((120 + 90) / 15))

    def login_dialog(self):
        return self.phone.window("Please Enter Your Pin", timeout=20)

    def tab_to(self, root, predicate, what, key="Tab", limit=12):
        """Presses key until the focus is on what predicate accepts."""
        for _ in range(limit):
            f = self.phone.focus(root)
            if f is not None and predicate(f):
                return f
            self.phone.input.keys(key)
            time.sleep(0.15)
        f = wait_for("the focus on %s" % what, lambda: (lambda g: g if g is not None and predicate(g) else None)(
            self.phone.focus(root)), 2)
        return f

    def message_box(self, title, text, owner, timeout=10.0):
        """Waits for a message box with that title and text, read off the accessibility bus.

        It belongs to the window that raised it (owner: that window's title, or
        "main") and comes up with the keyboard focus, as the X server tells."""
        box = self.phone.window(predicate=lambda w: name(w) == title and role(w) in ("alert", "dialog"),
                                what="the message box %r" % title, timeout=timeout)
        self.phone.wait_label(box, text, 5)
        try:
            box_wid = self.phone.x_window(lambda t, g: titled(t, title))
            owner_wid = self.phone.x_window(
                lambda t, g: (owner == "main" and 290 <= g[2] <= 300 and 430 <= g[3] <= 440) or titled(t, owner))
        except AssertionError:
            self.soft.append("the message box %r or its owner %r not found by title on the X server: %s" % (
                title, owner, [run(["xdotool", "getwindowname", w], self.phone.env, check=False).strip()
                               for w, _ in windows_of(self.phone.env, self.phone.proc.popen.pid)]))
            return box
        transient = run(["xprop", "-id", box_wid, "WM_TRANSIENT_FOR"], self.phone.env, check=False)
        ids = re.findall(r"0x[0-9a-f]+", transient)
        if not ids or int(ids[0], 16) != int(owner_wid):
            self.soft.append("the message box %r is not owned by %r: %s" % (title, owner, transient.strip()))
        wait_for("the keyboard focus on the message box %r" % title, lambda: run(
            ["xdotool", "getwindowfocus"], self.phone.env, check=False).strip() == box_wid, 5)
        return box

    def dismiss(self, title):
        """Enter closes the message box that has the focus."""
        self.phone.input.keys("Return")
        wait_for("the message box %r to close" % title, lambda: not any(
            showing(w) and name(w) == title for w in self.phone.top_levels()), 5)

    def log_in(self, account, password):
        """Fills in the login dialog and presses LOGIN, all with the keyboard."""
        dialog = self.login_dialog()
        self.tab_to(dialog, lambda a: name(a) == "Account/Pin", "the account field")
        self.phone.input.keys("ctrl+a")  # what is saved is typed over
        self.phone.input.type(account)
        self.tab_to(dialog, lambda a: name(a) == "Password", "the password field")
        self.phone.input.keys("ctrl+a")
        self.phone.input.type(password)
        self.tab_to(dialog, lambda a: name(a) == "LOGIN", "LOGIN")
        self.phone.input.keys("space")
        wait_for("the login dialog to close", lambda: not any(
            showing(w) and name(w) == "Please Enter Your Pin" for w in self.phone.top_levels()), 10)


class TestPhoneAtWork(PhoneSession):
    """Log in, dial, send touch tones, hang up, keep a number: one start of the phone."""

    home = "work"

    @step("blank login")
    def test_01_login_refuses_blank_fields(self):
        dialog = self.login_dialog()
        self.tab_to(dialog, lambda a: name(a) == "Account/Pin", "the account field")
        # Nothing typed: LOGIN is refused.
        self.tab_to(dialog, lambda a: name(a) == "LOGIN", "LOGIN")
        self.phone.input.keys("space")
        self.message_box("Softphone", BLANK_LOGIN, "Please Enter Your Pin")
        self.dismiss("Softphone")
        # An account without a password is refused too, and nothing is saved.
        self.tab_to(dialog, lambda a: name(a) == "Account/Pin", "the account field", key="shift+Tab")
        self.phone.input.type(ACCOUNT)
        self.tab_to(dialog, lambda a: name(a) == "LOGIN", "LOGIN")
        self.phone.input.keys("space")
        self.message_box("Softphone", BLANK_LOGIN, "Please Enter Your Pin")
        self.dismiss("Softphone")
        self.assertNotIn("Account/Parameters/Validation", self.phone.settings())
        # Its labels read as the texts they show.
        for text in ("Account/Pin", "Password"):
            self.phone.wait_label(self.login_dialog(), text, 1)

    @step("login")
    def test_02_login_with_the_keyboard_registers(self):
        dialog = self.login_dialog()
        self.tab_to(dialog, lambda a: name(a) == "Password", "the password field", key="shift+Tab")
        self.phone.input.type(PASSWORD)
        self.tab_to(dialog, lambda a: name(a) == "LOGIN", "LOGIN")
        self.phone.input.keys("space")
        main = self.phone.main_window()
        self.expect_status(main, READY, 20)
        saved = self.phone.settings()
        self.assertEqual(saved.get("Account/Parameters/Validation"), ACCOUNT)
        self.assertEqual(saved.get("Save/Parameters/Validation"), "no")
        # The password went to the keyring: no file and no log holds it.
        for path, content in self.phone.all_files_bytes().items():
            self.assertNotIn(PASSWORD.encode(), content, path)

    @step("names", needs=("login",))
    def test_03_accessible_names(self):
        main = self.phone.main_window()
        problems = []
        # The status line reads as the text it shows.
        try:
            self.phone.wait_label(main, READY, 1)
        except AssertionError as e:
            problems.append(str(e))
        # Every picture button has a name; each button of the tooltip table and the
        # banner carry their tip as description.
        buttons = [a for a, _ in walk(main) if role(a) == "push button" and showing(a)]
        self.assertGreaterEqual(len(buttons), 12 + 10, "picture buttons: %s" % [name(b) for b in buttons])
        for b in buttons:
            if not name(b):
                problems.append("a button without a name, described as %r" % description(b))
        described = [description(b) for b in buttons]
        for control, tip in TOOLTIPS + [("Picture4", BANNER_TIP)]:
            if control != "cmbPhoneNo1" and described.count(tip) != 1:
                problems.append("%d buttons described as %r (%s)" % (described.count(tip), tip, control))
        for b in buttons:
            if name(b) == "Call" and description(b) != "Click to Make Call":
                problems.append("Call is described as %r" % description(b))
            if name(b) == "End call" and description(b) != "Click to End Call":
                problems.append("End call is described as %r" % description(b))
        for key in list("1234567890") + ["Star"]:
            if not any(name(b) == key for b in buttons):
                problems.append("no keypad button named %r" % key)
        box = self.phone.number_box(main)
        if box is None or not name(box):
            problems.append("the number box has no name")
        if problems:
            self.fail("\n".join(problems))

    @step("tooltips", needs=("login",))
    def test_04_tooltips_on_the_screen(self):
        main = self.phone.main_window()
        x0, y0 = self.phone.main_origin()
        problems = []
        for control, tip in TOOLTIPS:
            self.phone.hover(control)

            def tip_shown():
                for w in self.phone.top_levels():
                    if w is main or not showing(w):
                        continue
                    if self.phone.find(w, lambda a: role(a) == "label" and showing(a) and name(a) == tip):
                        return True
                return False

            # Centred below its control, as the X server places it.
            left, top, width, height = MAIN_CONTROLS[control]
            below = (x0 + (left + width / 2) / 15, y0 + (top + height) / 15)

            def tip_placed():
                for _, (x, y, w, h) in windows_of(self.phone.env, self.phone.proc.popen.pid):
                    if (x, y) != (x0, y0) and abs(x + w / 2 - below[0]) <= 2 and 0 <= y - below[1] <= 6:
                        return True
                return False
            try:
                wait_for("the tip %r" % tip, tip_shown, 5)
                wait_for("the tip %r centred below its control" % tip, tip_placed, 2)
            except AssertionError as e:
                problems.append("%s: %s" % (control, e))
        self.phone.hover("lblMsg")
        if problems:
            self.fail("\n".join(problems))

    @step("letter", needs=("login",))
    def test_05_letter_refused_and_dropped(self):
        main = self.phone.main_window()
        self.phone.click("cmbPhoneNo1")
        wait_for("the number box to take the focus",
                 lambda: (lambda f: f is not None and role(f) in ("text", "combo box", "entry"))(
                     self.phone.focus(main)), 5)
        sounds = SoundWatch(DESKTOP)
        try:
            self.phone.input.type("12a")
            box = self.message_box("Input Error", INPUT_ERROR, "main")
            self.assertTrue(showing(box))
            self.dismiss("Input Error")
            self.phone.input.type("3")
            wait_for("the number box to hold 123", lambda: self.phone.number_text(main) == "123", 5)
            # Each typed digit sounded its key tone.
            wait_for("three key tones played", lambda: sounds.played() >= 3, 5)
        finally:
            sounds.stop()

    @step("call", needs=("login",))
    def test_06_enter_dials_and_the_peer_answers(self):
        main = self.phone.main_window()
        self.phone.click("Picture16")  # clear: the caret is left in the number box
        wait_for("an empty number box", lambda: self.phone.number_text(main) == "", 5)
        self.expect_status(main, "Ready To Call...", 5)
        # Enter with nine characters does nothing; with ten or more it dials.
        SERVICE.clear()
        self.phone.input.type(PEER[:9])
        self.phone.input.keys("Return")
        self.phone.input.type(PEER[9:])
        wait_for("the number typed", lambda: self.phone.number_text(main) == PEER, 5)
        self.phone.input.keys("Return")
        # The far end (auto-answer) is reached only through the number dialled.
        caller = SERVICE.wait_event("CALL_ESTABLISHED", 15)
        self.assertTrue(caller.startswith("sip:%s@" % ACCOUNT), caller)
        self.expect_status(main, "Connected", 15)
        type(self).connected_at = time.monotonic()

    @step("dtmf", needs=("call",))
    def test_07_touch_tones_typed_and_clicked_reach_the_peer(self):
        main = self.phone.main_window()
        got = []
        for key in ("5", "numbersign"):
            self.phone.input.keys(key)
            got.append(SERVICE.wait_event("CALL_DTMF_START", 10))
        for control in ("Picture20", "Picture35"):
            self.phone.click(control)
            got.append(SERVICE.wait_event("CALL_DTMF_START", 10))
        self.assertEqual(got, ["5", "#", "1", "*"])
        # Clicked keys are also written after the dialled number.
        wait_for("the clicked keys in the number box",
                 lambda: (self.phone.number_text(main) or "").endswith("1*"), 5)

    @step("hang up", needs=("call",))
    def test_08_end_call_writes_the_history(self):
        main = self.phone.main_window()
        number = self.phone.number_text(main)
        self.assertTrue(number.startswith(PEER), number)
        time.sleep(max(0.0, 2.2 - (time.monotonic() - type(self).connected_at)))  # a call of two seconds or more
        self.phone.click("Picture8")
        elapsed = time.monotonic() - type(self).connected_at
        SERVICE.wait_event("CALL_CLOSED", 10)
        self.expect_status(main, "Disconnected", 10)
        content = self.phone.data_file("recentcall.txt")
        m = re.fullmatch(rb"(.*)--Duration: (\d+):(\d+):(\d+)\r\n", content)
        self.assertIsNotNone(m, content)
        self.assertEqual(m.group(1).decode(), number)
        seconds = int(m.group(2)) * 3600 + int(m.group(3)) * 60 + int(m.group(4))
        self.assertTrue(2 <= seconds <= elapsed + 1, "%d s logged for a call of %.1f s" % (seconds, elapsed))

    @step("phone book", needs=("login",))
    def test_09_phone_book_entry_added_and_called(self):
        main = self.phone.main_window()
        self.phone.click("Picture11")
        book = self.phone.window("Phone Book")
        for text in ("Name", "Phone No."):
            self.phone.wait_label(book, text, 2)
        field = lambda label: (lambda a: name(a) == label and role(a) in ("text", "entry", "password text"))
        self.tab_to(book, field("Phone No."), "the number field")
        self.phone.input.type("0044x")
        self.message_box("Input Error", INPUT_ERROR, "Phone Book")
        self.dismiss("Input Error")
        self.tab_to(book, field("Phone No."), "the number field")
        self.phone.input.type(BOOK_NUMBER[4:])
        self.tab_to(book, field("Name"), "the name field")
        self.phone.input.type("Anna")
        self.tab_to(book, lambda a: name(a) == "ADD", "ADD", key="shift+Tab")
        self.phone.input.keys("space")
        wait_for("the entry in PhoneBook.txt", lambda: os.path.exists(os.path.join(self.phone.data, "PhoneBook.txt"))
                 and self.phone.data_file("PhoneBook.txt") == ("Anna--%s\r\n" % BOOK_NUMBER).encode(), 5)
        # Choose it in the list and CALL it into the number box.
        self.tab_to(book, lambda a: role(a) in ("list", "list box", "list item", "table"), "the list", key="shift+Tab")
        self.phone.input.keys("Down")
        self.tab_to(book, lambda a: name(a) == "CALL", "CALL")
        self.phone.input.keys("space")
        wait_for("the phone book to close", lambda: not any(
            showing(w) and name(w) == "Phone Book" for w in self.phone.top_levels()), 5)
        wait_for("the number in the number box", lambda: self.phone.number_text(main) == BOOK_NUMBER, 5)

    @step("shortcuts", needs=("login",))
    def test_10_editing_shortcuts_in_the_number_fields(self):
        main = self.phone.main_window()
        self.phone.click("cmbPhoneNo1")
        keys = self.phone.input.keys
        number = lambda: self.phone.number_text(main)
        keys("ctrl+a", "BackSpace")
        wait_for("select all and Backspace to empty the number box", lambda: number() == "", 5)
        self.phone.input.type("123")
        keys("ctrl+a", "ctrl+c", "End", "ctrl+v")
        wait_for("copy and paste of digits", lambda: number() == "123123", 5)
        keys("ctrl+z")
        wait_for("undo of the paste", lambda: number() == "123", 5)
        keys("ctrl+a", "ctrl+x")
        wait_for("cut to empty the box", lambda: number() == "", 5)
        keys("ctrl+v")
        wait_for("the cut digits pasted back", lambda: number() == "123", 5)
        self.assertFalse(any(showing(w) and name(w) == "Input Error" for w in self.phone.top_levels()))
        # A name on the clipboard: refused once, nothing pasted.
        self.phone.click("Picture11")
        book = self.phone.window("Phone Book")
        self.tab_to(book, lambda a: name(a) == "Name" and role(a) == "text", "the name field")
        self.phone.input.type("Bea")
        keys("ctrl+a", "ctrl+c")
        self.tab_to(book, lambda a: name(a) == "Phone No." and role(a) == "text", "the number field",
                    key="shift+Tab")
        keys("ctrl+v")
        self.message_box("Input Error", INPUT_ERROR, "Phone Book")
        self.dismiss("Input Error")
        field = self.phone.find(book, lambda a: name(a) == "Phone No." and role(a) == "text")
        self.assertEqual(text_of(field), "")
        self.close_leftovers()  # the phone book, by its close mark
        wait_for("the phone book to close", lambda: not any(
            showing(w) and name(w) == "Phone Book" for w in self.phone.top_levels()), 5)
        self.phone.click("cmbPhoneNo1")
        keys("End", "ctrl+v")
        self.message_box("Input Error", INPUT_ERROR, "main")
        self.dismiss("Input Error")
        wait_for("the number box unchanged", lambda: number() == "123", 5)

    @step("close", needs=("login",))
    def test_11_close_button_ends_the_program_and_forgets_the_account(self):
        self.phone.click("Picture40")
        code = self.phone.proc.popen.wait(15)
        self.assertEqual(code, 0)
        saved = self.phone.settings()
        self.assertNotIn("Account/Parameters/Validation", saved)
        self.assertEqual(saved.get("Save/Parameters/Validation"), "no")


class TestWrongPassword(PhoneSession):
    """A wrong password: the registrar refuses and the status line says so."""

    home = "wrong"

    @step("rejected")
    def test_1_rejected(self):
        self.log_in(ACCOUNT, "not-the-password")
        main = self.phone.main_window()
        self.phone.wait_label(main, "Rejected", 30)

    @step("refused", needs=("rejected",))
    def test_2_calls_refused(self):
        self.phone.click("cmbPhoneNo1")
        self.phone.input.type(PEER)
        self.phone.input.keys("Return")
        self.message_box("Softphone", NOT_REGISTERED, "main")
        self.dismiss("Softphone")

    @step("login again", needs=("rejected",))
    def test_3_login_again_from_the_menu(self):
        x0, y0 = self.phone.main_origin()
        before = {wid for wid, _ in windows_of(self.phone.env, self.phone.proc.popen.pid)}
        self.phone.input.move(x0 + FACE_POINT[0], y0 + FACE_POINT[1])
        run(["xdotool", "click", "3"], self.phone.env)
        # The menu is kept off the accessibility tree: seen as a new window on the X
        # server, its first item, "Login As...", chosen by keys.
        wait_for("the menu", lambda: {wid for wid, _ in windows_of(self.phone.env, self.phone.proc.popen.pid)}
                 - before, 5)
        self.phone.input.keys("Down", "Return")
        self.log_in(ACCOUNT, PASSWORD)
        self.phone.wait_label(self.phone.main_window(), READY, 20)


def main():
    global PHONE, LAB
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--phone", required=True)
    parser.add_argument("--lab", required=True)
    args, rest = parser.parse_known_args()
    PHONE = os.path.abspath(args.phone)
    LAB = os.path.abspath(args.lab)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
