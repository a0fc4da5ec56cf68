"""The Windows screen saver itself, zzVelmora.scr, run under Wine on virtual
X displays: full screen, the preview in a real Win32 host window, the
settings dialog, two monitors, monitors switched off and on while it runs
(on the harness's Xorg server), a desktop at 144 dots per inch, and a
machine without OpenGL. Full screen and the settings dialog run on both
drawing paths: the automatic choice (raster, as Wine's OpenGL is Mesa's
software renderer) and ZZVELMORA_GRAPHICS=opengl.

    ZZVELMORA_WINDOWS   the cross-built zzVelmora.scr
    ZZVELMORA_WIN32_BIN the folder of winhost.exe, spiprobe.exe and dpiprobe.exe
    WINE                the Wine launcher; WINEPREFIX names a prefix made
                        for this run (scripts/check-windows makes one)

Every test class has a display of its own. Wine's server and its desktop
process belong to the display they were started on, so the prefix's server
is ended (through the prefix, never by name) when a class is done, and
started again, with its desktop process, before a class's first test.
"""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import (Display, EvidenceTestCase, Program, XorgDisplay, _wait_until,  # noqa: E402
                     limit, nearest_neighbour_fault, wait_for)
from test_screens import PRIMARY_OFF, PRIMARY_ON, SECOND_OFF, SECOND_ON  # noqa: E402
import winedesktop  # noqa: E402
from winedesktop import wine_failure  # noqa: E402

SAVER = os.environ.get("ZZVELMORA_WINDOWS", "")
WIN32_BIN = os.environ.get("ZZVELMORA_WIN32_BIN", "")
WINE = os.environ.get("WINE", "wine")


def end_wine_server():
    # Ends every process of this prefix, and nothing else.
    subprocess.call(["wineserver", "-k"], stderr=subprocess.DEVNULL)
    subprocess.call(["wineserver", "-w"], stderr=subprocess.DEVNULL)


def start_wine_server(display):
    """Starts the prefix's server to stay, with its desktop process on
    display, before a class's first test (winedesktop.py says why)."""
    winedesktop.start(os.path.join(WIN32_BIN, "winhost.exe"), wine_env(display),
                      lambda: display.log_file("winhost.exe"))


class WineHost:
    """A top-level Win32 window in a program of its own (winhost.exe)."""

    def __init__(self, display, width, height):
        with display.log_file("winhost.exe") as log:
            self.proc = display.spawn(
                [WINE, os.path.join(WIN32_BIN, "winhost.exe"), str(width), str(height)],
                env=wine_env(display), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=log, text=True)
        self._stderr = log.name
        self._pending = b""
        self.handle = int(self._line())

    def _line(self):
        # Read from the pipe itself: an answer of several lines arrives at
        # once, and a buffered reader would hide the rest of it from select.
        fd = self.proc.stdout.fileno()
        deadline = time.monotonic() + 60
        while b"\n" not in self._pending:
            ready, _, _ = select.select([fd], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                raise AssertionError("winhost.exe does not answer")
            chunk = os.read(fd, 4096)
            if not chunk:
                code = self.proc.wait()
                with open(self._stderr, errors="replace") as f:
                    said = f.read()
                raise AssertionError(f"winhost.exe ended with code {code}{wine_failure(said)}:"
                                     f"\n{said}")
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        return line.decode().strip()

    def command(self, text):
        """Sends a command; returns the lines it printed before "done"."""
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        lines = []
        while True:
            line = self._line()
            if line == "done":
                return lines
            lines.append(line)

    def children(self):
        """The windows directly inside the host, as dicts."""
        result = []
        for line in self.command("children"):
            handle, size, *flags = line.split()
            entry = dict(flag.split("=") for flag in flags)
            entry["handle"] = int(handle)
            entry["size"] = tuple(int(v) for v in size.split("x"))
            result.append(entry)
        return result

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


def toolkit_variables(**variables):
    """The toolkit's variables (QT_...) named so that they reach a Windows
    program: Wine keeps every variable of the Unix environment whose name
    starts with QT_ out of a Windows program's (the host's own toolkit
    settings are not meant for it), and hands one named WINEQT_... on
    without the WINE."""
    assert all(name.startswith("QT_") for name in variables), variables
    return {"WINE" + name: value for name, value in variables.items()}


# The toolkit inside the saver picks its Windows platform, named here so
# that it is never left to the environment.
WINDOWS_PLATFORM = toolkit_variables(QT_QPA_PLATFORM="windows")


def wine_env(display):
    return display.env(**WINDOWS_PLATFORM, **winedesktop.DIAGNOSTICS)


class WineTestCase(EvidenceTestCase):
    screens = ((800, 600),)
    server_args = ()
    # XorgDisplay for screens that come and go.
    display_class = Display
    # ZZVELMORA_GRAPHICS for every start.
    graphics = None

    @classmethod
    def setUpClass(cls):
        if not SAVER:
            raise unittest.SkipTest("ZZVELMORA_WINDOWS is not set")
        end_wine_server()
        cls.display = cls.display_class(cls.screens, server_args=cls.server_args)
        try:
            start_wine_server(cls.display)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        end_wine_server()
        cls.display.close()

    def setUp(self):
        self.display.move_mouse(0, 0)

    def start(self, *args, env=None):
        env = dict(WINDOWS_PLATFORM, **winedesktop.DIAGNOSTICS, **(env or {}))
        if self.graphics:
            env["ZZVELMORA_GRAPHICS"] = self.graphics
        program = Program(self.display, [SAVER] + list(args), env=env, program=WINE)
        self.addCleanup(program.stop)
        return program

    def wine_run(self, program, *args):
        """Runs a program of the prefix to its end; returns its output."""
        out = subprocess.run([WINE, program] + list(args), env=wine_env(self.display),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, f"{program} {args} failed: {out.stderr}")
        return out.stdout.replace("\r", "").strip()

    def spi_running(self):
        """SPI_GETSCREENSAVERRUNNING as another program of the prefix reads it."""
        return self.wine_run(os.path.join(WIN32_BIN, "spiprobe.exe"))

    def assert_covered(self, program, step):
        """On an XorgDisplay: waits until the saver shows one window per
        screen at that screen's geometry and no pixel of the root inside any
        screen, then checks that it runs and its flag is still raised."""
        fault = self.display.settled_coverage_fault(program, limit(30))
        self.assertTrue(program.running(), f"the saver ended after {step}")
        self.assertIsNone(fault, f"after {step}")
        self.assertEqual(self.spi_running(), "1", f"the flag after {step}")

    def open_saver(self):
        """Starts /s; returns the program and its windows, one per screen in
        screen order, once each covers its screen."""
        program = self.start("/s")
        ordered = []
        x = 0
        for width, height in self.screens:
            geometry = (x, 0, width, height)
            ordered.append(wait_for(
                lambda: next((w for w in self.display.windows_of(program.pid)
                              if self.display.geometry(w) == geometry), None),
                60, f"no window of the saver covers {geometry}"))
            x += width
        self.assertEqual(len(self.display.windows_of(program.pid)), len(self.screens))
        return program, ordered

    def assert_ends(self, program, within=10):
        self.assertEqual(program.wait(within), 0, program.stderr())

    def open_preview(self, width=200, height=150, env=None):
        host = WineHost(self.display, width, height)
        self.addCleanup(host.close)
        program = self.start("/p", str(host.handle), env=env)
        wait_for(lambda: host.children(), 60, "nothing appeared inside the host")
        # The window is made at a default size, sized to the host and then
        # shown: wait until it has settled, and hand on what it came to.
        children = []

        def settled():
            children[:] = host.children()
            return [(c["size"], c["visible"]) for c in children] == [((width, height), "1")]
        _wait_until(settled, 30, interval=0.1)
        return host, program, children

    def settings_window(self, program):
        return wait_for(lambda: next((w for w in self.display.windows_of(program.pid)
                                      if self.display.window_name(w) == "Settings"), None),
                        60, "no Settings window")


class FullScreenTest(WineTestCase):

    def test_covers_screen_animates_and_raises_the_flag(self):
        self.assertEqual(self.spi_running(), "0")
        program, (window,) = self.open_saver()
        self.assertEqual(self.spi_running(), "1")
        first = self.display.waves(window, 30)
        self.assertIsNotNone(first, "the saver shows no waves")
        self.assertIsNotNone(self.display.waves(window, 30, after=first), "the waves do not move")
        self.assertEqual(self.display.visible_cursor_pixels(), 0, "the pointer shows")
        self.display.key(window, "a")
        self.assert_ends(program)
        self.assertEqual(self.spi_running(), "0")

    def test_what_ends_it(self):
        inside = [(100 + 20 * i, 100 + 10 * i) for i in range(12)]
        cases = {
            "key": lambda window: self.display.key(window, "a"),
            "click": lambda window: self.display.click(1),
        }
        if self.graphics != "opengl":
            cases["twelfth move"] = lambda window: self.display.move_mouse_path(inside[11:])
        else:
            # Drawing with OpenGL under Wine keeps the program so busy on a
            # loaded machine that the system now and then merges a move it
            # reads late, whatever the pause, so the count is checked exactly
            # on the raster path alone (the counting is the same code on both);
            # here a sustained movement must end it.
            further = [(400 + 20 * i, 450) for i in range(12)]
            cases["further moves"] = lambda window: self.display.move_mouse_path(further)
        for name, act in cases.items():
            with self.subTest(name):
                self.display.move_mouse(400, 300)
                program, (window,) = self.open_saver()
                # Moves are counted only once it has settled and draws
                # steadily: waves, then two new frames in a row.
                self.assertIsNotNone(self.display.waves(window, 30), "the saver shows no waves")
                for _ in range(2):
                    self.assertTrue(self.display.wait_new_frame(window, 30), "no new frame")
                for button in (4, 5, 4, 5):
                    self.display.click(button)
                self.display.move_mouse_taken(window, inside[:11], 30)
                self.assertIsNone(program.wait(1.5), "the wheel or eleven moves ended it")
                act(window)
                self.assert_ends(program)


class PreviewTest(WineTestCase):

    def test_sits_in_the_host_and_ends_when_it_is_hidden_or_destroyed(self):
        for command in ("hide", "destroy"):
            with self.subTest(command):
                host, program, children = self.open_preview(200, 150)
                self.assertEqual(len(children), 1, children)
                preview = children[0]
                self.assertEqual(preview["size"], (200, 150), "fills the client area")
                self.assertEqual(preview["visible"], "1")
                self.assertEqual(preview["child-style"], "1")
                self.assertEqual(preview["parent"], "host", "GetParent names the host")
                self.assertIsNone(program.wait(2), "the preview ended on its own")
                host.command(command)
                gone = time.monotonic()
                self.assert_ends(program, within=5)
                self.assertLess(time.monotonic() - gone, 2.0, "ended too late")

    def test_no_window_ends_and_shows_nothing(self):
        for handle in ("0", "junk"):
            with self.subTest(handle):
                program = self.start("/p", handle)
                shown = set()
                while program.running():
                    shown.update(self.display.windows_of(program.pid))
                self.assertEqual(shown, set())
                self.assert_ends(program, within=30)


class SettingsTest(WineTestCase):

    def about_windows(self, program):
        return [w for w in self.display.windows_of(program.pid)
                if self.display.window_name(w) == "About zzVelmora"]

    def test_live_preview_about_and_ending(self):
        # Return presses Ok, which has the focus at first; after the About
        # dialog the focus is on the About button, so Escape ends it there.
        for args, about, key in (((), True, "Escape"), (("/c",), False, "Return"),
                                 (("/c:1234",), True, "Escape")):
            with self.subTest(args=args):
                program = self.start(*args)
                window = self.settings_window(program)
                first = self.display.capture(window)
                wait_for(lambda: self.display.capture(window).differs_from(first), 30,
                         "the preview does not move")
                if about:
                    self.display.key(window, "Tab")
                    self.display.key(window, "space")
                    dialog = wait_for(lambda: self.about_windows(program), 30,
                                      "no About dialog")[0]
                    self.assertIsNone(program.wait(0.5))
                    self.display.key(dialog, "Escape")
                    wait_for(lambda: not self.about_windows(program), 30,
                             "the About dialog did not close")
                self.display.key(window, key)
                self.assert_ends(program)


class FullScreenOpenGLTest(FullScreenTest):
    graphics = "opengl"


class SettingsOpenGLTest(SettingsTest):
    graphics = "opengl"


class PictureTest(WineTestCase):
    """Both drawing paths show the frame image stretched over the screen by
    the nearest-neighbour rule, pixel for pixel: a 208x116 image over
    626x350, where the centres of pixel column 156 and pixel row 87 lie
    exactly on the borders of image pixels."""
    screens = ((626, 350),)

    def test_nearest_neighbour_on_both_paths(self):
        for graphics in (None, "opengl"):
            with self.subTest(graphics=graphics or "automatic"):
                self.graphics = graphics
                program, (window,) = self.open_saver()
                self.assertIsNone(nearest_neighbour_fault(self.display, window))
                self.display.key(window, "a")
                self.assert_ends(program)


class PictureGdiTest(PictureTest):
    """The same at 640x480, a 213x160 image, where no pixel's centre lies on
    the border of two image pixels and GDI stretches by the rule: there the
    raster path hands its frames to GDI, which the log says once."""
    screens = ((640, 480),)

    def start(self, *args, env=None):
        # The graphics log, on stderr (the program has no console, where the
        # toolkit would write to the debugger's channel instead).
        log = toolkit_variables(QT_LOGGING_RULES="zzvelmora.graphics.debug=true",
                                QT_FORCE_STDERR_LOGGING="1")
        env = dict(env or {}, **log)
        return super().start(*args, env=env)

    def test_gdi_stretches(self):
        self.graphics = "raster"
        program, (window,) = self.open_saver()
        self.assertIsNone(nearest_neighbour_fault(self.display, window))
        wait_for(lambda: "GDI stretch of 213x160 over 640x480: exact" in program.stderr(), 10,
                 f"GDI does not stretch the frames: {program.stderr()}")
        self.display.key(window, "a")
        self.assert_ends(program)


class TwoScreensTest(WineTestCase):
    screens = ((640, 480), (512, 384))

    def test_one_window_per_screen_and_a_key_on_either_ends_it(self):
        for screen in range(len(self.screens)):
            with self.subTest(screen=screen):
                program, windows = self.open_saver()
                for window in windows:
                    wait_for(lambda: self.display.capture(window).distinct_colours() > 20,
                             30, "a screen shows no waves")
                self.display.key(windows[screen], "a")
                self.assert_ends(program)


class ScreensComeAndGoTest(WineTestCase):
    """Monitors switched off and on under a running saver, on a real X server
    (Xorg with the dummy driver) whose outputs Wine takes for the system's
    monitors. Wine 8 updates its list of monitors but tells no window of the
    change, and the toolkit reads the list again only when told (on
    WM_DISPLAYCHANGE with another primary resolution, or on
    WM_SETTINGCHANGE). So after each change the test sends the messages
    Windows sends (displaychange.exe); the toolkit then gives the program the
    same screen signals as on X11."""
    display_class = XorgDisplay
    screens = ((800, 600), (640, 480))

    def setUp(self):
        self.display.reset_outputs()
        super().setUp()

    def test_one_window_per_screen_through_every_change(self):
        program = self.start("/s")
        self.assert_covered(program, "the start")
        for step, args in (("second off", SECOND_OFF), ("second back", SECOND_ON),
                           ("primary off", PRIMARY_OFF), ("primary back", PRIMARY_ON)):
            with self.subTest(step):
                self.display.xrandr(*args)
                self.wine_run(os.path.join(WIN32_BIN, "displaychange.exe"))
                self.assert_covered(program, step)
        self.display.key(self.display.windows_of(program.pid)[0], "a")
        self.assert_ends(program)
        self.assertEqual(self.spi_running(), "0")


class HighDpiTest(WineTestCase):
    """The prefix at 144 dots per inch, as a Windows desktop at 150 %: the
    saver still covers every screen to the pixel and the preview fills its
    host exactly. The prefix is put back as it was afterwards."""
    display_class = XorgDisplay
    screens = ((800, 600), (640, 480))
    DESKTOP = r"HKCU\Control Panel\Desktop"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            query = subprocess.run([WINE, "reg", "query", cls.DESKTOP, "/v", "LogPixels"],
                                   env=wine_env(cls.display), capture_output=True,
                                   text=True, timeout=60).stdout
            saved = re.search(r"LogPixels\s+REG_DWORD\s+0x([0-9a-fA-F]+)", query)
            cls.saved_dpi = int(saved.group(1), 16) if saved else None
            cls.set_dpi(144)
            start_wine_server(cls.display)
        except Exception:
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.set_dpi(cls.saved_dpi)
        super().tearDownClass()

    @classmethod
    def set_dpi(cls, dpi):
        """Sets the prefix's LogPixels (None: removes it, back to 96), and
        ends the prefix's server, so that its desktop process starts again
        with it too."""
        args = (["add", cls.DESKTOP, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi)]
                if dpi is not None else ["delete", cls.DESKTOP, "/v", "LogPixels"])
        subprocess.run([WINE, "reg"] + args + ["/f"], env=wine_env(cls.display),
                       capture_output=True, timeout=60, check=True)
        end_wine_server()

    def setUp(self):
        self.display.reset_outputs()
        super().setUp()
        self.assertEqual(self.wine_run(os.path.join(WIN32_BIN, "dpiprobe.exe")), "144",
                         "the prefix is not at 144 dots per inch")

    def test_full_screen_covers_every_screen_exactly(self):
        program, windows = self.open_saver()
        self.assert_covered(program, "the start")
        self.display.key(windows[0], "a")
        self.assert_ends(program)

    def test_preview_fills_its_host_exactly(self):
        host, program, children = self.open_preview(320, 200)
        self.assertEqual([c["size"] for c in children], [(320, 200)])
        self.assertIsNone(program.wait(1), "the preview ended on its own")
        host.command("destroy")
        self.assert_ends(program, within=5)


class WithoutOpenGLTest(WineTestCase):
    """A display without the GLX extension: Wine then has no OpenGL to
    offer, as on a machine whose OpenGL cannot run the view. The program
    draws the raster way in every mode, also when told to use OpenGL."""
    server_args = ("-extension", "GLX")

    def test_waves_no_error_box_and_ends_on_a_key(self):
        for graphics in (None, "opengl"):
            with self.subTest(graphics=graphics):
                self.graphics = graphics
                program, (window,) = self.open_saver()
                self.assertEqual(self.spi_running(), "1")
                first = wait_for(lambda: (lambda c: c if c.distinct_colours() > 20 else None)(
                    self.display.capture(window)), 30, "the saver shows no waves")
                wait_for(lambda: self.display.capture(window).differs_from(first), 30,
                         "the waves do not move")
                # The saver's window is the only one: no message box came up.
                self.assertEqual(self.display.windows_of(program.pid), [window])
                self.display.key(window, "a")
                self.assert_ends(program)
                self.assertEqual(self.spi_running(), "0")

    def test_settings_preview_moves(self):
        program = self.start()
        window = self.settings_window(program)
        first = wait_for(lambda: (lambda c: c if c.distinct_colours() > 20 else None)(
            self.display.capture(window)), 30, "the preview shows no waves")
        wait_for(lambda: self.display.capture(window).differs_from(first), 30,
                 "the preview does not move")
        self.display.key(window, "Escape")
        self.assert_ends(program)

    def test_preview_stays_and_draws(self):
        # Wine does not show one process's window inside another's, so the
        # preview's frames are counted, not seen.
        host, program, children = self.open_preview(200, 150, env={"ZZVELMORA_STATS": "1"})
        self.assertEqual([c["size"] for c in children], [(200, 150)])
        self.assertEqual(children[0]["visible"], "1")
        self.assertIsNone(program.wait(3), "the preview ended on its own")
        host.command("destroy")
        self.assert_ends(program, within=5)
        frames = re.search(r"zzVelmora: (\d+) frames computed", program.stderr())
        self.assertTrue(frames, program.stderr())
        # The first frame comes with the first resize; more come only from
        # the running animation.
        self.assertGreater(int(frames.group(1)), 2, "the preview does not animate")


def build_settings(program):
    """Settings of the build that made program, read from the CMake cache
    beside it: {name: value}."""
    settings = {}
    with open(os.path.join(os.path.dirname(program), "CMakeCache.txt")) as f:
        for line in f:
            match = re.match(r"([A-Za-z_0-9]+):[A-Z]+=(.*)", line)
            if match:
                settings[match.group(1)] = match.group(2)
    return settings


class NoBuildPathsTest(unittest.TestCase):
    """No folder of the machine that built the program is written into it."""

    def test_strings_name_no_folder_of_the_build_machine(self):
        if not SAVER:
            raise unittest.SkipTest("ZZVELMORA_WINDOWS is not set")
        settings = build_settings(SAVER)
        # Qt5_DIR is QT/lib/cmake/Qt5; its folder sits in the cache of Qt builds.
        qt = os.path.dirname(os.path.dirname(os.path.dirname(settings["Qt5_DIR"])))
        folders = {
            "the Qt build": qt,
            "the cache of Qt builds": os.path.dirname(qt),
            "the source folder": settings["CMAKE_HOME_DIRECTORY"],
            "the build folder": settings["zzVelmora_BINARY_DIR"],
            "the home folder": os.path.expanduser("~"),
        }
        texts = ""
        # Narrow texts, and the UTF-16 ones Qt keeps its string literals in.
        for encoding in ("s", "l"):
            texts += subprocess.run(["strings", "-a", "-e", encoding, SAVER],
                                    capture_output=True, text=True, check=True).stdout
        self.assertIn("qt.conf", texts, "the strings of the program were not read")
        for what, folder in folders.items():
            with self.subTest(what, folder=folder):
                found = [line for line in texts.splitlines() if folder in line]
                self.assertEqual(found[:5], [], f"{what} is named in the program")


class FilesOpenedTest(WineTestCase):
    """A traced run of the saver, copied into a folder of its own in the
    prefix, opens nothing outside that folder, the Windows folder and the
    user's profile: no folder of the machine that built it, and no folder
    another user could have made."""

    # The calls of Wine's file layer that open, create or look up a file by
    # name; each names it as the first quoted text of its trace line.
    OPENING = {"NtCreateFile", "NtOpenFile", "CreateFileW", "GetFileAttributesW",
               "GetFileAttributesExW", "FindFirstFileExW", "CreateDirectoryW",
               "NtQueryAttributesFile", "NtQueryFullAttributesFile"}
    TRACE_LINE = re.compile(r'^([0-9a-f]{4}):[0-9a-f]{4}:\w+:file:(\w+) .*?L"((?:[^"\\]|\\.)*)"')

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        drive = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        cls.folder = tempfile.mkdtemp(prefix="saver-", dir=drive)
        shutil.copy(SAVER, cls.folder)
        users = [u for u in os.listdir(os.path.join(drive, "users")) if u != "Public"]
        cls.allowed = ["c:\\" + os.path.basename(cls.folder).lower() + "\\", "c:\\windows\\",
                       "c:\\users\\" + users[0].lower() + "\\"]
        # Wine's own files: its fonts, which on Windows are in the Windows folder.
        cls.wine_own = ["z:\\usr\\share\\wine\\", "z:\\usr\\lib\\x86_64-linux-gnu\\wine\\"]
        # Known and not yet mended: Qt always looks for machine-wide logging
        # rules in the all-users data folder, whatever its prefix says. Only
        # this one file is let through.
        cls.known = ["c:\\programdata\\qtproject\\qtlogging.ini"]

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def traced_run(self, argument, key):
        """Runs the copied saver with argument, ends it with key once its
        window shows; returns the names its own process opened, as Windows
        paths in lower case."""
        trace = os.path.join(self.display.tmp, f"trace-{time.monotonic_ns()}")
        with open(trace, "wb") as stderr:
            proc = self.display.spawn(
                [WINE, os.path.join(self.folder, "zzVelmora.scr"), argument],
                env=self.display.env(**WINDOWS_PLATFORM, WINEDEBUG="+pid,+file"),
                cwd=self.folder, stdout=subprocess.DEVNULL, stderr=stderr)
            try:
                window = wait_for(
                    lambda: next((w for w in self.display.windows_of(proc.pid)
                                  if argument == "/s"
                                  or self.display.window_name(w) == "Settings"), None),
                    60, f"no window for {argument}")
                self.assertTrue(self.display.wait_new_frame(window, 60),
                                f"nothing drawn for {argument}")
                self.display.key(window, key)
                self.assertEqual(proc.wait(timeout=30), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
        opened = []
        process = None
        with open(trace, errors="replace") as f:
            for line in f:
                match = self.TRACE_LINE.match(line)
                if not match:
                    continue
                # The program's own process writes the first line; the
                # prefix's services it starts write theirs to the same place.
                process = process or match.group(1)
                if match.group(1) == process and match.group(2) in self.OPENING:
                    name = match.group(3).replace("\\\\", "\\").lower()
                    opened.append(re.sub(r"^\\(\?\?|\\\?)\\", "", name))
        self.assertTrue(opened, "the trace shows no file opened")
        return opened

    def check_opened(self, opened):
        outside = sorted({name for name in opened
                          if re.match(r"^[a-z]:\\", name)
                          and not name.startswith(tuple(self.allowed + self.wine_own))
                          and name not in self.known})
        self.assertEqual(outside, [], "opened outside the program's folder, "
                         "the Windows folder and the user's profile")
        # Qt's data folder is the program's own (the embedded qt.conf), so
        # that is where it looks for its logging rules.
        self.assertIn(self.allowed[0] + "qtlogging.ini", opened)

    def test_full_screen_and_settings(self):
        for argument, key in (("/s", "a"), ("/c", "Return")):
            with self.subTest(argument):
                self.check_opened(self.traced_run(argument, key))


if __name__ == "__main__":
    unittest.main()
