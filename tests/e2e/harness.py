"""Test bench for driving the built zzVelmora.scr on virtual X displays.

Every display gets its own number (the server picks a free one through
-displayfd) and every process started here is ended by its PID.
"""

import ctypes
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import unittest

PROGRAM = os.environ.get("ZZVELMORA", "")
HOST_PROGRAM = os.path.join(os.environ.get("ZZVELMORA_TEST_BIN", ""), "hostwindow")

# How many times longer than a normal build the program may take to react.
# A build with sanitizers runs several times slower; scripts/test sets
# ZZVELMORA_TIME_FACTOR for its sanitized run, and every limit a test puts on
# how soon the program reacts goes through limit().
TIME_FACTOR = float(os.environ.get("ZZVELMORA_TIME_FACTOR") or 1)

# Where a failing test keeps what it saw, one folder per test; the build sets
# it to a folder of its own. Without it, a folder made for the run.
EVIDENCE = os.environ.get("ZZVELMORA_EVIDENCE", "")


# A session bus address that leads nowhere (see Display.env).
NO_SESSION_BUS = "disabled:"

# scripts/test marks every process of its run with this variable in the
# environment, and once done finds any left behind by it. An environment made
# from scratch carries it on through run_mark().
RUN_MARK = "ZZVELMORA_TEST_RUN"


def run_mark():
    """The run's mark, for an environment made from scratch; empty outside
    such a run."""
    return {RUN_MARK: os.environ[RUN_MARK]} if RUN_MARK in os.environ else {}


def limit(seconds):
    """A time limit on the program's reaction, stretched for slow builds."""
    return seconds * TIME_FACTOR


def image_size(width, height, dpi=96):
    """The frame image's size for a window of width x height at dpi: the
    window divided by c = (width + height) / (2 * (dpi + dpi)) + 1."""
    c = (width + height) // (2 * (dpi + dpi)) + 1
    return width // c, height // c


def _wait_until(predicate, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def end_processes(procs):
    """Asks each process to end, the last started first, and kills those
    still running five seconds later."""
    for proc in reversed(procs):
        if proc.poll() is None:
            proc.terminate()
    for proc in reversed(procs):
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def wait_for(predicate, timeout, message, interval=0.05):
    """Like _wait_until, but a predicate still false at the end fails the
    test with message."""
    value = _wait_until(predicate, timeout, interval)
    if not value:
        raise AssertionError(message)
    return value


class WindowGone(AssertionError):
    """A window a test reads is gone: its program closed it, or ended."""


class Display:
    """A virtual X display, optionally with a window manager.

    screens: list of (width, height) for one Xvfb screen, or several for a
    Xephyr server nested in an Xvfb with Xinerama on and RandR off, which
    gives the toolkit one screen per entry, laid out left to right.
    server_args: further arguments for a single Xvfb, such as
    ("-extension", "GLX") for a display without OpenGL.
    """

    def __init__(self, screens=((1024, 768),), window_manager=True, dpi=96,
                 server_args=()):
        self.screens = [tuple(s) for s in screens]
        self.dpi = dpi
        self._pids = []
        self._procs = []
        # (file name, path, time started) of each program's stderr, for a
        # failing test to keep.
        self.logs = []
        self.tmp = tempfile.mkdtemp(prefix="zzvelmora-e2e-")
        self.runtime_dir = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        try:
            self.name = self._start_servers(server_args)
            if window_manager:
                self._start_window_manager()
        except Exception:
            self.close()
            raise

    def _start_servers(self, server_args):
        """Starts the display's server (and any server it is nested in);
        returns the display's name."""
        if len(self.screens) == 1:
            w, h = self.screens[0]
            return self._start_server(
                ["Xvfb", "-screen", "0", f"{w}x{h}x24"] + list(server_args), None)
        total_w = sum(w for w, _ in self.screens)
        total_h = max(h for _, h in self.screens)
        outer = self._start_server(
            ["Xvfb", "-screen", "0", f"{total_w}x{total_h}x24"], None)
        args = ["Xephyr", "+xinerama", "-extension", "RANDR"]
        x = 0
        for w, h in self.screens:
            args += ["-screen", f"{w}x{h}+{x}+0"]
            x += w
        return self._start_server(args, outer)

    def _start_server(self, args, outer_display):
        read_fd, write_fd = os.pipe()
        env = dict(os.environ)
        if outer_display:
            env["DISPLAY"] = outer_display
        # -noreset: by default the server resets when its last client
        # leaves, and drops clients that connect meanwhile, such as a window
        # manager started right after the readiness probe below.
        proc = subprocess.Popen(
            args + ["-displayfd", str(write_fd), "-dpi", str(self.dpi),
                    "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self._procs.append(proc)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            raise RuntimeError(f"{args[0]} did not start")
        name = ":" + number.decode().strip()
        ok = _wait_until(lambda: subprocess.call(
            ["xdpyinfo", "-display", name], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL) == 0, 15)
        if not ok:
            raise RuntimeError(f"{args[0]} {name} does not answer")
        return name

    def _start_window_manager(self):
        # Now and then the window manager cannot open a display that has
        # just answered; a second start finds it.
        for _ in range(3):
            wm = self.spawn(["openbox"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
            if _wait_until(lambda: self._wm_running() or wm.poll() is not None, 30) \
                    and wm.poll() is None:
                self._wait_until_managing()
                return
        raise RuntimeError(f"no window manager came up on {self.name}")

    def _wait_until_managing(self):
        # The window manager announces itself a moment before it acts on map
        # requests, and a window mapped in between stays hidden. The host
        # program repeats its request until its window is shown, so once it
        # answers, every window that follows is shown too.
        if not os.access(HOST_PROGRAM, os.X_OK):
            return
        probe = Host(self, 1, 1)
        probe.close()
        # The next client may be given the same window id; the window manager
        # must have let go of the probe's window by then, or it would treat
        # the new window as the old one.
        if not _wait_until(lambda: probe.id not in self.managed_windows(), 15):
            raise RuntimeError(f"the window manager on {self.name} keeps a closed window")

    def managed_windows(self):
        """The ids of the windows the window manager lists as its clients."""
        out = self.run(["xprop", "-root", "_NET_CLIENT_LIST"])
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]

    def _wm_running(self):
        out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])
        return "window id" in out

    def env(self, **extra):
        """The environment of programs on this display; extra values of
        None remove those variables."""
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["QT_QPA_PLATFORM"] = "xcb"
        # No session bus: the toolkit joins one by itself, and where there is
        # none the bus library starts one for the display, which would
        # outlive the test and serve the tests after it. An address of a kind
        # the library does not know fails at once. Tests of the bus choose
        # their own.
        env["DBUS_SESSION_BUS_ADDRESS"] = NO_SESSION_BUS
        # The tests choose the drawing path themselves.
        for key in ("QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                    "QT_AUTO_SCREEN_SCALE_FACTOR", "ZZVELMORA_GRAPHICS"):
            env.pop(key, None)
        env.update(extra)
        return {key: value for key, value in env.items() if value is not None}

    def spawn(self, args, env=None, **kwargs):
        proc = subprocess.Popen(args, env=env or self.env(), **kwargs)
        self._procs.append(proc)
        return proc

    def log_file(self, name):
        """A new file in the display's folder for a program's stderr, kept
        by a test that fails from now on; returns it open for writing."""
        path = os.path.join(self.tmp, f"{name}-{len(self.logs) + 1}.stderr")
        self.logs.append((name, path, time.monotonic()))
        return open(path, "wb")

    def screenshot(self, path):
        """Saves the whole screen as a PNG file."""
        subprocess.run(["import", "-silent", "-window", "root", path], env=self.env(),
                       capture_output=True, timeout=30, check=True)

    def run(self, args, check=False, timeout=30):
        result = subprocess.run(args, env=self.env(), capture_output=True,
                                text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args} failed: {result.stderr}")
        return result.stdout

    def close(self):
        end_processes(self._procs)
        self._procs = []
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- reading the display -------------------------------------------

    def root_property(self, name):
        """The root window's property as text after '=', or None if unset."""
        out = self.run(["xprop", "-root", name])
        if "=" not in out:
            return None
        return out.split("=", 1)[1].strip()

    def windows_of(self, pid, visible=True):
        """The windows of a process as its user sees them. A window of its
        own inside another of its windows is part of that one and left out:
        a view drawn with OpenGL inside a dialog is a native child window.
        Its parent is looked for among all the process's windows, shown or
        not: the two become viewable together, and a search that reads one
        just before and the other just after would list the child alone."""
        windows = self._search_pid(pid, visible)
        if not windows:
            return windows
        own = set(self._search_pid(pid, False)) if visible else set(windows)
        return [w for w in windows if self.parent(w) not in own]

    def _search_pid(self, pid, visible):
        args = ["xdotool", "search"]
        if visible:
            args.append("--onlyvisible")
        args += ["--pid", str(pid)]
        return [int(line) for line in self.run(args).split()]

    def parent(self, window):
        """The window's parent; None once the window is gone."""
        out = self.run(["xwininfo", "-children", "-id", str(window)])
        match = re.search(r"Parent window id: (0x[0-9a-fA-F]+)", out)
        return int(match.group(1), 16) if match else None

    def wait_windows(self, pid, count=1, timeout=15):
        return _wait_until(
            lambda: (lambda ws: ws if len(ws) >= count else None)(
                self.windows_of(pid)), timeout) or []

    def geometry(self, window):
        """(x, y, width, height) of a window, in root coordinates; None once
        the window is gone (its program closed it or ended, maybe while it
        was being asked)."""
        out = self.run(["xwininfo", "-id", str(window)])
        keys = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            if key in keys:
                values[key] = int(value)
        if len(values) != len(keys):
            return None
        return tuple(values[key] for key in keys)

    def wait_new_frame(self, window, timeout=10, unless=lambda: False):
        """True once window shows another picture than it does now, that is
        once the program has drawn into it after this call; False after
        timeout, as soon as unless() is true, or once the window is gone."""
        try:
            first = self.capture(window)
            return _wait_until(
                lambda: unless() or self.capture(window).differs_from(first), timeout) \
                and not unless()
        except WindowGone:
            return False

    def waves(self, window, timeout, after=None):
        """The first capture of window that shows waves (varied colours),
        and another picture than the capture `after` where given; None if
        none does within timeout, or once the window is gone."""
        def shown():
            capture = self.capture(window)
            if capture.distinct_colours() > 20 and (after is None or capture.differs_from(after)):
                return capture
            return None
        try:
            return _wait_until(shown, timeout)
        except WindowGone:
            return None

    def window_name(self, window):
        return self.run(["xdotool", "getwindowname", str(window)]).strip()

    def root_size(self):
        """(width, height) of the root window, as the server has it now."""
        out = self.run(["xdpyinfo"])
        dims = [l for l in out.splitlines() if "dimensions:" in l][0]
        return tuple(int(v) for v in dims.split()[1].split("x"))

    def capture(self, window="root"):
        """A Capture of a window (or the root) as 8-bit RGB; WindowGone if
        the window is gone before or while it is captured."""
        if window != "root":
            geometry = self.geometry(window)
            if geometry is None:
                raise WindowGone(f"window {window} is gone")
            _, _, w, h = geometry
        else:
            w, h = self.root_size()
        data = subprocess.run(
            ["import", "-silent", "-window", str(window), "-depth", "8", "rgb:-"],
            env=self.env(), capture_output=True, timeout=30).stdout
        if len(data) != w * h * 3:
            if window != "root" and self.geometry(window) is None:
                raise WindowGone(f"window {window} went while it was captured")
            raise RuntimeError(f"capture of {window}: {len(data)} bytes for {w}x{h}")
        return Capture(w, h, data)

    # --- input ---------------------------------------------------------

    def key(self, window, key="a"):
        # Focus first, then type through XTEST. `key --window` on a window
        # that closes on the press sends the release to a vanished window, so
        # the server keeps the key held down and autorepeats it into whatever
        # gets the focus next (such as the next program a test starts).
        self.run(["xdotool", "windowfocus", "--sync", str(window), "key", key],
                 check=True)

    def move_mouse(self, x, y):
        self.run(["xdotool", "mousemove", str(x), str(y)], check=True)

    def move_mouse_path(self, points, pause=0.15):
        """Moves the pointer through points, one motion event each, with a
        pause between them: the toolkit merges moves that queue up."""
        args = ["xdotool"]
        for x, y in points:
            args += ["mousemove", str(x), str(y), "sleep", str(pause)]
        self.run(args, check=True)

    def move_mouse_taken(self, window, points, timeout=10):
        """Moves the pointer through points, each once the program has drawn
        two new frames into window since the move before: by then it has
        read that move. Moves that queue up unread are merged into one, by
        the toolkit on X11 and by the message queue under Wine, and a busy
        machine can hold a program up longer than any fixed pause."""
        for count, (x, y) in enumerate(points, 1):
            self.move_mouse(x, y)
            for _ in range(2):
                if not self.wait_new_frame(window, timeout):
                    if self.geometry(window) is None:
                        raise WindowGone(f"the window went after move {count}, to {x},{y}")
                    raise AssertionError(f"no new frame after move {count}, to {x},{y}")

    def click(self, button=1):
        self.run(["xdotool", "click", str(button)], check=True)

    def visible_cursor_pixels(self):
        """How many pixels of the pointer's current cursor image are not
        fully transparent (XFixes reads the image the server shows)."""
        x11 = ctypes.CDLL("libX11.so.6")
        xfixes = ctypes.CDLL("libXfixes.so.3")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XFree.argtypes = [ctypes.c_void_p]
        xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
        xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
        connection = x11.XOpenDisplay(self.name.encode())
        if not connection:
            raise RuntimeError(f"cannot open {self.name}")
        try:
            image = xfixes.XFixesGetCursorImage(connection)
            if not image:
                raise RuntimeError("no cursor image")
            size = image.contents.width * image.contents.height
            pixels = image.contents.pixels
            visible = sum(1 for i in range(size) if (pixels[i] >> 24) & 0xFF)
            x11.XFree(image)
            return visible
        finally:
            x11.XCloseDisplay(connection)


class XorgDisplay(Display):
    """A real X server whose screens come and go: Xorg with the dummy video
    driver (xorg-dummy.conf), outputs DUMMY0 and DUMMY1 side by side at the
    two sizes in screens. Tests switch the outputs off, on and to other
    modes with xrandr() while a program runs, as monitors are unplugged,
    woken and reconfigured. The root is one solid colour, so that every
    pixel no window covers shows in a capture of the root. Runs as root.
    """

    CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xorg-dummy.conf")
    ROOT_COLOUR = (0xff, 0x00, 0xff)

    def __init__(self, screens=((800, 600), (640, 480)), window_manager=True, dpi=96,
                 server_args=()):
        super().__init__(screens, window_manager, dpi, server_args)
        try:
            self.run(["xsetroot", "-solid", "#%02x%02x%02x" % self.ROOT_COLOUR], check=True)
        except Exception:
            self.close()
            raise

    def _start_servers(self, server_args):
        if len(self.screens) != 2:
            raise ValueError("the dummy server starts with two outputs")
        with open(self.CONFIG) as template:
            config = template.read()
        for i, (w, h) in enumerate(self.screens):
            config = config.replace(f"@MODE{i}@", f"{w}x{h}")
        path = os.path.join(self.tmp, "xorg.conf")
        with open(path, "w") as f:
            f.write(config)
        # An empty configuration directory keeps the machine's own snippets
        # out of the test server.
        config_dir = os.path.join(self.tmp, "xorg.conf.d")
        os.mkdir(config_dir)
        return self._start_server(
            ["Xorg", "-config", path, "-configdir", config_dir,
             "-logfile", os.path.join(self.tmp, "xorg.log"),
             "-novtswitch", "-sharevts"] + list(server_args), None)

    def reset_outputs(self):
        """Back to the layout the server started with."""
        (w0, h0), (w1, h1) = self.screens
        self.xrandr("--output", "DUMMY0", "--mode", f"{w0}x{h0}", "--pos", "0x0", "--primary",
                    "--output", "DUMMY1", "--mode", f"{w1}x{h1}", "--right-of", "DUMMY0")

    def xrandr(self, *args):
        """Runs xrandr with args, then probes the outputs: the driver
        reports an output switched on only once something asks again."""
        self.run(["xrandr"] + list(args), check=True)
        self.run(["xrandr", "-q"], check=True)

    def outputs(self):
        """{name: (x, y, width, height)} of the outputs that are on."""
        out = self.run(["xrandr", "-q"], check=True)
        found = re.findall(r"^(\S+) connected (?:primary )?(\d+)x(\d+)\+(\d+)\+(\d+)",
                           out, re.M)
        return {name: (int(x), int(y), int(w), int(h)) for name, w, h, x, y in found}

    def screen_geometries(self):
        """Where a full-screen program must have its windows: on every
        output that is on, or with none on, over the whole root, as the
        toolkit's stand-in screen is. {output name or None: geometry}"""
        outputs = self.outputs()
        if not outputs:
            return {None: (0, 0) + self.root_size()}
        return outputs

    def coverage_fault(self, pid):
        """Why the shown windows of the process pid are not one per screen,
        each at its screen's geometry, with no pixel of the root showing
        inside any screen; None once they are."""
        screens = self.screen_geometries()
        # A window that went since it was listed covers nothing.
        windows = sorted(filter(None, map(self.geometry, self.windows_of(pid))))
        if windows != sorted(screens.values()):
            return f"windows at {windows} for screens {screens}"
        root = self.capture()
        for name, (x, y, w, h) in screens.items():
            uncovered = root.crop(x, y, w, h).count(self.ROOT_COLOUR)
            if uncovered:
                return f"{uncovered} pixels of the root show on {name}"
        return None

    def settled_coverage_fault(self, program, timeout):
        """Waits until the saver program covers every screen, has ended, or
        timeout has passed; returns coverage_fault then (None once covered)."""
        deadline = time.monotonic() + timeout
        while True:
            fault = self.coverage_fault(program.pid)
            if fault is None or not program.running() or time.monotonic() > deadline:
                return fault
            time.sleep(0.2)


class _CursorImage(ctypes.Structure):
    """XFixesCursorImage: the pixels are ARGB words held in unsigned longs."""
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong),
                ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


class Capture:
    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def distinct_colours(self, step=7):
        seen = set()
        for y in range(0, self.height, step):
            for x in range(0, self.width, step):
                seen.add(self.pixel(x, y))
        return len(seen)

    def count(self, colour):
        """How many pixels show exactly colour, an (r, g, b) tuple."""
        # Each channel's bytes become 1 where they match and 0 elsewhere, read
        # as one big number; the pixels matching in all three are the bits
        # the three numbers share.
        matches = -1
        for channel, value in enumerate(colour):
            table = bytes(1 if v == value else 0 for v in range(256))
            matches &= int.from_bytes(self.data[channel::3].translate(table), "big")
        return bin(matches).count("1")

    def differs_from(self, other):
        return self.data != other.data

    def crop(self, x, y, width, height):
        rows = []
        for row in range(y, y + height):
            start = (row * self.width + x) * 3
            rows.append(self.data[start:start + width * 3])
        return Capture(width, height, b"".join(rows))

    def nearest_neighbour_fault(self, columns, rows):
        """Why the capture is not an image of columns x rows enlarged by the
        nearest-neighbour rule, or None if it is.

        The rule: device pixel x shows image column floor((2x+1)*w/(2W)), the
        column under the pixel's centre, and rows likewise. So the capture
        must consist of uniform blocks exactly where the rule puts them.
        Neighbouring image pixels may share a colour, but waves make most of
        them differ: a block edge that no row (or column) shows at all, for
        more than a quarter of the edges, means larger blocks than the rule's,
        that is, a smaller image.
        """
        width, height = self.width, self.height

        def source(size, count):
            return [((2 * i + 1) * count) // (2 * size) for i in range(size)]

        column_of, row_of = source(width, columns), source(height, rows)
        first_x = {j: x for x, j in reversed(list(enumerate(column_of)))}
        first_y = {i: y for y, i in reversed(list(enumerate(row_of)))}
        if len(first_x) != columns or len(first_y) != rows:
            return f"{columns}x{rows} image larger than the {width}x{height} window"
        stride = 3 * width
        samples = []
        for y in range(height):
            line = self.data[y * stride:(y + 1) * stride]
            top = first_y[row_of[y]]
            if y != top:
                if line != self.data[top * stride:(top + 1) * stride]:
                    return f"row {y} differs from row {top}, which shows the same image row"
                continue
            pixels = [line[3 * x:3 * x + 3] for x in range(width)]
            expected = [pixels[first_x[j]] for j in column_of]
            if pixels != expected:
                x = next(x for x in range(width) if pixels[x] != expected[x])
                return (f"pixel ({x}, {y}) differs from pixel ({first_x[column_of[x]]}, {y}),"
                        f" which shows the same image pixel")
            samples.append([pixels[first_x[j]] for j in range(columns)])
        column_edges = sum(1 for j in range(columns - 1)
                           if any(row[j] != row[j + 1] for row in samples))
        row_edges = sum(1 for i in range(rows - 1)
                        if samples[i] != samples[i + 1])
        if 4 * column_edges < 3 * (columns - 1) or 4 * row_edges < 3 * (rows - 1):
            return (f"only {column_edges} of {columns - 1} column edges and {row_edges} of"
                    f" {rows - 1} row edges show: larger blocks than a {columns}x{rows} image's")
        return None


class Host:
    """A window of a known size in a program of its own (hostwindow.c); with
    cover, one that the window manager leaves alone, which goes over every
    other window each time it is mapped."""

    def __init__(self, display, width=320, height=240, cover=False):
        args = [HOST_PROGRAM, str(width), str(height)] + (["cover"] if cover else [])
        self.proc = display.spawn(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        self.id = int(self._answer())

    def _answer(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        if not ready:
            raise AssertionError("the host window program does not answer")
        return self.proc.stdout.readline().strip()

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        if self._answer() != "done":
            raise AssertionError(f"the host window program failed on {text!r}")

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


class Program:
    """zzVelmora.scr started on a display, its stderr kept in a file."""

    def __init__(self, display, args, env=None, program=None):
        self.display = display
        self._stderr = display.log_file(os.path.basename(program or PROGRAM))
        self.stderr_path = self._stderr.name
        self.started = time.monotonic()
        self.proc = display.spawn([program or PROGRAM] + list(args),
                                  env=display.env(**(env or {})),
                                  stdout=subprocess.DEVNULL, stderr=self._stderr)
        self.pid = self.proc.pid

    def wait(self, timeout):
        """The exit code, or None if it is still running after timeout."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def running(self):
        return self.proc.poll() is None

    def stderr(self):
        self._stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._stderr.close()


def _file_name(text):
    return re.sub(r"[^A-Za-z0-9._=,-]+", "_", text).strip("_")[:120] or "test"


def nearest_neighbour_fault(display, window):
    """None where the window shows its frame image enlarged by the
    nearest-neighbour rule, pixel for pixel; else what is wrong. A grab can
    meet a frame half drawn, which breaks a block in two; a wrong
    enlargement breaks every grab, so three grabs are tried."""
    for _ in range(3):
        capture = display.capture(window)
        fault = capture.nearest_neighbour_fault(
            *image_size(capture.width, capture.height, display.dpi))
        if fault is None:
            return None
        time.sleep(0.2)
    return fault


class _EvidenceResult:
    """Hands every report on to result; a failure is first kept by the test,
    at the moment it is reported, while the test's programs and windows are
    still there."""

    def __init__(self, result, test):
        self._result = result
        self._test = test

    def __getattr__(self, name):
        return getattr(self._result, name)

    def addFailure(self, test, err):
        self._test.keep_evidence(test, err)
        self._result.addFailure(test, err)

    def addError(self, test, err):
        self._test.keep_evidence(test, err)
        self._result.addError(test, err)

    def addSubTest(self, test, subtest, err):
        if err is not None:
            self._test.keep_evidence(subtest, err)
        self._result.addSubTest(test, subtest, err)


class EvidenceTestCase(unittest.TestCase):
    """A test case that keeps what it saw when it fails: the failure, a
    screenshot of its display and the stderr of every program it started,
    in a folder of its own under EVIDENCE named after the test (and a
    subtest's folder inside it), whose path it prints. Nothing is kept for a
    test that passes, and a test's folder from an earlier run goes as it
    starts again."""

    _evidence_root = None

    def evidence_displays(self):
        display = getattr(self, "display", None)
        return [display] if display is not None else []

    def evidence_folder(self):
        root = EVIDENCE
        if not root:
            if EvidenceTestCase._evidence_root is None:
                EvidenceTestCase._evidence_root = tempfile.mkdtemp(prefix="zzvelmora-evidence-")
            root = EvidenceTestCase._evidence_root
        return os.path.join(root, _file_name(self.id()))

    def run(self, result=None):
        if result is None:
            return super().run()
        self._evidence_since = time.monotonic()
        shutil.rmtree(self.evidence_folder(), ignore_errors=True)
        return super().run(_EvidenceResult(result, self))

    def keep_evidence(self, test, err):
        folder = self.evidence_folder()
        if test is not self:
            folder = os.path.join(folder, _file_name(test.id()[len(self.id()):]))
        notes = []
        try:
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "failure.txt"), "w") as f:
                f.write("".join(traceback.format_exception(*err)))
            for display in self.evidence_displays():
                number = display.name.lstrip(":")
                try:
                    display.screenshot(os.path.join(folder, f"screen-{number}.png"))
                except (OSError, subprocess.SubprocessError) as e:
                    notes.append(f"no screenshot of {display.name}: {e}")
                for name, path, started in display.logs:
                    if started >= self._evidence_since and os.path.exists(path):
                        shutil.copy(path, os.path.join(folder, os.path.basename(path)))
        except OSError as e:
            notes.append(str(e))
        for note in notes:
            print(f"\n{test.id()}: {note}", file=sys.stderr)
        print(f"\n{test.id()}: what it saw is kept in {folder}", file=sys.stderr, flush=True)


class DisplayTestCase(EvidenceTestCase):
    """A test case with one display for the whole class."""

    screens = ((1024, 768),)
    window_manager = True
    display_class = Display

    @classmethod
    def setUpClass(cls):
        if not PROGRAM:
            raise unittest.SkipTest("ZZVELMORA is not set")
        cls.display = cls.display_class(cls.screens, cls.window_manager)

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def start(self, *args, env=None):
        program = Program(self.display, args, env=env)
        self.addCleanup(program.stop)
        return program

    def assert_keeps_running(self, program, window, since=None, seconds=0.0):
        """Fails unless the program still runs after it had every chance to
        end: `seconds` after `since` (a time.monotonic() value, now if None)
        and then once more until it draws a new frame into window. Its timers
        fire in the order they are due, so by that frame every timer due
        before it has fired and every event sent before it has arrived."""
        start = time.monotonic() if since is None else since
        while time.monotonic() < start + seconds and program.running():
            time.sleep(0.05)
        self.assertTrue(program.running(), "the program ended")
        drawn = self.display.wait_new_frame(window, limit(10),
                                            unless=lambda: not program.running())
        self.assertTrue(program.running(), "the program ended")
        self.assertTrue(drawn, "no new frame was drawn")

    def assert_moving_waves(self, window):
        """The window shows varied colours that change from one moment to
        the next."""
        first = self.display.waves(window, limit(10))
        self.assertIsNotNone(first, "the window shows no waves")
        self.assertIsNotNone(self.display.waves(window, limit(10), after=first),
                             "the waves do not move")

    def assert_nearest_neighbour(self, window):
        """The window shows its frame image enlarged by the nearest-neighbour
        rule, pixel for pixel."""
        fault = nearest_neighbour_fault(self.display, window)
        if fault is not None:
            self.fail(fault)
