"""The full-screen saver: one window per screen, the picture, the flag, and
what ends it."""

import time
import unittest

from harness import DisplayTestCase

RUNNING = "_SCREENSAVER_RUNNING"


def image_size(width, height, dpi=96):
    """The frame image's size for a window of width x height at dpi."""
    c = (width + height) // (2 * (dpi + dpi)) + 1
    return width // c, height // c


class SaverTestCase(DisplayTestCase):

    def open_saver(self, mode="/s", env=None):
        """Starts the saver; returns the program and its windows, one per
        screen in screen order, once each covers its screen."""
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
                time.sleep(0.5)
                first = self.display.capture(window)
                time.sleep(0.5)
                second = self.display.capture(window)
                self.assertGreater(first.distinct_colours(), 20)
                self.assertGreater(second.distinct_colours(), 20)
                self.assertTrue(first.differs_from(second))
                self.display.key(window, "a")
                self.assert_ended_cleanly(program)

    def test_sharp_blocks_and_no_cursor(self):
        self.assertGreater(self.display.visible_cursor_pixels(), 0,
                           "the root's cursor shows before the saver starts")
        program, (window,) = self.open_saver()
        time.sleep(0.5)
        # The window appeared under the pointer, which has not moved since.
        self.assertEqual(self.display.visible_cursor_pixels(), 0)

        # Each image pixel is drawn as one block of equal window pixels, so
        # no row holds more runs than the image has columns, and no column
        # more than it has rows; a smoothed enlargement changes nearly every
        # window pixel.
        capture = self.display.capture(window)
        columns, rows = image_size(capture.width, capture.height)
        for y in range(0, capture.height, 37):
            self.assertLessEqual(capture.runs_in_row(y), columns, f"row {y}")
        for x in range(0, capture.width, 37):
            self.assertLessEqual(capture.runs_in_column(x), rows, f"column {x}")
        self.assertGreater(max(capture.runs_in_row(y)
                               for y in range(0, capture.height, 37)), columns // 4)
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
                    # While the window is still settling in, its first frames
                    # keep the event loop busy long enough for queued moves
                    # to be merged; count only once it animates steadily.
                    time.sleep(1)
                    self.display.move_mouse_path(inside[:11])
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
        time.sleep(0.5)
        capture = self.display.capture(window)
        w, h = capture.width // 2, capture.height // 2
        for x, y in ((0, 0), (w, 0), (0, h), (w, h)):
            with self.subTest(quarter=(x, y)):
                self.assertGreater(capture.crop(x, y, w, h).distinct_colours(), 20)
        self.display.key(window, "a")
        self.assert_ended_cleanly(program)


class WithoutOpenGLTest(SaverTestCase):
    """A machine whose OpenGL cannot draw the waves: the toolkit is left
    without any OpenGL integration, so creating a context fails."""
    screens = ((600, 450),)
    NO_GL = {"QT_XCB_GL_INTEGRATION": "none"}

    def assert_only_opengl_warnings(self, program):
        for line in program.stderr().splitlines():
            self.assertIn("OpenGL", line)

    def test_black_screen_that_ends_as_the_saver_does(self):
        inside = [(100 + 20 * i, 100 + 10 * i) for i in range(12)]
        cases = {
            "key": lambda window: self.display.key(window, "a"),
            "click": lambda window: self.display.click(1),
            "twelfth move": lambda window: self.display.move_mouse_path(inside[11:]),
        }
        for name, act in cases.items():
            with self.subTest(name):
                self.display.move_mouse(300, 225)
                program, (window,) = self.open_saver(env=self.NO_GL)
                self.assertEqual(self.display.root_property(RUNNING), "1")
                time.sleep(0.5)
                capture = self.display.capture(window)
                self.assertEqual(capture.distinct_colours(step=5), 1)
                self.assertEqual(capture.pixel(0, 0), (0, 0, 0))
                self.assertEqual(self.display.visible_cursor_pixels(), 0)
                for button in (4, 5):
                    self.display.click(button)
                self.display.move_mouse_path(inside[:11])
                self.assert_running(program)
                act(window)
                self.assertEqual(program.wait(10), 0)
                self.assertEqual(self.display.root_property(RUNNING), "0")
                self.assert_only_opengl_warnings(program)


class TwoScreensTest(SaverTestCase):
    screens = ((480, 360), (400, 300))

    def test_one_window_per_screen_and_a_key_on_either_ends_it(self):
        for screen in range(len(self.screens)):
            with self.subTest(screen=screen):
                program, windows = self.open_saver()
                self.assertEqual(self.display.root_property(RUNNING), "1")
                time.sleep(0.5)
                for window in windows:
                    self.assertGreater(self.display.capture(window).distinct_colours(), 20)
                self.display.key(windows[screen], "a")
                self.assert_ended_cleanly(program)


if __name__ == "__main__":
    unittest.main()
