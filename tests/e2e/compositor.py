"""Wayland compositors for the end-to-end tests: sway with two outputs and a
panel, nested in a private Xvfb whose keyboard and pointer reach it, and
weston on its headless backend, which offers no layer shell.

Compositors and their clients run as an unprivileged user (nobody, when the
tests run as root: sway will not run as root), with a runtime folder of
their own. Every process started here is ended by its PID.
"""

import ctypes
import glob
import json
import os
import pwd
import re
import shutil
import subprocess
import tempfile

from harness import Capture, Display, _wait_until, end_processes, run_mark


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
