"""A saver is stopped, and loses its window, at any moment: it must end
promptly and cleanly, and draw sensibly in windows of any size."""

import os
import random
import signal
import subprocess
import time
import unittest

import test_preview
from harness import DisplayTestCase, Host, _wait_until, limit, wait_for
from test_pause import STATS, PauseTestCase
from test_poolthreads import preload


class HostLossTest(test_preview.HostedTestCase):
    def destroy_and_expect_clean_end(self, host, program):
        # A host lost before the preview showed in it may be lost while the
        # program is still starting, which a busy machine (or a sanitized
        # build) can stretch over seconds: that start is not the reaction
        # under test, so it gets a margin of its own.
        starting = limit(5) if self.shown_child(host) is None else 0
        host.command("destroy")
        # A second between watchdog ticks, plus a busy machine. The preview's
        # window went with the host, so the program's end is what shows that
        # the preview closed.
        self.assertEqual(program.wait(limit(2.5) + starting), 0, program.stderr())
        self.assertEqual(program.stderr(), "")

    def test_host_destroyed_at_any_moment(self):
        # Before the preview has embedded itself, before the first watchdog
        # tick, between ticks and at random moments, so during frames too.
        seed = int(os.environ.get("ZZVELMORA_SEED", time.time()))
        rng = random.Random(seed)
        delays = [0.0, 0.05, 0.3, 0.8, 1.0, 1.5, 2.05] + [
            round(rng.uniform(0, 2.5), 3) for _ in range(5)]
        for delay in delays:
            with self.subTest(delay=delay, seed=seed):
                host = self.host()
                program = self.start("/p", str(host.id))
                time.sleep(delay)
                self.destroy_and_expect_clean_end(host, program)

    def test_host_destroyed_as_the_preview_appears(self):
        # The first frames are shown while the host may already be gone: the
        # preview must not hand them to the GL driver for a window that went
        # with its host.
        for delay in (0.0, 0.05, 0.1):
            with self.subTest(delay=delay):
                host = self.host()
                program = self.start("/p", str(host.id))
                self.assertTrue(_wait_until(lambda: self.shown_child(host), 15, interval=0.01),
                                "the preview did not appear")
                time.sleep(delay)
                self.destroy_and_expect_clean_end(host, program)


class PausedHostLossTest(PauseTestCase, test_preview.HostedTestCase):
    def test_host_lost_while_the_preview_is_paused(self):
        # Wholly covered, the preview computes no frame and asks for none to
        # be shown, so no frame of its own finds the host gone; it must end
        # all the same.
        for command in ("unmap", "destroy"):
            with self.subTest(command=command):
                host = self.host()
                program = self.start("/p", str(host.id), env=STATS)
                wait_for(lambda: self.shown_child(host), 15, "the preview did not appear")
                counters = self.counters(program)
                self.assert_drawing(counters, 0.5)
                cover = Host(self.display, *self.screens[0], cover=True)
                self.addCleanup(cover.close)
                self.wait_stopped(counters, 0.5, "frames computed while covered")
                host.command(command)
                self.assertEqual(program.wait(limit(2.5)), 0, program.stderr())
                # Nothing but the frame counts asked for.
                self.assertEqual([line for line in program.stderr().splitlines()
                                  if " frames computed" not in line], [])
                cover.close()


class TinyHostTest(test_preview.HostedTestCase):
    def test_tiny_and_thin_hosts(self):
        for size in ((1, 1), (1, 120), (120, 1), (2, 2), (3, 500)):
            with self.subTest(size=size):
                host = self.host(*size)
                program = self.start("/p", str(host.id))
                # Embedded at once, sized when it is shown.
                self.assertTrue(_wait_until(lambda: [
                    c for c in self.children(host.id)
                    if self.display.geometry(c)[2:] == size], 15), "not shown at the host's size")
                # A watchdog tick passes, and frames are drawn after it.
                self.assert_keeps_running(program, host.id, since=program.started,
                                          seconds=1.1)
                picture = self.display.capture(host.id)
                self.assertEqual((picture.width, picture.height), size)
                if max(size) >= 100:
                    # Rings along the long side, not one flat colour.
                    self.assertGreater(picture.distinct_colours(step=1), 1)
                host.command("destroy")
                self.assertEqual(program.wait(limit(5)), 0)
                self.assertEqual(program.stderr(), "")


class SmallScreenTest(DisplayTestCase):
    screens = ((320, 200),)

    def test_full_screen_on_a_small_screen(self):
        program = self.start("/s")
        windows = self.display.wait_windows(program.pid)
        self.assertEqual(len(windows), 1)
        self.assertTrue(_wait_until(
            lambda: self.display.geometry(windows[0]) == (0, 0, 320, 200), 10))
        first = wait_for(lambda: (lambda c: c if c.distinct_colours(step=5) > 20 else None)(
            self.display.capture(windows[0])), limit(10), "no waves on the screen")
        self.assertTrue(_wait_until(
            lambda: self.display.capture(windows[0]).differs_from(first), 5))
        # A click needs no keyboard focus to have reached the window first.
        self.display.click(1)
        self.assertEqual(program.wait(limit(5)), 0)
        self.assertEqual(program.stderr(), "")


class StopSignalTest(test_preview.HostedTestCase):
    def test_ends_promptly_on_term_and_int(self):
        for mode in ("/s", "/c", "/p"):
            for number in (signal.SIGTERM, signal.SIGINT):
                with self.subTest(mode=mode, signal=number.name):
                    host = self.host() if mode == "/p" else None
                    args = (mode, str(host.id)) if host else (mode,)
                    program = self.start(*args)
                    if host:
                        # Embedded while it is built, shown once it runs.
                        self.assertTrue(_wait_until(lambda: self.shown_child(host), 15))
                    else:
                        self.assertTrue(self.display.wait_windows(program.pid))
                    if mode == "/s":
                        self.assertEqual(
                            self.display.root_property("_SCREENSAVER_RUNNING"), "1")
                    time.sleep(0.3)
                    program.proc.send_signal(number)
                    # Stopped promptly: nothing of it shown any more, and
                    # the flag lowered.
                    wait_for(lambda: not (self.display.windows_of(program.pid)
                                          or host and self.shown_child(host)
                                          or self.display.root_property(
                                              "_SCREENSAVER_RUNNING") == "1"),
                             limit(5), "still shown after the signal")
                    self.assertEqual(program.wait(limit(5)), 128 + number)
                    self.assertNotEqual(
                        self.display.root_property("_SCREENSAVER_RUNNING"), "1")
                    self.assertEqual(self.display.windows_of(program.pid, visible=False), [])
                    if host:
                        self.assertEqual(self.children(host.id), [])
                    self.assertEqual(program.stderr(), "")


# An OpenGL driver that hangs where a context is asked for (glxstandin.c).
GLX_STANDIN = os.path.join(os.environ.get("ZZVELMORA_TEST_BIN", ""), "glxstandin.so")


class RootWatch:
    """Records the windows mapped on the display and the changes of the
    running flag from now on (xev on the root window)."""

    MARK = "_ZZVELMORA_TEST_WATCHING"

    def __init__(self, display):
        self.display = display
        self.path = os.path.join(display.tmp, f"xev-{time.monotonic_ns()}")
        self._out = open(self.path, "wb")
        self.proc = display.spawn(
            ["stdbuf", "-oL", "xev", "-root", "-event", "substructure", "-event", "property"],
            stdout=self._out, stderr=subprocess.DEVNULL)
        # Watching once it has seen a change made after its start; until
        # then the change is made again.
        wait_for(self._sees_a_change, 15, "xev does not watch the root window", interval=0.1)

    def _sees_a_change(self):
        self.display.run(["xprop", "-root", "-f", self.MARK, "8s", "-set", self.MARK, "1"],
                         check=True)
        return self.MARK in self.text()

    def text(self):
        with open(self.path, "rb") as f:
            return f.read().decode(errors="replace")

    def mapped(self):
        return [line for line in self.text().splitlines() if line.startswith("MapNotify")]

    def flag_changes(self):
        return [line for line in self.text().splitlines() if "(_SCREENSAVER_RUNNING)" in line]

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        self._out.close()


def children(pid):
    """The processes whose parent is pid."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


def catches(pid, number):
    """Whether process pid has a handler for signal number."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) >> (number - 1) & 1)
    except OSError:
        pass
    return False


def process_gone(pid):
    """Whether process pid has ended: gone, or a zombie, which the program
    that ended leaves the system to reap (its parent by then, not the
    program, which did not wait for it)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class StopDuringStartTest(DisplayTestCase):
    """Stopped while it starts, held up by an OpenGL driver that hangs: in
    the probe's copy while the drawing path is chosen automatically (the
    saver waits up to 5 s for its answer), and in the program itself where
    OpenGL is forced, as the first window is made."""

    def test_stop_before_any_window(self):
        if not os.path.exists(GLX_STANDIN):
            self.skipTest(f"{GLX_STANDIN} is not built")
        env = dict(LD_PRELOAD=preload(GLX_STANDIN), ZZVELMORA_TEST_GLX="hang")
        for graphics in ("", "opengl"):
            for moment in (0.2, 1.0, 3.0):
                for number in (signal.SIGTERM, signal.SIGINT):
                    with self.subTest(graphics=graphics or "automatic", moment=moment,
                                      signal=number.name):
                        watch = RootWatch(self.display)
                        program = self.start("/s", env=dict(env, ZZVELMORA_GRAPHICS=graphics))
                        try:
                            self.stop_and_check(program, watch, graphics, moment, number)
                        finally:
                            # A program that failed must not act on the
                            # next case's display.
                            program.stop()
                            watch.close()

    def stop_and_check(self, program, watch, graphics, moment, number):
        # Caught from main's first line on (the loader before it leaves the
        # system's default), and the probe's copy forked right after.
        wait_for(lambda: catches(program.pid, number) or not program.running(),
                 limit(5), "no handler for the signal")
        copies = [] if graphics else wait_for(
            lambda: children(program.pid) or not program.running(), limit(5),
            "no copy for the probe")
        time.sleep(max(0.0, program.started + moment - time.monotonic()))
        self.assertTrue(program.running(), program.stderr())
        self.assertEqual(children(program.pid), copies)
        program.proc.send_signal(number)
        self.assertEqual(program.wait(limit(0.5)), 128 + number,
                         "not ended promptly with its code")
        for copy in copies:
            wait_for(lambda: process_gone(copy), limit(0.5),
                     "the probe's copy outlived the program")
        self.assertEqual(watch.mapped(), [])
        self.assertEqual(watch.flag_changes(), [])
        self.assertNotEqual(self.display.root_property("_SCREENSAVER_RUNNING"), "1")
        self.assertEqual(program.stderr(), "")


if __name__ == "__main__":
    unittest.main()
