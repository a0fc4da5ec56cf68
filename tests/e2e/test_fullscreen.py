"""The full-screen saver: one window per screen, the flag, and what ends it."""

import time
import unittest

from harness import DisplayTestCase


class FullScreenTest(DisplayTestCase):
    screens = ((640, 480),)

    def open_saver(self, mode="/s"):
        program = self.start(mode)
        windows = self.display.wait_windows(program.pid)
        self.assertEqual(len(windows), 1)
        # The window manager needs a moment to honour the full-screen request.
        deadline = time.monotonic() + 10
        while self.display.geometry(windows[0]) != (0, 0, 640, 480):
            self.assertLess(time.monotonic(), deadline, "window never covered the screen")
            time.sleep(0.1)
        return program, windows[0]

    def test_covers_screen_animates_and_ends_on_key(self):
        for mode in ("/s", "/S"):
            with self.subTest(mode=mode):
                program, window = self.open_saver(mode)
                self.assertEqual(self.display.root_property("_SCREENSAVER_RUNNING"), "1")
                time.sleep(0.5)
                first = self.display.capture(window)
                time.sleep(0.5)
                second = self.display.capture(window)
                self.assertGreater(first.distinct_colours(), 20)
                self.assertTrue(first.differs_from(second))
                self.display.key(window, "a")
                self.assertEqual(program.wait(5), 0)
                self.assertEqual(self.display.root_property("_SCREENSAVER_RUNNING"), "0")
                self.assertEqual(program.stderr(), "")


if __name__ == "__main__":
    unittest.main()
