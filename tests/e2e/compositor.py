"""Wayland compositors for the end-to-end tests: sway with two outputs and a
panel, nested in a private Xvfb whose keyboard and pointer reach it; weston
on its headless backend, which offers no layer shell; and the two big
desktops' own, gnome-shell and KWin, headless with two virtual monitors and
private buses.

Compositors and their clients run as an unprivileged user (nobody, when the
tests run as root: sway will not run as root), with a runtime folder of
their own. Every process started here is ended by its PID, and with it
whatever it started.
"""

import ctypes
import glob
import json
import os
import pwd
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import dbusclient
from harness import Capture, Display, _wait_until, end_processes, limit, run_mark


def _user_prefix():
    """The command prefix that runs a program as the test user."""
    if os.getuid() != 0:
        return []
    account = pwd.getpwnam("nobody")
    return ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}",
            "--clear-groups"]


def _give_to_user(path):
    if os.getuid() == 0:
        account = pwd.getpwnam("nobody")
        os.chown(path, account.pw_uid, account.pw_gid)


def _process_table():
    """{pid: (parent, process group)} of every live process; zombies have
    ended and are left out."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                # The name in parentheses may hold spaces: split after it.
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] != "Z":
            table[int(entry)] = (int(fields[1]), int(fields[2]))
    return table


def process_tree(pids):
    """The live processes among pids, their descendants, and the members of
    the process groups they lead: a desktop's helpers are started by the
    compositor or by its bus, and some leave their parent behind."""
    table = _process_table()
    found = {pid for pid in pids if pid in table}
    found |= {pid for pid, (_, group) in table.items() if group in pids}
    todo = list(found)
    while todo:
        parent = todo.pop()
        for pid, (ppid, _) in table.items():
            if ppid == parent and pid not in found:
                found.add(pid)
                todo.append(pid)
    return found


def end_process_trees(procs):
    """Ends procs and every process of their trees (process_tree), each by
    its PID: asked first, killed five seconds later if still running."""
    left = process_tree({proc.pid for proc in procs})
    end_processes(procs)
    left = process_tree(left)
    for pid in left:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    if not _wait_until(lambda: not process_tree(left), 5):
        for pid in process_tree(left):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def read_ppm(data):
    """A Capture of a binary PPM (P6, 8 bits a channel), as grim writes it."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise RuntimeError(f"not an 8-bit PPM: {fields}")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise RuntimeError(f"PPM of {width}x{height} holds {len(pixels)} bytes")
    return Capture(width, height, pixels)


class _ClientMessage(ctypes.Structure):
    """XClientMessageEvent, padded to the size of an XEvent."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                ("pad", ctypes.c_long * 12)]


def _xlib():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


class Session:
    """What every compositor here shares: a folder the test user owns, the
    session's environment, and the processes started in it."""

    def __init__(self):
        self._procs = []
        self.tmp = tempfile.mkdtemp(prefix="zzvelmora-wl-")
        os.chmod(self.tmp, 0o755)
        self.runtime_dir = os.path.join(self.tmp, "runtime")
        self.home = os.path.join(self.tmp, "home")
        for folder in (self.runtime_dir, self.home):
            os.mkdir(folder, 0o700)
            _give_to_user(folder)
        self.wayland_display = None

    def env(self, **extra):
        """The session's environment, as a client started from it has it."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "XDG_RUNTIME_DIR": self.runtime_dir, "LANG": "C.UTF-8", **run_mark()}
        if self.wayland_display:
            env["WAYLAND_DISPLAY"] = self.wayland_display
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def spawn(self, args, env=None, **kwargs):
        """Starts args as the test user; its PID is the program's own."""
        proc = subprocess.Popen(_user_prefix() + list(args), env=env or self.env(),
                                **kwargs)
        self._procs.append(proc)
        return proc

    def run(self, args, check=False, timeout=30, env=None):
        result = subprocess.run(_user_prefix() + list(args), env=env or self.env(),
                                capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout

    def _wait_socket(self, proc, pattern, what):
        found = _wait_until(lambda: glob.glob(os.path.join(self.runtime_dir, pattern))
                            or proc.poll() is not None, 30)
        if proc.poll() is not None or not found:
            raise RuntimeError(f"{what} did not start")
        return found[0]

    def close(self):
        end_processes(self._procs)
        self._procs = []
        shutil.rmtree(self.tmp, ignore_errors=True)


class Sway(Session):
    """sway on its X11 backend in a private Xvfb: outputs X11-1, X11-2, ...
    of the sizes given, side by side, on a solid background, with a panel
    at the top of each. Each output is a window on the Xvfb, placed where it
    is in the layout, so the Xvfb's pointer and keyboard (xdotool) reach
    whatever sway gives them to."""

    BACKGROUND = (0x20, 0x40, 0x60)
    PANEL = (0x60, 0x20, 0x40)
    # Atoms wlroots' X11 backend only looks up: without them an output's
    # window ignores being closed.
    ATOMS = ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING")

    def __init__(self, outputs=((800, 600), (640, 480)), config=""):
        super().__init__()
        self.sizes = [tuple(size) for size in outputs]
        self._xwayland = None
        try:
            width = sum(w for w, _ in self.sizes) + 1024
            height = max(h for _, h in self.sizes) + 256
            self.x = Display(((width, height),), window_manager=False)
            self._intern_atoms()
            self._start(config)
        except Exception:
            self.close()
            raise

    def _intern_atoms(self):
        x11 = _xlib()
        connection = x11.XOpenDisplay(self.x.name.encode())
        if not connection:
            raise RuntimeError(f"cannot open {self.x.name}")
        for atom in self.ATOMS:
            x11.XInternAtom(connection, atom.encode(), 0)
        x11.XCloseDisplay(connection)

    def _start(self, config):
        lines = ["output * bg #%02x%02x%02x solid_color" % self.BACKGROUND]
        x = 0
        for i, (w, h) in enumerate(self.sizes):
            lines.append(f"output X11-{i + 1} mode {w}x{h} position {x} 0")
            x += w
        lines += ["bar {", "  position top", "  colors {",
                  "    background #%02x%02x%02x" % self.PANEL, "  }", "}",
                  "default_border none", config]
        path = os.path.join(self.tmp, "sway.config")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        env = self.env(DISPLAY=self.x.name, WLR_BACKENDS="x11",
                       WLR_X11_OUTPUTS=str(len(self.sizes)), WLR_RENDERER="pixman",
                       WLR_LIBINPUT_NO_DEVICES="1")
        self.log = open(os.path.join(self.tmp, "sway.log"), "wb")
        self.compositor = self.spawn(["sway", "-c", path], env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.swaysock = self._wait_socket(self.compositor, "sway-ipc.*.sock", "sway")
        socket = self._wait_socket(self.compositor, "wayland-[0-9]", "sway")
        self.wayland_display = os.path.basename(socket)
        if not _wait_until(lambda: sorted(self.outputs()) == self._expected_names(), 30):
            raise RuntimeError(f"sway has outputs {self.outputs()}")
        self.place_output_windows()

    def _expected_names(self):
        return [f"X11-{i + 1}" for i in range(len(self.sizes))]

    def env(self, **extra):
        if getattr(self, "swaysock", None):
            extra.setdefault("SWAYSOCK", self.swaysock)
        return super().env(**extra)

    def session_env(self, **extra):
        """The environment sway hands a client it starts (swaymsg exec), as
        an idle daemon started from the session would pass it on."""
        extra.setdefault("XDG_SESSION_TYPE", "wayland")
        extra.setdefault("DISPLAY", self.xwayland_display())
        return self.env(**extra)

    def swaymsg(self, *args, check=True):
        out = self.run(["swaymsg", "--raw"] + list(args), check=check)
        return json.loads(out) if out.strip() else None

    def outputs(self):
        """{name: (x, y, width, height)} of the active outputs, in layout
        coordinates (logical pixels)."""
        try:
            found = self.swaymsg("-t", "get_outputs")
        except (RuntimeError, ValueError):
            return {}
        return {o["name"]: (o["rect"]["x"], o["rect"]["y"], o["rect"]["width"],
                            o["rect"]["height"])
                for o in found if o.get("active")}

    def xwayland_display(self):
        """The XWayland display sway made for its X11 clients, such as ':1'."""
        if not self._xwayland:
            path = os.path.join(self.runtime_dir, "display")
            self.swaymsg("exec", f"printenv DISPLAY > {path}.part && mv {path}.part {path}")
            if not _wait_until(lambda: os.path.exists(path), 10):
                raise RuntimeError("sway names no X11 display")
            with open(path) as f:
                self._xwayland = f.read().strip()
        return self._xwayland

    def output_windows(self):
        """{output name: X11 window id} of the backend's windows on the Xvfb."""
        out = self.x.run(["xwininfo", "-root", "-children"])
        return {name: int(window, 16) for window, name in
                re.findall(r'^\s+(0x[0-9a-f]+) "wlroots - (\S+)"', out, re.M)}

    def place_output_windows(self):
        """Moves each output's window on the Xvfb to the output's place in
        the layout, so that a point of the layout is the same point of the
        Xvfb."""
        outputs = self.outputs()
        for name, window in self.output_windows().items():
            if name in outputs:
                x, y, _, _ = outputs[name]
                self.x.run(["xdotool", "windowmove", str(window), str(x), str(y)], check=True)

    def capture(self, output):
        """A Capture of one output, as the compositor shows it."""
        return read_ppm(self.run(["grim", "-t", "ppm", "-o", output, "-"], check=True))

    def uncovered(self, output):
        """How many pixels of the output show the background or the panel."""
        capture = self.capture(output)
        return capture.count(self.BACKGROUND) + capture.count(self.PANEL)

    def add_output(self):
        self.swaymsg("create_output")

    def remove_output(self, name):
        """Asks the output's window on the Xvfb to close, as a window
        manager would: the backend then removes the output, as a monitor
        unplugged."""
        window = self.output_windows()[name]
        x11 = _xlib()
        connection = x11.XOpenDisplay(self.x.name.encode())
        if not connection:
            raise RuntimeError(f"cannot open {self.x.name}")
        try:
            event = _ClientMessage(type=33, window=window, format=32,
                                   message_type=x11.XInternAtom(connection, b"WM_PROTOCOLS", 0))
            event.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
            x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
            x11.XSync(connection, 0)
        finally:
            x11.XCloseDisplay(connection)

    def close(self):
        super().close()
        if getattr(self, "log", None):
            self.log.close()
        if getattr(self, "x", None):
            self.x.close()


class Weston(Session):
    """weston on its headless backend: one output of the size given, no
    input devices, and no layer shell."""

    def __init__(self, size=(800, 600)):
        super().__init__()
        try:
            self.log = open(os.path.join(self.tmp, "weston.log"), "wb")
            self.compositor = self.spawn(
                ["weston", "--backend=headless-backend.so", "--socket=wayland-1",
                 f"--width={size[0]}", f"--height={size[1]}", "--idle-time=0"],
                stdout=self.log, stderr=subprocess.STDOUT)
            self.wayland_display = os.path.basename(
                self._wait_socket(self.compositor, "wayland-1", "weston"))
        except Exception:
            self.close()
            raise

    def close(self):
        super().close()
        if getattr(self, "log", None):
            self.log.close()


# --- the big desktops: gnome-shell and KWin -----------------------------------

def _bgra_to_capture(width, height, stride, data):
    """A Capture of raw 32-bit pixels held as B, G, R, A bytes, rows stride
    bytes apart."""
    if stride != width * 4:
        data = b"".join(data[row * stride:row * stride + width * 4] for row in range(height))
    if len(data) != width * height * 4:
        raise RuntimeError(f"{len(data)} bytes for a {width}x{height} picture")
    rgb = bytearray(width * height * 3)
    rgb[0::3] = data[2::4]
    rgb[1::3] = data[1::4]
    rgb[2::3] = data[0::4]
    return Capture(width, height, bytes(rgb))


class DesktopSession(Session):
    """A headless desktop compositor with private buses: a session bus, and
    where the desktop wants one a system bus, each a bus daemon of the
    test's own with the session configuration. The test's process may join
    them too (it runs as root where the session's user is nobody)."""

    def __init__(self):
        super().__init__()
        self.bus_address = None
        self.system_bus_address = None
        self._bus = None
        self.logs = []

    def _bus_config(self):
        path = os.path.join(self.tmp, "bus.conf")
        with open(path, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration'
                    ' 1.0//EN"\n "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig>\n  <include>/usr/share/dbus-1/session.conf</include>\n"
                    f'  <policy context="default"><allow user="{os.getuid()}"/></policy>\n'
                    "</busconfig>\n")
        return path

    def start_bus(self, name):
        """A bus daemon listening in the session's folder; its address."""
        socket_path = os.path.join(self.runtime_dir, name)
        read_fd, write_fd = os.pipe()
        self.spawn(["dbus-daemon", "--nofork", f"--config-file={self._bus_config()}",
                    f"--address=unix:path={socket_path}", f"--print-address={write_fd}"],
                   pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   start_new_session=True)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            address = pipe.readline().strip()
        if not address:
            raise RuntimeError("the bus daemon did not start")
        return address

    def env(self, **extra):
        if self.bus_address:
            extra.setdefault("DBUS_SESSION_BUS_ADDRESS", self.bus_address)
        if self.system_bus_address:
            extra.setdefault("DBUS_SYSTEM_BUS_ADDRESS", self.system_bus_address)
        return super().env(**extra)

    def session_env(self, **extra):
        """The environment the desktop hands a program started in it."""
        extra.setdefault("XDG_SESSION_TYPE", "wayland")
        return self.env(**extra)

    # --- what a failing test keeps (harness.EvidenceTestCase) --------------

    def log_file(self, name):
        """A new file for a program's stderr, kept by a test that fails
        from now on; returns it open for writing."""
        path = os.path.join(self.tmp, f"{name}-{len(self.logs) + 1}.stderr")
        self.logs.append((name, path, time.monotonic()))
        return open(path, "wb")

    def screenshot(self, path):
        """Saves what every output shows as a PNG file, one beside the
        other; OSError if the compositor takes none."""
        try:
            captures = list(self.captures().values())
        except (dbusclient.DBusError, RuntimeError) as e:
            raise OSError(f"no screenshot: {e}") from e
        width = sum(c.width for c in captures)
        height = max(c.height for c in captures)
        rows = []
        for y in range(height):
            row = b""
            for c in captures:
                row += c.data[y * c.width * 3:(y + 1) * c.width * 3] if y < c.height \
                    else bytes(c.width * 3)
            rows.append(row)
        subprocess.run(["convert", "ppm:-", path], capture_output=True, timeout=60, check=True,
                       input=b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows))

    def uncovered(self):
        """{output: how many of its pixels show the desktop rather than what
        covers it}."""
        return {name: self.uncovered_pixels(name, capture)
                for name, capture in self.captures().items()}

    def uncovered_pixels(self, output, capture):
        return capture.count(self.BACKGROUND)

    def bus(self):
        """The test's own connection to the session bus, kept open."""
        if self._bus is None:
            self._bus = dbusclient.Connection(self.bus_address)
        return self._bus

    def log_tail(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read()[-3000:].decode(errors="replace")

    def wait_bus_name(self, name, proc, what, timeout=60):
        if not _wait_until(lambda: proc.poll() is not None or self.bus().name_has_owner(name),
                           timeout, 0.2) or proc.poll() is not None:
            raise RuntimeError(f"{what} did not start; it wrote:\n{self.log_tail()}")

    def start_compositor(self, args, name, **env):
        self.name = name
        self.log = self.log_file(name)
        self.compositor = self.spawn(args, env=self.env(**env), stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        socket = self._wait_socket(self.compositor, self.wayland_name, name)
        self.wayland_display = os.path.basename(socket)

    def close(self):
        if self._bus is not None:
            self._bus.close()
            self._bus = None
        end_process_trees(self._procs)
        self._procs = []
        if getattr(self, "log", None):
            self.log.close()
        super().close()


def _read_all(fd, into):
    with os.fdopen(fd, "rb") as pipe:
        into.append(pipe.read())


class KWin(DesktopSession):
    """kwin_wayland on its virtual backend: outputs Virtual-0, Virtual-1, ...
    of one size, side by side, on a solid wallpaper, with no input devices
    (fake input stands in, FakeInput) and screenshots through its D-Bus
    interface."""

    wayland_name = "wayland-kwin"
    BACKGROUND = (0x20, 0x40, 0x60)

    def __init__(self, outputs=2, size=(1280, 720)):
        super().__init__()
        try:
            # The installed program carries a file capability, which a
            # sandbox without it refuses to run; a plain copy runs. KWin's
            # platform plugin loads only into a program of its own name.
            folder = os.path.join(self.tmp, "bin")
            os.mkdir(folder)
            program = os.path.join(folder, "kwin_wayland")
            shutil.copyfile(shutil.which("kwin_wayland"), program)
            os.chmod(program, 0o755)
            self.bus_address = self.start_bus("bus")
            self.start_compositor(
                [program, "--virtual", "--socket", self.wayland_name,
                 "--width", str(size[0]), "--height", str(size[1]),
                 "--output-count", str(outputs),
                 "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"],
                "kwin", KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1",
                KWIN_WAYLAND_NO_PERMISSION_CHECKS="1")
            self.wait_bus_name("org.kde.KWin", self.compositor, "KWin")
            if not _wait_until(lambda: len(self.outputs()) == outputs, limit(30), 0.2):
                raise RuntimeError(f"KWin has outputs {self.outputs()}")
            # A wallpaper of one colour (on the layer shell's bottom layer)
            # makes every uncovered pixel countable: KWin's own empty black
            # is a colour the waves have too.
            self.spawn(["swaybg", "-c", "#%02x%02x%02x" % self.BACKGROUND],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not _wait_until(self._wallpaper_shown, limit(30), 0.2):
                raise RuntimeError("KWin shows no wallpaper")
        except Exception:
            self.close()
            raise

    def _wallpaper_shown(self):
        try:
            captures = self.captures().values()
        except dbusclient.DBusError:
            # The screenshot interface comes with KWin's effects, a moment
            # after KWin is on the bus.
            return False
        return all(c.count(self.BACKGROUND) == c.width * c.height for c in captures)

    def outputs(self):
        """{name: (x, y, width, height)} of the enabled outputs."""
        text = self.bus().call("org.kde.KWin", "/KWin", "org.kde.KWin", "supportInformation")
        return {name: (int(x), int(y), int(w), int(h)) for name, x, y, w, h in re.findall(
            r"^Name: (\S+)\nEnabled: 1\nGeometry: (-?\d+),(-?\d+),(\d+)x(\d+)$", text, re.M)}

    def capture(self, output):
        """A Capture of one output, as KWin shows it."""
        read_fd, write_fd = os.pipe()
        data = []
        reader = threading.Thread(target=_read_all, args=(read_fd, data))
        reader.start()
        try:
            result = self.bus().call(
                "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                "CaptureScreen", "sa{sv}h", output,
                {"native-resolution": dbusclient.Variant("b", True)}, dbusclient.Fd(write_fd))
        finally:
            os.close(write_fd)
            reader.join()
        return _bgra_to_capture(result["width"], result["height"], result["stride"], data[0])

    def captures(self):
        return {name: self.capture(name) for name in self.outputs()}


class FakeInput:
    """Input sent to KWin through its fake-input protocol (fakeinput.c),
    from one device that lives as long as the test."""

    def __init__(self, session, program):
        self.proc = session.spawn([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        if self._answer() != "ready":
            raise RuntimeError("KWin took no fake input device")

    def _answer(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], limit(30))
        if not ready:
            raise RuntimeError("the fake input program does not answer")
        return self.proc.stdout.readline().strip()

    def close(self):
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        self.proc.wait(limit(10))
        self.proc.stdout.close()

    def __call__(self, *commands):
        """Sends commands such as "key 30" or "move 5 0", one after another."""
        for command in commands:
            self.proc.stdin.write(command + "\n")
            self.proc.stdin.flush()
            if self._answer() != "done":
                raise RuntimeError(f"fake input failed on {command!r}")


class GnomeShell(DesktopSession):
    """gnome-shell headless with virtual monitors, on a solid background,
    with its top bar; left in the desktop, not the overview it starts in.
    Input goes through one remote-desktop session held for the whole test
    (key, button, move), screenshots through the shell's D-Bus interface."""

    wayland_name = "wayland-gnome"
    BACKGROUND = (0x20, 0x40, 0x60)
    KEY_ESC = 1

    def __init__(self, monitors=((1280, 720), (1024, 768))):
        super().__init__()
        self.sizes = [tuple(size) for size in monitors]
        try:
            self._write_settings()
            # gnome-shell will not start without a system bus.
            self.system_bus_address = self.start_bus("system_bus")
            self.bus_address = self.start_bus("bus")
            args = ["gnome-shell", "--headless", "--wayland", "--no-x11",
                    "--wayland-display", self.wayland_name]
            for width, height in self.sizes:
                args += ["--virtual-monitor", f"{width}x{height}"]
            self.start_compositor(args, "gnome-shell", **self._desktop_env())
            self.wait_bus_name("org.gnome.Shell.Screenshot", self.compositor, "gnome-shell",
                               limit(90))
            # Only a caller that owns this name gets screenshots.
            self.bus().own_name("org.gnome.Screenshot")
            self._start_input()
            if not _wait_until(lambda: len(self.monitors()) == len(self.sizes), limit(30), 0.2):
                raise RuntimeError(f"gnome-shell has monitors {self.monitors()}")
            self.leave_overview()
            self._top_bar = self._top_bar_pixels()
        except Exception:
            self.close()
            raise

    def _desktop_env(self):
        # Settings in a file of the session's own, shared by every program
        # of the session, rather than the settings service.
        return {"GSETTINGS_BACKEND": "keyfile", "XDG_CURRENT_DESKTOP": "GNOME"}

    def session_env(self, **extra):
        for key, value in self._desktop_env().items():
            extra.setdefault(key, value)
        return super().session_env(**extra)

    def _write_settings(self):
        folder = os.path.join(self.home, ".config", "glib-2.0", "settings")
        os.makedirs(folder)
        with open(os.path.join(folder, "keyfile"), "w") as f:
            f.write("[org/gnome/desktop/background]\npicture-options='none'\n"
                    "color-shading-type='solid'\nprimary-color='#%02x%02x%02x'\n"
                    % self.BACKGROUND)
        for path in (os.path.join(self.home, ".config"), os.path.dirname(folder), folder,
                     os.path.join(folder, "keyfile")):
            _give_to_user(path)

    def _shell_property(self, name):
        return self.bus().call("org.gnome.Shell", "/org/gnome/Shell",
                               "org.freedesktop.DBus.Properties", "Get", "ss",
                               "org.gnome.Shell", name)

    def _start_input(self):
        self._remote = self.bus().call("org.gnome.Mutter.RemoteDesktop",
                                       "/org/gnome/Mutter/RemoteDesktop",
                                       "org.gnome.Mutter.RemoteDesktop", "CreateSession")
        self._remote_call("Start")

    def _remote_call(self, member, signature="", *args):
        self.bus().call("org.gnome.Mutter.RemoteDesktop", self._remote,
                        "org.gnome.Mutter.RemoteDesktop.Session", member, signature, *args)

    def key(self, code):
        """A key (a Linux input key code) pressed and released."""
        self._remote_call("NotifyKeyboardKeycode", "ub", code, True)
        self._remote_call("NotifyKeyboardKeycode", "ub", code, False)

    def move(self, dx, dy):
        self._remote_call("NotifyPointerMotionRelative", "dd", float(dx), float(dy))

    def button(self, code):
        self._remote_call("NotifyPointerButton", "ib", code, True)
        self._remote_call("NotifyPointerButton", "ib", code, False)

    def leave_overview(self):
        """Escape out of the overview, which the shell opens once it has
        started up. Mutter makes the session's keyboard and pointer on their
        first events, and a program that binds them only after those never
        sees them: these are the first. The pointer goes from the top left
        corner, where it starts, into the first monitor: the corner and the
        top bar's Activities button there open the overview, for a click too
        that a saver ending on its press lets through."""
        self.move(self.sizes[0][0] // 2, self.sizes[0][1] // 2)
        if not _wait_until(lambda: self._shell_property("OverviewActive"), limit(60), 0.2):
            raise RuntimeError("gnome-shell never showed its overview")
        if not _wait_until(lambda: self._shell_property("OverviewActive") is False
                           or self.key(self.KEY_ESC), limit(30), 0.5):
            raise RuntimeError("gnome-shell stays in the overview")

    def monitors(self):
        """{connector: (x, y, width, height)} of the logical monitors."""
        state = self.bus().call("org.gnome.Mutter.DisplayConfig",
                                "/org/gnome/Mutter/DisplayConfig",
                                "org.gnome.Mutter.DisplayConfig", "GetCurrentState")
        _, physical, logical, _ = state
        sizes = {}
        for (connector, _, _, _), modes, _ in physical:
            for _, width, height, _, _, _, properties in modes:
                if properties.get("is-current"):
                    sizes[connector] = (width, height)
        found = {}
        for x, y, scale, _, _, members, _ in logical:
            for connector, _, _, _ in members:
                if connector in sizes:
                    width, height = sizes[connector]
                    found[connector] = (x, y, round(width / scale), round(height / scale))
        return found

    def _top_bar_pixels(self):
        """{monitor: [(offset, colour)]} of the top bar's light pixels (its
        text and icons) as the desktop shows them: the bar's own black is a
        colour the waves have too. The bar is the rows above the first row
        that shows the background alone."""
        if not _wait_until(lambda: all(c.count(self.BACKGROUND) for c in self.captures().values()),
                           limit(30), 0.2):
            raise RuntimeError("gnome-shell shows no background")
        found = {}
        for name, capture in self.captures().items():
            row = capture.width * 3
            background = bytes(self.BACKGROUND) * capture.width
            height = next(y for y in range(capture.height)
                          if capture.data[y * row:(y + 1) * row] == background)
            found[name] = [(i, capture.data[i:i + 3]) for i in range(0, height * row, 3)
                           if max(capture.data[i:i + 3]) > 96]
        if not any(found.values()):
            raise RuntimeError("gnome-shell shows no top bar")
        return found

    def uncovered_pixels(self, output, capture):
        """The background's pixels, and the top bar's text and icons where
        they were."""
        return capture.count(self.BACKGROUND) + sum(
            1 for i, colour in self._top_bar.get(output, ()) if capture.data[i:i + 3] == colour)

    def stage(self):
        """A Capture of the whole stage, every monitor in its place."""
        path = os.path.join(self.tmp, "shots", f"{time.monotonic_ns()}.png")
        if not os.path.isdir(os.path.dirname(path)):
            os.mkdir(os.path.dirname(path))
            _give_to_user(os.path.dirname(path))
        success, written = self.bus().call("org.gnome.Shell.Screenshot",
                                           "/org/gnome/Shell/Screenshot",
                                           "org.gnome.Shell.Screenshot", "Screenshot", "bbs",
                                           False, False, path)
        if not success:
            raise RuntimeError("gnome-shell took no screenshot")
        try:
            result = subprocess.run(["convert", written, "-depth", "8", "ppm:-"],
                                    capture_output=True, timeout=60, check=True)
        finally:
            os.remove(written)
        return read_ppm(result.stdout)

    def captures(self):
        """{connector: Capture of that monitor}, from one screenshot."""
        stage = self.stage()
        return {name: stage.crop(*geometry) for name, geometry in self.monitors().items()}
