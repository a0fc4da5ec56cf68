"""The full-screen saver while screens come and go: monitors switched off,
on and to other modes under a running saver, on a real X server."""

import os

from harness import DisplayTestCase, Host, XorgDisplay, limit, wait_for

RUNNING = "_SCREENSAVER_RUNNING"

SECOND_OFF = ("--output", "DUMMY1", "--off")
SECOND_ON = ("--output", "DUMMY1", "--mode", "640x480", "--right-of", "DUMMY0")
SECOND_LARGER = ("--output", "DUMMY1", "--mode", "800x600", "--right-of", "DUMMY0")
PRIMARY_OFF = ("--output", "DUMMY0", "--off")
PRIMARY_ON = ("--output", "DUMMY0", "--mode", "800x600", "--left-of", "DUMMY1", "--primary")
ONLY_PRIMARY_ON = ("--output", "DUMMY0", "--mode", "800x600", "--pos", "0x0", "--primary")

# (what happens, the xrandr calls, one after the other, and the output whose
# window must show waves afterwards: one that came back or changed)
STEPS = (
    ("second off", (SECOND_OFF,), None),
    ("second back", (SECOND_ON,), "DUMMY1"),
    ("second at another mode", (SECOND_LARGER,), "DUMMY1"),
    ("primary off", (PRIMARY_OFF,), "DUMMY1"),
    ("primary back", (PRIMARY_ON,), "DUMMY0"),
    # Off and on three times, ending where the saver started.
    ("burst", (SECOND_OFF, SECOND_ON) * 3, "DUMMY1"),
    ("all off", (SECOND_OFF, PRIMARY_OFF), None),
    ("one back", (ONLY_PRIMARY_ON,), "DUMMY0"),
)


class ScreensTest(DisplayTestCase):
    display_class = XorgDisplay
    screens = ((800, 600), (640, 480))
    graphics = "raster"

    def setUp(self):
        self.display.reset_outputs()

    def start_saver(self, env=None):
        return self.start("/s", env=dict(env or {}, ZZVELMORA_GRAPHICS=self.graphics))

    def assert_covered(self, program):
        """Waits for the saver to settle on the screens there are; returns
        its windows by output name."""
        fault = self.display.settled_coverage_fault(program, limit(20))
        self.assertTrue(program.running(), "the saver ended")
        self.assertIsNone(fault)
        self.assertEqual(self.display.root_property(RUNNING), "1")
        by_geometry = {self.display.geometry(w): w for w in self.display.windows_of(program.pid)}
        return {name: by_geometry[geometry]
                for name, geometry in self.display.screen_geometries().items()}

    def assert_retired(self, program, retired, window):
        """None of the retired windows, those of screens that went, shows
        any more, also once the program has drawn another frame into window
        (one of those there are): hidden or closed, not left for the window
        manager to move elsewhere."""
        def check():
            shown = set(self.display.windows_of(program.pid))
            self.assertEqual(retired & shown, set(), "windows of screens that went still show")
        check()
        self.assertTrue(self.display.wait_new_frame(window, limit(10)), "no new frame")
        check()

    def resources(self, program):
        """The saver's windows, shown or not, and threads."""
        return (len(self.display.windows_of(program.pid, visible=False)),
                len(os.listdir(f"/proc/{program.pid}/task")))

    def end_with_key(self, program, window):
        self.display.key(window, "a")
        self.assertEqual(program.wait(limit(10)), 0)
        self.assertEqual(self.display.root_property(RUNNING), "0")

    def test_one_window_per_screen_through_every_change(self):
        program = self.start_saver()
        windows = self.assert_covered(program)
        at_start = self.resources(program)
        for step, calls, changed in STEPS:
            with self.subTest(step):
                before = windows
                for args in calls:
                    self.display.xrandr(*args)
                windows = self.assert_covered(program)
                self.assert_retired(program, set(before.values()) - set(windows.values()),
                                    next(iter(windows.values())))
                if changed:
                    self.assertTrue(self.display.wait_new_frame(windows[changed], limit(10)),
                                    f"no waves on {changed}")
                    self.assertGreater(
                        self.display.capture(windows[changed]).distinct_colours(), 20)
                    # One move: far from the twelfth of any window.
                    x, y, w, h = self.display.geometry(windows[changed])
                    self.display.move_mouse(x + w // 2, y + h // 2)
                    wait_for(lambda: self.display.visible_cursor_pixels() == 0, limit(5),
                             f"the pointer shows over {changed}")
                if step == "burst":
                    # Windows whose screens went, their timers and thread
                    # pools are gone again.
                    wait_for(lambda: self.resources(program) == at_start, limit(10),
                             f"{self.resources(program)} windows and threads after the"
                             f" burst, {at_start} before")
        self.end_with_key(program, next(iter(windows.values())))

    def test_screens_at_different_scale_factors(self):
        program = self.start_saver(env={"QT_SCREEN_SCALE_FACTORS": "DUMMY0=1;DUMMY1=2"})
        windows = self.assert_covered(program)
        for name, window in windows.items():
            capture = self.display.waves(window, limit(10))
            self.assertIsNotNone(capture, f"{name} shows no waves")
            w, h = capture.width // 2, capture.height // 2
            for x, y in ((0, 0), (w, 0), (0, h), (w, h)):
                with self.subTest(screen=name, quarter=(x, y)):
                    self.assertGreater(capture.crop(x, y, w, h).distinct_colours(), 20)
        self.end_with_key(program, windows["DUMMY0"])

    def test_dialog_and_preview_outlive_their_screen(self):
        # They are no saver windows: the toolkit moves them elsewhere.
        env = {"ZZVELMORA_GRAPHICS": self.graphics}
        dialog = self.start(env=env)
        (window,) = self.display.wait_windows(dialog.pid)
        host = Host(self.display, 200, 100)
        self.addCleanup(host.close)
        # Both on the second screen, one above the other.
        for moved, y in ((window, 10), (host.id, 350)):
            self.display.run(["xdotool", "windowmove", "--sync", str(moved), "900", str(y)],
                             check=True)
        preview = self.start("/p", str(host.id), env=env)
        self.assert_keeps_running(preview, host.id)
        self.display.xrandr(*SECOND_OFF)
        # Partly off the smaller root now, where no screenshot reaches.
        for program in (dialog, preview):
            self.assertIsNone(program.wait(limit(2)), "it ended with its screen")
        self.display.xrandr(*SECOND_ON)
        self.assert_keeps_running(dialog, window, seconds=1)
        self.assert_keeps_running(preview, host.id)
        self.display.key(window, "Escape")
        self.assertEqual(dialog.wait(limit(10)), 0)
        host.close()
        self.assertEqual(preview.wait(limit(10)), 0)


class ScreensOpenGLTest(ScreensTest):
    graphics = "opengl"


if __name__ == "__main__":
    import unittest
    unittest.main()
