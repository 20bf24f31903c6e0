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
accessibility tree (pyatspi), the files on disk and the wire (baresip's events);
where windows stand, which has the keyboard focus and who owns a message box
come from the X server, and the sounds played from the PulseAudio server.

Run them with ctest (label e2e):

    cmake --build build --target softphone e2e-lab
    cd build && ctest -L e2e --output-on-failure

or by hand:

    /usr/bin/python3 tests/e2e/test_phone.py --phone build/app/softphone \\
        --lab build/tests/e2e/e2e-lab [-v] [TestClass.test_name ...]

Needs the Debian packages of the Makefile's TEST_PACKAGES (xvfb, openbox,
xdotool, x11-utils, python3-pyatspi, at-spi2-core, dbus, gnome-keyring,
pulseaudio, kamailio, baresip-core). E2E_KEEP=1 keeps the temporary folder
with every log; SOFTPHONE_LAB_KEEP=1 keeps kamailio's and baresip's.

desktop.py holds the fixture (servers and the calling service), screen.py the
reading and driving of the phone; this file the paths a person takes.
"""

import argparse
import functools
import os
import re
import signal
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing left in the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop, Service, SoundWatch, run, speaker_tone, wait_for  # noqa: E402
from screen import (MAIN_CONTROLS, Phone, description, dump, name, role, showing, text_of,  # noqa: E402
                    titled, walk, window_geometry, windows_of)

PHONE = None  # path of the built program, from the command line
LAB = None  # path of the e2e-lab helper

ACCOUNT = "1001"
PASSWORD = 's3cr"et<&>'  # the lab's phone password: characters that need escaping
PEER = "55501002000"  # the far end's user: eleven digits, so Enter dials it
PEER_TONE_HZ = 700  # what the lab's far end says in a call (lab/SipLab.cpp)
# The registrar grants 20 s registrations, as some services do: the phone renews
# its registration every few seconds all through the steps.
MAX_EXPIRES = 20
LONG_CALL_S = 45
BOOK_NUMBER = "0044201234567"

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
        SERVICE = Service(DESKTOP, LAB, PEER, MAX_EXPIRES)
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
        cls.phone = Phone(DESKTOP, SERVICE, PHONE, cls.home)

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
        """After a failed step: message boxes and dialogs closed, as a user would."""
        for _ in range(3):
            boxes = [w for w in self.phone.top_levels() if showing(w) and name(w) in ("Input Error", "Softphone")]
            if not boxes:
                break
            self.phone.input.keys("Return")
            time.sleep(0.3)
        for wid, (x, y, _, _) in windows_of(self.phone.env, self.phone.proc.popen.pid):
            title = run(["xdotool", "getwindowname", wid], self.phone.env, check=False)
            if titled(title.rstrip("\n"), "Phone Book"):  # its close mark
                self.phone.input.click(x + round((3840 + 90) / 15), y + round((120 + 90) / 15))
            elif titled(title.rstrip("\n"), "Recent Calls"):  # its CLOSE button
                self.phone.input.click(x + round((960 + 607) / 15), y + round((2400 + 187) / 15))

    def login_dialog(self):
        return self.phone.window("Please Enter Your Pin", timeout=20)

    def tab_to(self, root, predicate, what, key="Tab", limit=12):
        """Presses key until the focus is on what predicate accepts; after each
        press, waits for the focus to move on."""
        def where():
            f = self.phone.focus(root)
            return None if f is None else (role(f), name(f), getattr(f, "path", None))
        wait_for("the keyboard focus in the window, before %s" % what, lambda: self.phone.focus(root), 5)
        for _ in range(limit):
            f = self.phone.focus(root)
            if f is not None and predicate(f):
                return f
            before = where()
            self.phone.input.keys(key)
            try:
                wait_for("the focus to leave %s" % (before,), lambda: where() != before, 2, 0.05)
            except AssertionError:
                pass  # nowhere else to go; the count ends it
        raise AssertionError("the focus did not reach %s; it is on %s" % (what, where()))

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
        # "Save " is unticked: the password stays in memory; no file and no log holds it.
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
        # The banner's own tip shows by the pointer.
        self.phone.hover("Picture4")
        try:
            wait_for("the banner's tip", lambda: any(
                self.phone.find(w, lambda a: role(a) in ("label", "tool tip") and showing(a) and name(a) == BANNER_TIP)
                for w in self.phone.top_levels() if w is not main and showing(w)), 5)
        except AssertionError as e:
            problems.append("Picture4: %s" % e)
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
        sounds = SoundWatch(DESKTOP)
        try:
            self.phone.input.keys("Return")
            # The far end (auto-answer) is reached only through the number dialled.
            caller = SERVICE.wait_event("CALL_ESTABLISHED", 15)
            self.assertTrue(caller.startswith("sip:%s@" % ACCOUNT), caller)
            type(self).connected_at = time.monotonic()
            # Dialling sounded each key of the number before the call went out.
            self.assertGreaterEqual(sounds.played(), len(PEER))
        finally:
            sounds.stop()
        self.expect_status(main, "Connected", 15)
        # And the far end is heard: its voice (the lab's 700 Hz tone) is what
        # comes out of the phone's speaker.
        level, share = speaker_tone(DESKTOP, PEER_TONE_HZ)
        self.assertTrue(level > 300 and share > 0.6,
                        "the speaker gives out level %.0f, %.0f %% of it the far end's tone" % (level, share * 100))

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

    @step("recent calls", needs=("hang up",))
    def test_09_recent_call_taken_back_by_a_double_click(self):
        main = self.phone.main_window()
        line = self.phone.data_file("recentcall.txt").decode().rstrip("\r\n")
        self.phone.click("Picture3")
        recent = self.phone.window("Recent Calls")
        rows = [name(a) for a, _ in walk(recent) if role(a) == "list item"]
        self.assertEqual(rows, [line])
        # The dialog has no owner: the window manager places it; the X server says where.
        wid = self.phone.x_window(lambda t, g: titled(t, "Recent Calls"))
        x, y, _, _ = window_geometry(self.phone.env, wid)
        self.phone.input.move(x + round((300 + 2655 / 2) / 15), y + round(480 / 15) + 10)  # the first row
        run(["xdotool", "click", "--repeat", "2", "--delay", "80", "1"], self.phone.env)
        wait_for("the recent calls to close", lambda: not any(
            showing(w) and name(w) == "Recent Calls" for w in self.phone.top_levels()), 5)
        wait_for("the number taken back", lambda: self.phone.number_text(main) == line.split("--")[0], 5)

    @step("phone book", needs=("login",))
    def test_10_phone_book_entry_added_and_called(self):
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
    def test_11_editing_shortcuts_in_the_number_fields(self):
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

    @step("tuning", needs=("login",))
    def test_11a_tuning_wizard_keeps_the_chosen_devices(self):
        self.assertNotIn("Audio/Playback", self.phone.settings())
        self.phone.click("Picture13")
        wizard = self.phone.window("Tuning Wizard")
        # The speaker box has the focus (a combo box is named by its current text).
        self.tab_to(wizard, lambda a: role(a) == "combo box", "the speaker box")
        self.phone.input.keys("Return")
        wait_for("the wizard to close", lambda: not any(
            showing(w) and name(w) == "Tuning Wizard" for w in self.phone.top_levels()), 5)
        # The engine's devices, kept for the next start beside everything else.
        saved = self.phone.settings()
        for key in ("Audio/Playback", "Audio/Capture", "Audio/Ring"):
            self.assertTrue(saved.get(key), "%s in %s" % (key, saved))
        self.assertEqual(saved.get("Account/Parameters/Validation"), ACCOUNT)

    @step("incoming", needs=("login",))
    def test_12_incoming_call_rings_is_answered_and_ended(self):
        main = self.phone.main_window()
        number = self.phone.number_text(main)
        sounds = SoundWatch(DESKTOP)
        try:
            SERVICE.clear()
            SERVICE.command("dial", "sip:%s@%s" % (ACCOUNT, SERVICE.server))
            self.phone.wait_label(main, "Incoming", 15)
            wait_for("the ring", lambda: sounds.played() >= 1, 5)
        finally:
            sounds.stop()
        self.phone.click("Picture6")  # answers
        SERVICE.wait_event("CALL_ESTABLISHED", 10)
        self.expect_status(main, "Connected", 10)
        self.phone.click("Picture8")
        SERVICE.wait_event("CALL_CLOSED", 10)
        self.expect_status(main, "Disconnected", 10)
        # Ending it wrote the number box, not the caller, into the history, newest first.
        lines = self.phone.data_file("recentcall.txt").split(b"\r\n")
        self.assertEqual(len(lines), 3, lines)  # two calls and the end of the last line
        self.assertRegex(lines[0].decode(), r"^%s--Duration: 0:0:\d+$" % re.escape(number))

    @step("incoming cleared", needs=("login",))
    def test_12a_clear_while_ringing_then_call_answers(self):
        main = self.phone.main_window()
        SERVICE.clear()
        SERVICE.command("dial", "sip:%s@%s" % (ACCOUNT, SERVICE.server))
        self.phone.wait_label(main, "Incoming", 15)
        # Tidying the number box while it rings leaves the call as it is ...
        self.phone.click("Picture16")
        wait_for("the number box to empty", lambda: self.phone.number_text(main) == "", 5)
        time.sleep(0.5)
        self.phone.wait_label(main, "Incoming", 1)
        # ... and the green button answers it: it dials nothing.
        self.phone.click("Picture6")
        SERVICE.wait_event("CALL_ESTABLISHED", 10)
        self.expect_status(main, "Connected", 10)
        self.phone.click("Picture8")
        SERVICE.wait_event("CALL_CLOSED", 10)
        self.expect_status(main, "Disconnected", 10)

    @step("long call", needs=("login",))
    def test_12b_long_call_stays_connected_through_renewals(self):
        main = self.phone.main_window()
        SERVICE.clear()
        self.phone.click("cmbPhoneNo1")
        self.phone.input.type(PEER)
        self.phone.input.keys("Return")
        SERVICE.wait_event("CALL_ESTABLISHED", 15)
        self.phone.wait_label(main, "Connected", 15)
        # Registrations of 20 s are renewed twice or more meanwhile; the status line
        # reads "Connected" at every look.
        registers = self.registrations()
        end = time.monotonic() + LONG_CALL_S
        while time.monotonic() < end:
            labels = self.phone.labels(main)
            self.assertIn("Connected", labels, "during the call, at %.0f s before its end" % (end - time.monotonic()))
            time.sleep(1)
        self.assertGreaterEqual(self.registrations() - registers, 2, "renewals during the call")
        self.phone.click("Picture8")
        SERVICE.wait_event("CALL_CLOSED", 10)
        self.expect_status(main, "Disconnected", 10)

    def registrations(self):
        """How many REGISTERs of the phone's account the registrar has seen."""
        with open(os.path.join(SERVICE.folder, "kamailio.log"), errors="replace") as log:
            return sum(1 for line in log if ("REGISTER %s for " % ACCOUNT) in line)

    @step("no credit", needs=("login",))
    def test_12c_a_call_refused_for_want_of_credit_says_why(self):
        main = self.phone.main_window()
        self.phone.click("cmbPhoneNo1")
        self.phone.input.keys("ctrl+a", "BackSpace")
        self.phone.input.type("40255501002")  # the lab's registrar answers 402 for these
        self.phone.input.keys("Return")
        status = self.phone.wait_label(main, "Disconnected", 15)
        # The status line's word stays; what a screen reader reads of it says why.
        wait_for("the reason on the status line", lambda: "No credit left" in description(status), 5)

    @step("close", needs=("login",))
    def test_13_close_button_ends_the_program_and_forgets_the_account(self):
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


class TestLeaveAtLogin(PhoneSession):
    """EXIT in the login dialog ends the program before anything is saved or registered."""

    home = "leave"

    @step("exit")
    def test_exit_ends_the_program(self):
        dialog = self.login_dialog()
        self.tab_to(dialog, lambda a: name(a) == "Account/Pin", "the account field")
        self.phone.input.type(ACCOUNT)
        self.tab_to(dialog, lambda a: name(a) == "EXIT", "EXIT")
        self.phone.input.keys("space")
        self.assertEqual(self.phone.proc.popen.wait(15), 0)
        saved = self.phone.settings()
        self.assertNotIn("Account/Parameters/Validation", saved)
        self.assertNotIn("Save/Parameters/Validation", saved)


class TestSignalAtLogin(PhoneSession):
    """A signal while the login dialog is up (a logout at the login prompt) ends
    the program at once, with nothing saved or registered."""

    home = "signal-at-login"

    @step("signal")
    def test_sigterm_at_the_login_prompt(self):
        self.login_dialog()
        os.kill(self.phone.proc.popen.pid, signal.SIGTERM)
        self.assertEqual(self.phone.proc.popen.wait(10), 0)
        self.assertNotIn("Account/Parameters/Validation", self.phone.settings())


class TestTerminatedDuringACall(PhoneSession):
    """A kill during a call leaves as the close button does: the far end gets its
    BYE, the unsaved account is forgotten, the program ends by itself."""

    home = "terminated"

    @step("call")
    def test_1_call(self):
        self.log_in(ACCOUNT, PASSWORD)
        main = self.phone.main_window()
        self.phone.wait_label(main, READY, 20)
        SERVICE.clear()
        self.phone.click("cmbPhoneNo1")
        self.phone.input.type(PEER)
        self.phone.input.keys("Return")
        SERVICE.wait_event("CALL_ESTABLISHED", 15)
        self.expect_status(main, "Connected", 15)

    @step("terminated", needs=("call",))
    def test_2_sigterm_ends_the_call_at_the_far_end(self):
        os.kill(self.phone.proc.popen.pid, signal.SIGTERM)
        reason = SERVICE.wait_event("CALL_CLOSED", 10)
        self.assertIn("peer", reason.lower())  # closed by the phone's BYE, not by a timeout
        self.assertEqual(self.phone.proc.popen.wait(15), 0)
        saved = self.phone.settings()
        self.assertNotIn("Account/Parameters/Validation", saved)
        self.assertEqual(saved.get("Save/Parameters/Validation"), "no")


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
