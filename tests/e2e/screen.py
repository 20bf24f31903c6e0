"""The phone on the screen: real input through the X server, windows as the X
server has them, and the accessibility tree as a screen reader reads it."""

import configparser
import os
import re
import time
import warnings

from desktop import run, wait_for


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


def center(name):
    left, top, width, height = MAIN_CONTROLS[name]
    return round((left + width / 2) / 15), round((top + height / 2) / 15)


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
        # xdotool's --sync waits for the pointer to move, which it never does when it
        # already stands there (a control clicked in an earlier program start).
        where = run(["xdotool", "getmouselocation", "--shell"], self.env)
        if f"X={x}\n" in where and f"Y={y}\n" in where:
            return
        run(["xdotool", "mousemove", "--sync", str(x), str(y)], self.env)

    def click(self, x, y):
        self.move(x, y)
        run(["xdotool", "click", "1"], self.env)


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

    def __init__(self, desktop, service, program, name):
        """program: the built phone; name: the folder of its home in the desktop's."""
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
        self.proc = desktop.start("phone-" + name, [program, "--server", service.server, "--stun", ""], env=self.env)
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

