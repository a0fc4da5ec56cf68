"""The preview: drawn inside a window of another program, for as long as that
window is shown, and started the way X11 screen-saver daemons start a saver."""

import os
import re
import subprocess
import time
import unittest

from harness import HOST_PROGRAM, DisplayTestCase, Host, _wait_until


# Daemons name their window in this variable; the tests decide when it is set.
os.environ.pop("XSCREENSAVER_WINDOW", None)


class HostedTestCase(DisplayTestCase):
    """A display with a window manager ready to manage the test's host windows."""

    screens = ((800, 600),)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not os.access(HOST_PROGRAM, os.X_OK):
            cls.display.close()
            raise unittest.SkipTest("ZZVELMORA_TEST_BIN holds no hostwindow")

    def host(self, width=320, height=240):
        host = Host(self.display, width, height)
        self.addCleanup(host.close)
        return host

    def children(self, window):
        out = self.display.run(["xwininfo", "-children", "-id", str(window)])
        return [int(m, 16) for m in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)]

    def shown_child(self, host):
        """A window shown inside the host, or None."""
        for child in self.children(host.id):
            if "Map State: IsViewable" in self.display.run(["xwininfo", "-id", str(child)]):
                return child
        return None


class PreviewTest(HostedTestCase):
    def info(self, window):
        """xwininfo's fields of a window, as a dict of text values."""
        out = self.display.run(["xwininfo", "-id", str(window)])
        fields = {}
        for line in out.splitlines():
            key, sep, value = line.strip().partition(": ")
            if sep:
                fields[key] = value
        return fields

    def wait_embedded(self, program, host):
        """The program's window once it is shown inside the host."""
        child = _wait_until(lambda: self.shown_child(host), 15)
        self.assertIsNotNone(child, "nothing was shown inside the host")
        pid = self.display.run(["xprop", "-id", str(child), "_NET_WM_PID"])
        self.assertIn(f"= {program.pid}", pid)
        return child

    def placement(self, window):
        fields = self.info(window)
        return tuple(int(fields[k]) for k in (
            "Relative upper-left X", "Relative upper-left Y", "Width", "Height",
            "Border width"))

    def test_without_opengl_it_draws_in_the_host(self):
        host = self.host()
        program = self.start("/p", str(host.id), env={"QT_XCB_GL_INTEGRATION": "none"})
        self.wait_embedded(program, host)
        self.assert_moving_waves(host.id)
        self.assertIsNone(program.wait(2.5), "the preview ended while its host was shown")
        host.command("destroy")
        self.assertEqual(program.wait(10), 0)
        for line in program.stderr().splitlines():
            self.assertIn("OpenGL", line)

    def test_fills_host_animates_and_ignores_input(self):
        # An odd size: a 166x125 frame image over 333x251 pixels.
        for graphics in (None, "opengl"):
            with self.subTest(graphics=graphics or "automatic"):
                host = self.host(333, 251)
                program = self.start("/p", str(host.id), env=(
                    {"ZZVELMORA_GRAPHICS": graphics} if graphics else None))
                preview = self.wait_embedded(program, host)

                self.assertEqual(self.placement(preview), (0, 0, 333, 251, 0))
                # A direct child of the host, so no window manager frame
                # around it.
                managed = self.display.run(["xprop", "-root", "_NET_CLIENT_LIST"])
                self.assertIn(hex(host.id), managed)
                self.assertNotIn(hex(preview), managed)

                self.assert_moving_waves(host.id)
                self.assert_nearest_neighbour(host.id)

                x, y, w, h = self.display.geometry(preview)
                for i in range(15):
                    self.display.move_mouse(x + 20 + i * 15, y + 20 + i * 10)
                    time.sleep(0.05)
                self.display.click(1)
                self.display.click(3)
                self.display.run(["xdotool", "key", "a", "Escape", "space"], check=True)
                self.display.key(preview, "Return")
                # Two watchdog ticks pass with the host still shown.
                self.assertIsNone(program.wait(2.5),
                                  "the preview ended while its host was shown")
                self.assertIsNone(self.display.root_property("_SCREENSAVER_RUNNING"))
                host.command("destroy")
                self.assertEqual(program.wait(10), 0)
                self.assertEqual(program.stderr(), "")

    def test_keeps_its_first_size(self):
        host = self.host(320, 240)
        program = self.start("/p", str(host.id))
        preview = self.wait_embedded(program, host)
        host.command("resize 400 300")
        self.assertTrue(_wait_until(
            lambda: self.display.geometry(host.id)[2:] == (400, 300), 10))
        time.sleep(1.2)
        self.assertEqual(self.placement(preview), (0, 0, 320, 240, 0))
        self.assertTrue(program.running())

    def test_ends_when_host_goes(self):
        for command in ("unmap", "destroy"):
            with self.subTest(command=command):
                host = self.host()
                program = self.start("/p", str(host.id))
                self.wait_embedded(program, host)
                host.command(command)
                gone = time.monotonic()
                self.assertEqual(program.wait(10), 0)
                # The watchdog looks once a second.
                self.assertLess(time.monotonic() - gone, 2.5)
                self.assertEqual(program.stderr(), "")

    def test_handle_naming_no_window_ends_after_a_second(self):
        # 536870911 is a well-formed X window id that no client is given.
        for handle in ("0", "not-a-number", "2147483648", "536870911"):
            with self.subTest(handle=handle):
                program = self.start("/p", handle)
                self.assertEqual(program.wait(10), 0)
                elapsed = time.monotonic() - program.started
                self.assertGreater(elapsed, 0.9)
                self.assertLess(elapsed, 5)
                self.assertEqual(program.stderr(), "")

    def test_daemon_names_window_in_environment(self):
        for form in ("0x{:x}", "{:d}"):
            with self.subTest(form=form):
                host = self.host(300, 200)
                program = self.start("-root", env={
                    "XSCREENSAVER_WINDOW": form.format(host.id)})
                preview = self.wait_embedded(program, host)
                self.assertEqual(self.placement(preview), (0, 0, 300, 200, 0))
                host.command("unmap")
                self.assertEqual(program.wait(10), 0)
                self.assertEqual(program.stderr(), "")

    def test_without_window_explains_and_opens_none(self):
        log = os.path.join(self.display.tmp, "root-events")
        with open(log, "w") as out:
            watcher = self.display.spawn(["xev", "-root", "-event", "substructure"],
                                         stdout=out, stderr=subprocess.DEVNULL)
        self.addCleanup(watcher.wait)
        self.addCleanup(watcher.terminate)
        time.sleep(0.5)
        cases = ((("-root",), None), (("/p",), None),
                 (("-root",), {"XSCREENSAVER_WINDOW": "not-a-window"}))
        for args, env in cases:
            with self.subTest(args=args, env=env):
                program = self.start(*args, env=env)
                self.assertEqual(program.wait(10), 2)
                self.assertLess(time.monotonic() - program.started, 5)
                lines = program.stderr().splitlines()
                self.assertEqual(len(lines), 1)
                self.assertIn("/p", lines[0])
        time.sleep(0.5)
        with open(log) as events:
            self.assertNotRegex(events.read(), r"(?m)^MapNotify")


if __name__ == "__main__":
    unittest.main()
