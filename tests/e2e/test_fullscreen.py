"""The full-screen saver: one window per screen, the picture, the flag, and
what ends it."""

import os
import re
import time
import unittest

from harness import Display, DisplayTestCase, Host, limit, wait_for

RUNNING = "_SCREENSAVER_RUNNING"
# What a process has mapped once it has loaded an OpenGL driver (Mesa's).
GL_DRIVER = re.compile(r"swrast_dri|libGLX_mesa|llvmpipe|libgallium|libLLVM")
# An OpenGL driver that hangs or crashes when asked for a context.
GLX_STANDIN = os.path.join(os.environ.get("ZZVELMORA_TEST_BIN", ""), "glxstandin.so")
# Which drawing path the program chose, and why.
GRAPHICS_LOG = {"QT_LOGGING_RULES": "zzvelmora.graphics.debug=true"}


def chosen_path(stderr):
    """The drawing path the program reports, and the rest of its line."""
    match = re.search(r"^zzvelmora\.graphics: (opengl|raster)\b(.*)$", stderr, re.M)
    return (match.group(1), match.group(2)) if match else (None, stderr)


class SaverTestCase(DisplayTestCase):
    # The drawing path forced with ZZVELMORA_GRAPHICS; None lets the program
    # choose (raster wherever OpenGL is software, as on every test machine).
    graphics = None

    def open_saver(self, mode="/s", env=None):
        """Starts the saver; returns the program and its windows, one per
        screen in screen order, once each covers its screen."""
        if self.graphics:
            env = dict(env or {}, ZZVELMORA_GRAPHICS=self.graphics)
        program = self.start(mode, env=env)
        windows = self.display.wait_windows(program.pid, len(self.screens))
        self.assertEqual(len(windows), len(self.screens), "one window per screen")
        # The window manager needs a moment to honour the full-screen requests.
        ordered = []
        x = 0
        for width, height in self.screens:
            geometry = (x, 0, width, height)
            deadline = time.monotonic() + 10
            while True:
                covering = [w for w in windows if self.display.geometry(w) == geometry]
                if covering or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            self.assertEqual(len(covering), 1, "one window covers {}: {}".format(
                geometry, [self.display.geometry(w) for w in windows]))
            ordered.append(covering[0])
            x += width
        return program, ordered

    def assert_running(self, program, window=None):
        """The saver still runs once it has handled what was sent to it:
        shown by a frame it drew into window afterwards. A window that shows
        no frames gives it a second instead."""
        if window is None:
            self.assertIsNone(program.wait(1.0), "the saver ended")
        else:
            self.assert_keeps_running(program, window)

    def assert_ended_cleanly(self, program):
        self.assertEqual(program.wait(10), 0)
        self.assertEqual(self.display.root_property(RUNNING), "0")
        self.assertEqual(program.stderr(), "")


class FullScreenTest(SaverTestCase):
    # Not the toolkit's default window size, so only full screen covers it.
    screens = ((600, 450),)

    def test_covers_screen_animates_and_ends_on_key(self):
        for mode in ("/s", "/S"):
            with self.subTest(mode=mode):
                program, (window,) = self.open_saver(mode)
                self.assertEqual(self.display.root_property(RUNNING), "1")
                self.assert_moving_waves(window)
                self.display.key(window, "a")
                self.assert_ended_cleanly(program)

    def test_sharp_blocks_and_no_cursor(self):
        self.assertGreater(self.display.visible_cursor_pixels(), 0,
                           "the root's cursor shows before the saver starts")
        program, (window,) = self.open_saver()
        # The window appeared under the pointer, which has not moved since.
        wait_for(lambda: self.display.visible_cursor_pixels() == 0, limit(10),
                 "the pointer shows over the saver")

        self.assert_nearest_neighbour(window)
        self.display.key(window, "Escape")
        self.assert_ended_cleanly(program)

    def test_what_ends_it(self):
        inside = [(100 + 20 * i, 100 + 10 * i) for i in range(12)]
        cases = {
            "key": lambda window: self.display.key(window, "a"),
            "modifier key": lambda window: self.display.key(window, "shift"),
            "click": lambda window: self.display.click(1),
            "right click": lambda window: self.display.click(3),
            "twelfth move": lambda window: self.display.move_mouse_path(inside[11:]),
        }
        for name, act in cases.items():
            with self.subTest(name):
                # Away from the path, so that its first point is a move.
                self.display.move_mouse(300, 225)
                program, (window,) = self.open_saver()
                if name == "twelfth move":
                    # Each move once the program has read the one before:
                    # moves that queue up are merged.
                    self.display.move_mouse_taken(window, inside[:11], limit(10))
                    self.assert_running(program, window)
                act(window)
                self.assert_ended_cleanly(program)

    def test_wheel_does_not_end_it(self):
        program, (window,) = self.open_saver()
        for button in (4, 5, 4, 5):
            self.display.click(button)
        self.assert_running(program, window)
        self.display.key(window, "a")
        self.assert_ended_cleanly(program)

    def test_scaled_screen_is_covered(self):
        program, (window,) = self.open_saver(env={"QT_SCALE_FACTOR": "2"})
        capture = self.display.waves(window, limit(10))
        self.assertIsNotNone(capture, "the saver shows no waves")
        w, h = capture.width // 2, capture.height // 2
        for x, y in ((0, 0), (w, 0), (0, h), (w, h)):
            with self.subTest(quarter=(x, y)):
                self.assertGreater(capture.crop(x, y, w, h).distinct_colours(), 20)
        self.display.key(window, "a")
        self.assert_ended_cleanly(program)


class FullScreenOpenGLTest(FullScreenTest):
    """The same on the OpenGL path, which the program chooses by itself only
    where OpenGL is hardware-accelerated."""
    graphics = "opengl"


class PictureTest(SaverTestCase):
    """Both drawing paths show the frame image stretched over the screen by
    the same nearest-neighbour rule: here at a whole-number scale (a 240x135
    image, 8 times)."""
    screens = ((1920, 1080),)

    def test_nearest_neighbour_on_both_paths(self):
        for graphics in (None, "opengl"):
            with self.subTest(graphics=graphics or "automatic"):
                env = {"ZZVELMORA_GRAPHICS": graphics} if graphics else None
                program, (window,) = self.open_saver(env=env)
                self.assertIsNotNone(self.display.waves(window, limit(10)),
                                     "the saver shows no waves")
                self.assert_nearest_neighbour(window)
                self.display.key(window, "a")
                self.assert_ended_cleanly(program)


class NonIntegralPictureTest(PictureTest):
    """A 227x128 image over 1366x768: blocks 6 pixels wide, four of them
    7."""
    screens = ((1366, 768),)


class PartlyCoveredTest(SaverTestCase):
    """On the raster path, a window over the top of the saver whose lower
    edge cuts through a run of rows that show one image row: rows 99 to 101
    at 640x480 show image row 33 of 160, and the cover hides row 99. The
    rows below it keep moving with the rest."""
    screens = ((640, 480),)
    graphics = "raster"

    def test_rows_below_a_cover_keep_moving(self):
        program, (window,) = self.open_saver()
        self.assertIsNotNone(self.display.waves(window, limit(10)), "the saver shows no waves")
        cover = Host(self.display, 640, 100, cover=True)
        self.addCleanup(cover.close)
        top, height, stride = 100, 380, 3 * 640

        def rows():
            data = self.display.capture(window).crop(0, top, 640, height).data
            return [data[y * stride:(y + 1) * stride] for y in range(height)]
        first = rows()
        still = set(range(height))
        deadline = time.monotonic() + limit(5)
        while still and time.monotonic() < deadline:
            now = rows()
            still = {y for y in still if now[y] == first[y]}
        self.assertFalse(still, f"rows {sorted(y + top for y in still)[:10]} below the cover "
                                "never change")
        self.display.key(window, "a")
        self.assert_ended_cleanly(program)


class SeparateMemoryDisplay(Display):
    """A display whose X server has System V IPC objects of its own, so it
    cannot attach a program's shared memory segments, as a server on another
    machine cannot."""

    def _start_server(self, args, outer_display):
        return super()._start_server(["unshare", "--ipc"] + args, outer_display)


class SeparateMemoryTest(SaverTestCase):
    """On the raster path, an X server that cannot read the program's
    shared memory is sent the frames in requests, said once in the log, and
    shows them as any other."""
    screens = ((600, 450),)
    graphics = "raster"
    display_class = SeparateMemoryDisplay
    STRETCH = "zzvelmora.graphics: server stretch of 200x150 over 600x450: exact"
    IN_REQUESTS = ("; frames sent in requests (the X server could not attach this process's "
                   "shared memory)")

    def test_frames_sent_in_requests(self):
        program, (window,) = self.open_saver(env=GRAPHICS_LOG)
        self.assert_moving_waves(window)
        self.display.key(window, "a")
        self.assertEqual(program.wait(10), 0)
        said = [line for line in program.stderr().splitlines() if line.startswith(self.STRETCH)]
        self.assertEqual(len(said), 1, program.stderr())
        self.assertTrue(said[0].endswith(self.IN_REQUESTS), said[0])


class GraphicsChoiceTest(SaverTestCase):
    """Which drawing path the program takes, and what that loads."""
    screens = ((600, 450),)

    def gl_driver_loaded(self, program):
        with open(f"/proc/{program.pid}/maps") as maps:
            return bool(GL_DRIVER.search(maps.read()))

    def children(self, program):
        """The processes whose parent is the program, zombies too."""
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except (OSError, IndexError):
                continue
            if int(fields[1]) == program.pid:
                found.append(int(entry))
        return found

    def test_path_reported_and_raster_loads_no_gl_driver(self):
        # Every virtual display's OpenGL is a software renderer, so the
        # program chooses raster by itself. The display offers no direct
        # rendering, which tells so without loading a driver; with a driver
        # named in the environment the probe asks the renderer instead. Either
        # way it asks in a process of its own, which ends once it has answered
        # and is reaped (on a busy machine its end may come after the first
        # waves).
        cases = (("automatic", {}, "raster", "no direct rendering"),
                 ("automatic, driver named", {"GALLIUM_DRIVER": "llvmpipe"}, "raster",
                  "renderer: .*(llvmpipe|softpipe|swrast)"),
                 ("raster", {"ZZVELMORA_GRAPHICS": "raster"}, "raster", None),
                 ("opengl", {"ZZVELMORA_GRAPHICS": "opengl"}, "opengl", None))
        for name, setting, expected, reason in cases:
            with self.subTest(name):
                program, (window,) = self.open_saver(env=dict(GRAPHICS_LOG, **setting))
                self.assert_moving_waves(window)
                path, why = chosen_path(program.stderr())
                self.assertEqual(path, expected, why)
                if reason:
                    self.assertRegex(why, reason)
                if expected == "opengl":
                    # A software renderer draws the shifted coordinates faster.
                    self.assertRegex(program.stderr(), r"(?m)^zzvelmora\.graphics: opengl view: "
                                     r"shifted texture coordinates \(the software renderer")
                self.assertEqual(self.gl_driver_loaded(program), expected == "opengl")
                wait_for(lambda: not self.children(program), limit(10),
                         "the probe's process was neither ended nor reaped")
                self.display.key(window, "a")
                self.assertEqual(program.wait(10), 0)

    def test_a_probe_that_hangs_or_crashes_leaves_raster(self):
        # The driver fails only where a context is asked for: in the probe.
        if not os.path.exists(GLX_STANDIN):
            self.skipTest(f"{GLX_STANDIN} is not built")
        cases = (("hang", "no answer within"), ("crash", "ended without an answer"))
        for failure, problem in cases:
            with self.subTest(failure):
                env = dict(GRAPHICS_LOG, LD_PRELOAD=GLX_STANDIN, ZZVELMORA_TEST_GLX=failure)
                program = self.start("/s", env=env)
                # The probe's time limit, then the start.
                windows = self.display.wait_windows(program.pid, 1, timeout=limit(20))
                self.assertEqual(len(windows), 1, program.stderr())
                self.assert_moving_waves(windows[0])
                path, why = chosen_path(program.stderr())
                self.assertEqual(path, "raster", why)
                self.assertIn(problem, why)
                self.assertFalse(self.gl_driver_loaded(program))
                self.assertEqual(self.children(program), [])
                self.display.key(windows[0], "a")
                self.assertEqual(program.wait(10), 0)

    def test_unknown_value_is_named_and_the_choice_automatic(self):
        program, (window,) = self.open_saver(
            env=dict(GRAPHICS_LOG, ZZVELMORA_GRAPHICS="vulkan"))
        self.assert_moving_waves(window)
        self.display.key(window, "a")
        self.assertEqual(program.wait(10), 0)
        stderr = program.stderr()
        warnings = [line for line in stderr.splitlines()
                    if not line.startswith("zzvelmora.graphics:")]
        self.assertEqual(len(warnings), 1, stderr)
        for word in ("ZZVELMORA_GRAPHICS", "opengl", "raster"):
            self.assertIn(word, warnings[0])
        path, why = chosen_path(stderr)
        self.assertEqual(path, "raster", why)
        self.assertIn("no direct rendering", why)


class WithoutOpenGLTest(SaverTestCase):
    """A machine without OpenGL: the toolkit is left without any OpenGL
    integration, so no context can be made. The raster path draws the
    waves, also when OpenGL was asked for, and the X server stretches them."""
    screens = ((600, 450),)
    NO_GL = {"QT_XCB_GL_INTEGRATION": "none"}
    STRETCH = "zzvelmora.graphics: server stretch of 200x150 over 600x450: exact"

    def assert_only_opengl_warnings(self, program):
        # Besides the reports of who stretches the picture, said once for
        # each size the window had (the window manager may show it at
        # another size first).
        lines = program.stderr().splitlines()
        self.assertEqual(sum(line.startswith(self.STRETCH) for line in lines), 1, lines)
        for line in lines:
            if not line.startswith("zzvelmora.graphics: server stretch of "):
                self.assertIn("OpenGL", line)

    def test_waves_that_end_as_the_saver_does(self):
        inside = [(100 + 20 * i, 100 + 10 * i) for i in range(12)]
        key = lambda window: self.display.key(window, "a")
        cases = {
            "key": (key, {}),
            "click": (lambda window: self.display.click(1), {}),
            "twelfth move": (lambda window: self.display.move_mouse_path(inside[11:]), {}),
            "OpenGL asked for, key": (key, {"ZZVELMORA_GRAPHICS": "opengl"}),
        }
        for name, (act, env) in cases.items():
            with self.subTest(name):
                self.display.move_mouse(300, 225)
                program, (window,) = self.open_saver(env=dict(self.NO_GL, **GRAPHICS_LOG, **env))
                self.assertEqual(self.display.root_property(RUNNING), "1")
                self.assert_moving_waves(window)
                self.assertEqual(self.display.visible_cursor_pixels(), 0)
                for button in (4, 5):
                    self.display.click(button)
                self.display.move_mouse_taken(window, inside[:11], limit(10))
                self.assert_running(program)
                act(window)
                self.assertEqual(program.wait(10), 0)
                self.assertEqual(self.display.root_property(RUNNING), "0")
                path, why = chosen_path(program.stderr())
                self.assertEqual(path, "raster", why)
                self.assert_only_opengl_warnings(program)


class TwoScreensTest(SaverTestCase):
    screens = ((480, 360), (400, 300))

    def test_one_window_per_screen_and_a_key_on_either_ends_it(self):
        for screen in range(len(self.screens)):
            with self.subTest(screen=screen):
                program, windows = self.open_saver()
                self.assertEqual(self.display.root_property(RUNNING), "1")
                for window in windows:
                    self.assertIsNotNone(self.display.waves(window, limit(10)),
                                         "a screen shows no waves")
                self.display.key(windows[screen], "a")
                self.assert_ended_cleanly(program)


if __name__ == "__main__":
    unittest.main()
