"""The end-to-end fixture's desktop: an X server, a window manager, a D-Bus session
with the accessibility bus, a Secret Service and a sound server, all in a
temporary folder; and the calling service of the lab beside it.

Every program it starts runs in a process group of its own, is stopped by that
group's id and goes when the test process goes, however that ends."""

import ctypes
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time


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
        # The group is signalled only while its leader is not yet reaped: until then
        # the id is surely ours. baresip-like programs stop on the second SIGTERM.
        for sig, wait in ((signal.SIGTERM, grace / 2), (signal.SIGTERM, grace / 2), (signal.SIGKILL, 5)):
            if self.popen.returncode is not None:
                break
            try:
                os.killpg(self.popen.pid, sig)
            except ProcessLookupError:
                pass
            try:
                self.popen.wait(wait)
            except subprocess.TimeoutExpired:
                pass
        if not self._logfile.closed:
            self._logfile.close()
        for pipe in (self.popen.stdin, self.popen.stdout):
            if pipe is not None and self.popen.returncode is not None:
                try:
                    pipe.close()
                except (OSError, ValueError):
                    pass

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
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)  # a desktop's own bus, when run from one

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

    def __init__(self, desktop, lab, peer, max_expires=3600):
        """lab: the e2e-lab program; peer: the far end's user name; max_expires:
        the longest registration the registrar grants, in seconds."""
        self.proc = desktop.start("lab", [lab, peer, str(max_expires)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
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

    def command(self, name, params=""):
        """A command for baresip's control channel, e.g. dial with an address."""
        self.proc.popen.stdin.write(("command %s %s\n" % (name, params)).encode())
        self.proc.popen.stdin.flush()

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


def speaker_tone(desktop, freq, seconds=1.0):
    """What comes out of the phone's speaker (the sound server's null sink) now:
    its level (RMS of 16-bit samples) and the share of its energy at `freq`
    (Goertzel over 20 ms frames; 0.5: half of it is that tone). The first second
    recorded is dropped: a null sink renders ahead, and what it rendered before
    the recorder came reaches the monitor first."""
    rate, frame = 8000, 160
    proc = subprocess.Popen(["parec", "-d", "softphone_sink.monitor", "--raw", "--format=s16le",
                             "--rate=%d" % rate, "--channels=1", "--latency-msec=20"],
                            env=desktop.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    time.sleep(1.0 + seconds)
    proc.terminate()
    data = proc.communicate(timeout=5)[0]
    samples = memoryview(data[:len(data) // 2 * 2]).cast("h")[-int(rate * seconds):]
    coeff = 2.0 * math.cos(2.0 * math.pi * freq / rate)
    energy = tone = 0.0
    for at in range(0, len(samples) - frame + 1, frame):
        s1 = s2 = 0.0
        for x in samples[at:at + frame]:
            energy += x * x
            s1, s2 = x + coeff * s1 - s2, s1
        tone += 2.0 * (s1 * s1 + s2 * s2 - coeff * s1 * s2) / frame
    level = math.sqrt(energy / len(samples)) if len(samples) else 0.0
    return level, (tone / energy if energy else 0.0)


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

