"""The preview: drawn inside a window of another program, for as long as that
window is shown, and started the way X11 screen-saver daemons start a saver."""

import os
import re
import subprocess
import time
import unittest

from harness import HOST_PROGRAM, DisplayTestCase, Host, _wait_until, limit, wait_for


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

    def watch_root_maps(self):
        """Starts logging the windows mapped on the root; returns a function
        that lists those mapped since its last call. To know that the log is
        complete up to the moment it is called, that function maps a probe
        window of another program and reads the log up to the probe's map:
        the server reports maps in the order they happen."""
        log = os.path.join(self.display.tmp, f"root-maps-{time.monotonic_ns()}")
        with open(log, "w") as out:
            watcher = self.display.spawn(["xev", "-root", "-event", "substructure"],
                                         stdout=out, stderr=subprocess.DEVNULL)
        self.addCleanup(watcher.wait)
        self.addCleanup(watcher.terminate)
        read = {"offset": 0}
        mapped = re.compile(r"^MapNotify event.*\n\s+event 0x[0-9a-f]+, window (0x[0-9a-f]+)", re.M)

        def probe_logged(timeout):
            """Maps a probe window; returns the windows mapped before it, or
            None if its map did not reach the log in time."""
            probe = Host(self.display, 1, 1)
            try:
                # The window on the root that holds the probe: the window
                # manager's frame around it, or the probe itself.
                tree = self.display.run(["xwininfo", "-tree", "-id", str(probe.id)])
                root = re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1)
                parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1)
                top = hex(probe.id) if parent == root else parent

                def logged():
                    with open(log) as f:
                        text = f.read()[read["offset"]:]
                    for match in mapped.finditer(text):
                        if match.group(1) == top:
                            return text[:match.start()], match.end()
                    return None
                found = _wait_until(logged, timeout)
            finally:
                probe.close()
            if not found:
                return None
            before, end = found
            read["offset"] += end
            return mapped.findall(before)

        # The watcher selects the root's events a moment after it starts.
        wait_for(lambda: probe_logged(2) is not None, 30, "the root's maps are not logged")

        def maps_since():
            found = probe_logged(15)
            if found is None:
                raise AssertionError("the probe's map never reached the log")
            return found
        return maps_since

    def windows_shown_until_exit(self, program):
        """Every window of the program seen shown, polled until it ends."""
        shown = set()
        while program.running():
            shown.update(self.display.windows_of(program.pid))
        return shown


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
        self.assert_keeps_running(program, host.id, seconds=1.1)
        host.command("destroy")
        self.assertEqual(program.wait(limit(10)), 0)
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
                shown = time.monotonic()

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
                # Two watchdog ticks pass with the host still shown; they were
                # due a second and two after the preview was built.
                self.assert_keeps_running(program, host.id, since=shown, seconds=2.2)
                self.assertIsNone(self.display.root_property("_SCREENSAVER_RUNNING"))
                host.command("destroy")
                self.assertEqual(program.wait(limit(10)), 0)
                self.assertEqual(program.stderr(), "")

    def test_keeps_its_first_size(self):
        host = self.host(320, 240)
        program = self.start("/p", str(host.id))
        preview = self.wait_embedded(program, host)
        host.command("resize 400 300")
        self.assertTrue(_wait_until(
            lambda: self.display.geometry(host.id)[2:] == (400, 300), 10))
        # A watchdog tick passes after the host's change.
        self.assert_keeps_running(program, host.id, seconds=1.1)
        self.assertEqual(self.placement(preview), (0, 0, 320, 240, 0))

    def test_ends_when_host_goes(self):
        # The watchdog looks once a second. A hidden host keeps its windows:
        # the preview is seen to close when it unmaps itself. A destroyed host
        # takes the preview's window along, and only the end of the program
        # tells that the preview closed.
        def unmapped(host, preview):
            return lambda: preview not in self.children(host.id) or "Map State: IsUnMapped" \
                in self.display.run(["xwininfo", "-id", str(preview)])
        for command in ("unmap", "destroy"):
            with self.subTest(command=command):
                host = self.host()
                program = self.start("/p", str(host.id))
                preview = self.wait_embedded(program, host)
                host.command(command)
                if command == "unmap":
                    wait_for(unmapped(host, preview), limit(2.5), "the preview stayed")
                else:
                    self.assertEqual(program.wait(limit(2.5)), 0)
                self.assertEqual(program.wait(10), 0)
                self.assertEqual(program.stderr(), "")

    def test_handle_naming_no_window_ends_and_shows_nothing(self):
        # 536870911 is a well-formed X window id that no client is given.
        maps_since = self.watch_root_maps()
        for handle in ("0", "not-a-number", "2147483648", "99999999", "536870911"):
            with self.subTest(handle=handle):
                program = self.start("/p", handle)
                self.assertEqual(self.windows_shown_until_exit(program), set())
                self.assertEqual(program.wait(10), 0)
                self.assertEqual(maps_since(), [])
                self.assertEqual(program.stderr(), "")

    def test_fills_host_under_the_toolkits_scaling(self):
        # The host's size is in the screen's pixels; the toolkit scales the
        # preview's. A size the ratio cannot express in whole logical pixels
        # is covered, with the least beyond it that the host then clips.
        cases = (("2", (320, 200), 0), ("1.5", (320, 200), 0), ("1.5", (301, 203), 1),
                 ("2", (321, 201), 1))
        for factor, size, spill in cases:
            with self.subTest(factor=factor, size=size):
                host = self.host(*size)
                program = self.start("/p", str(host.id), env={"QT_SCALE_FACTOR": factor})
                preview = self.wait_embedded(program, host)
                x, y, width, height, border = self.placement(preview)
                self.assertEqual((x, y, border), (0, 0, 0))
                for got, wanted in ((width, size[0]), (height, size[1])):
                    self.assertGreaterEqual(got, wanted)
                    self.assertLessEqual(got, wanted + spill)
                wait_for(lambda: self.display.capture(host.id).distinct_colours() > 20, 10,
                         "no waves in the host")
                host.command("destroy")
                self.assertEqual(program.wait(10), 0)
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
        maps_since = self.watch_root_maps()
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
                self.assertEqual(maps_since(), [])


if __name__ == "__main__":
    unittest.main()
