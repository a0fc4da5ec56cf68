"""Started with -display, the program works on that display in every mode,
whatever DISPLAY names: it draws there, embeds itself there and raises and
lowers the running flag there."""

import unittest

import test_preview
from harness import Display, _wait_until

RUNNING = "_SCREENSAVER_RUNNING"


class DisplayOptionTest(test_preview.HostedTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # What DISPLAY names: a display the program must leave alone.
        try:
            cls.other = Display(((640, 480),), window_manager=False)
        except Exception:
            cls.display.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.other.close()
        super().tearDownClass()

    def start_on_display(self, *args, env=None):
        """Starts the program with DISPLAY naming the other display and
        -display naming the test's display, at the place args has None."""
        args = [a for arg in args
                for a in (("-display", self.display.name) if arg is None else (arg,))]
        return self.start(*args, env=dict(env or {}, DISPLAY=self.other.name))

    def assert_other_display_untouched(self):
        self.assertIsNone(self.other.root_property(RUNNING))
        self.assertIn("0 children", self.other.run(["xwininfo", "-root", "-children"]))

    def assert_animates(self, window):
        self.assert_moving_waves(window)

    def test_full_screen(self):
        for args in (("/s", None), (None, "/s")):
            with self.subTest(args=args):
                program = self.start_on_display(*args)
                windows = self.display.wait_windows(program.pid)
                self.assertEqual(len(windows), 1)
                self.assertTrue(_wait_until(
                    lambda: self.display.geometry(windows[0]) == (0, 0, 800, 600), 10))
                self.assertEqual(self.display.root_property(RUNNING), "1")
                self.assert_animates(windows[0])
                self.assert_other_display_untouched()
                self.display.key(windows[0], "a")
                self.assertEqual(program.wait(10), 0)
                self.assertEqual(self.display.root_property(RUNNING), "0")
                self.assert_other_display_untouched()
                self.assertEqual(program.stderr(), "")

    def test_preview_and_daemon_start(self):
        for how in ("/p", "-root"):
            with self.subTest(how=how):
                host = self.host(300, 200)
                if how == "/p":
                    program = self.start_on_display(None, "/p", str(host.id))
                else:
                    program = self.start_on_display(
                        "-root", None, env={"XSCREENSAVER_WINDOW": hex(host.id)})
                child = _wait_until(lambda: self.shown_child(host), 15)
                self.assertIsNotNone(child, "nothing was shown inside the host")
                self.assertEqual(self.display.geometry(child)[2:], (300, 200))
                self.assert_animates(host.id)
                # Its watchdog had a look at the shown host, a second after start.
                self.assert_keeps_running(program, host.id, since=program.started, seconds=1.1)
                self.assertNotEqual(self.display.root_property(RUNNING), "1")
                self.assert_other_display_untouched()
                host.command("unmap")
                self.assertEqual(program.wait(10), 0)
                self.assertEqual(program.stderr(), "")

    def test_settings_dialog(self):
        program = self.start_on_display("/c", None)
        windows = self.display.wait_windows(program.pid)
        self.assertEqual([self.display.window_name(w) for w in windows], ["Settings"])
        self.assert_other_display_untouched()
        self.display.key(windows[0], "Escape")
        self.assertEqual(program.wait(10), 0)
        self.assertEqual(program.stderr(), "")


if __name__ == "__main__":
    unittest.main()
