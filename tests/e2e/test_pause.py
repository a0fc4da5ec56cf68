"""Drawing only what someone can see: the saver and the settings dialog's
preview stop computing frames while their windows are unmapped or
minimised, or while the monitor is powered down, and go on when they can be
seen again.

Frames are counted by the program itself (ZZVELMORA_STATS, read on
SIGUSR1); its CPU time and voluntary context switches are read from /proc.
"""

import os
import random
import re
import signal
import time

from harness import DisplayTestCase, Host, image_size, limit, wait_for
from test_fullscreen import RUNNING, SaverTestCase

STATS = {"ZZVELMORA_STATS": "1"}
STANDIN = os.path.join(os.environ.get("ZZVELMORA_TEST_BIN", ""), "dpmsstandin.so")
# How long a paused program is watched, and the share of one core it may use
# meanwhile.
QUIET_SECONDS = 5
QUIET_CPU_SHARE = 0.002


class Counters:
    """What the kernel and the program tell of a running program."""

    def __init__(self, program):
        self.program = program
        self.pid = program.pid

    def frames(self):
        """(frames computed so far, the last frame's image size)."""
        before = len(self.program.stderr().splitlines())
        os.kill(self.pid, signal.SIGUSR1)
        lines = wait_for(
            lambda: (lambda ls: ls if len(ls) > before else None)(
                self.program.stderr().splitlines()),
            limit(10), "the program printed no frame count")
        match = re.match(r"zzVelmora: (\d+) frames computed"
                         r"(?:.*last: (\d+)x(\d+) image)?", lines[-1])
        self.program.test_case.assertIsNotNone(match, lines[-1])
        size = (int(match.group(2)), int(match.group(3))) if match.group(2) else None
        return int(match.group(1)), size

    def _threads(self, name):
        for tid in os.listdir(f"/proc/{self.pid}/task"):
            try:
                with open(f"/proc/{self.pid}/task/{tid}/{name}") as f:
                    yield f.read()
            except FileNotFoundError:
                pass

    def cpu_seconds(self):
        """CPU time of all the program's threads, counted in nanoseconds by
        the scheduler (the clock ticks of /proc/PID/stat are too coarse for a
        share of 0.2 %)."""
        return sum(int(text.split()[0]) for text in self._threads("schedstat")) / 1e9

    def wakeups(self):
        """Voluntary context switches of all the program's threads."""
        return sum(int(line.split()[1]) for text in self._threads("status")
                   for line in text.splitlines()
                   if line.startswith("voluntary_ctxt_switches:"))


class PauseTestCase(DisplayTestCase):

    def counters(self, program):
        program.test_case = self
        return Counters(program)

    def assert_drawing(self, counters, within):
        """Frames are computed again, within `within` seconds on an idle
        machine; a busy one is given more."""
        before, _ = counters.frames()
        wait_for(lambda: counters.frames()[0] > before, limit(within + 5),
                 f"no frame within {within} s", interval=0.1)

    def wait_stopped(self, counters, within, message):
        """Waits until no frame has been computed for a second: the frames
        stop within `within` seconds on an idle machine."""
        def stopped():
            before, _ = counters.frames()
            time.sleep(1)
            return counters.frames()[0] == before
        wait_for(stopped, limit(within + 5), message, interval=0)

    def wait_asleep(self, counters, polls_per_second):
        """Waits until the program has not woken up for a while: a fifth of a
        second, or under a poll's interval where it polls."""
        quiet = 0.2 if not polls_per_second else 0.2 / polls_per_second

        def asleep():
            before = counters.wakeups()
            time.sleep(quiet)
            return counters.wakeups() == before
        wait_for(asleep, limit(5), "the program does not go to sleep", interval=0)

    def assert_paused(self, counters, within, polls_per_second=0):
        """Frames stop within `within` seconds; then, for QUIET_SECONDS, no
        frame is computed, the process uses under QUIET_CPU_SHARE of a core
        and wakes up no more than the polls it is allowed."""
        self.wait_stopped(counters, within, f"frames still computed after {within} s")
        frames, _ = counters.frames()
        # The answer to SIGUSR1 is done with before the quiet time starts:
        # the program has gone back to sleep once it stops waking up.
        self.wait_asleep(counters, polls_per_second)
        cpu, wakeups = counters.cpu_seconds(), counters.wakeups()
        time.sleep(QUIET_SECONDS)
        cpu = counters.cpu_seconds() - cpu
        wakeups = counters.wakeups() - wakeups
        self.assertEqual(counters.frames()[0], frames, "frames computed while paused")
        self.assertLess(cpu / QUIET_SECONDS, QUIET_CPU_SHARE,
                        f"{cpu * 1000:.1f} ms of CPU in {QUIET_SECONDS} s while paused")
        # One wakeup per poll, and one spare for anything the toolkit does.
        self.assertLessEqual(wakeups, polls_per_second * QUIET_SECONDS + 1,
                             f"{wakeups} wakeups in {QUIET_SECONDS} s while paused")
        return wakeups


class SaverPauseTest(PauseTestCase, SaverTestCase):
    screens = ((1280, 720),)

    def test_unmapped_saver_pauses_and_goes_on_when_mapped(self):
        program, windows = self.open_saver(env=STATS)
        counters = self.counters(program)
        self.assert_drawing(counters, 0.5)
        for _ in range(2):
            for window in windows:
                self.display.run(["xdotool", "windowunmap", str(window)], check=True)
            self.assert_paused(counters, 0.5)
            for window in windows:
                self.display.run(["xdotool", "windowmap", str(window)], check=True)
            self.assert_drawing(counters, 0.5)
            # And the picture moves.
            first = self.display.capture(windows[0])
            wait_for(lambda: self.display.capture(windows[0]).differs_from(first), limit(2),
                     "the picture does not move after the window came back")
        self.assert_running(program, windows[0])


class CoverTest(PauseTestCase, SaverTestCase):
    """A window put over the whole saver and taken away again, many times in
    quick succession, as a screen locker's window comes and goes."""

    screens = ((640, 480),)

    def test_follows_a_cover_put_on_and_taken_off_quickly(self):
        program, windows = self.open_saver(env=STATS)
        counters = self.counters(program)
        cover = Host(self.display, *self.screens[0], cover=True)
        self.addCleanup(cover.close)
        self.assertEqual(self.display.geometry(cover.id), self.display.geometry(windows[0]))
        self.wait_stopped(counters, 0.5, "frames computed while covered")
        seed = int(os.environ.get("ZZVELMORA_SEED", time.time()))
        rng = random.Random(seed)
        shown = True
        for attempt in range(11):
            # Each change sent as soon as the server has the one before; an
            # odd number of them, so the saver ends up uncovered in one
            # attempt and covered in the next.
            changes = 2 * rng.randrange(0, 20) + 1
            for _ in range(changes):
                shown = not shown
                cover.command("map" if shown else "unmap")
            with self.subTest(attempt=attempt, changes=changes, covered=shown, seed=seed):
                if shown:
                    self.wait_stopped(counters, 0.5, "frames computed while covered")
                else:
                    self.assert_drawing(counters, 0.5)
        self.assert_running(program, windows[0])


class TwoScreensPauseTest(PauseTestCase, SaverTestCase):
    # Of different sizes, so that the image size of the last frame tells
    # which window computed it.
    screens = ((800, 600), (1024, 768))

    def assert_moves(self, window):
        first = self.display.capture(window)
        wait_for(lambda: self.display.capture(window).differs_from(first), limit(5),
                 f"the picture of window {window} does not move")

    def image_sizes(self, windows):
        sizes = [image_size(*self.display.geometry(w)[2:]) for w in windows]
        self.assertNotEqual(sizes[0], sizes[1])
        return sizes

    def test_each_window_pauses_by_itself(self):
        program, windows = self.open_saver(env=STATS)
        counters = self.counters(program)
        # Both draw, each on its own timer; the count tells the image size of
        # the last frame computed, and so which window computed it. Each is
        # unmapped in turn: the one of them that mostly computes the last
        # frame shows it, as its frames would keep showing up as the last if
        # it went on drawing.
        for hidden in (0, 1):
            shown = 1 - hidden
            # The window manager may give a window back at another size.
            sizes = self.image_sizes(windows)
            self.display.run(["xdotool", "windowunmap", str(windows[hidden])], check=True)
            # Until the unmapping has reached it, it may finish a frame;
            # then, for a second, every last frame is the other window's.
            def only_shown():
                end = time.monotonic() + 1
                while time.monotonic() < end:
                    if counters.frames()[1] != sizes[shown]:
                        return False
                    time.sleep(0.1)
                return True
            wait_for(only_shown, limit(5), "frames of the unmapped window", interval=0)
            self.assert_moves(windows[shown])
            # Mapped again, it draws again, and the other goes on.
            self.display.run(["xdotool", "windowmap", str(windows[hidden])], check=True)
            self.assert_moves(windows[hidden])
            self.assert_moves(windows[shown])


class MonitorPowerTest(PauseTestCase, SaverTestCase):
    """The monitor's power level comes from a stand-in for the DPMS calls,
    which answers from a file this test writes."""

    screens = ((1280, 720),)

    def setUp(self):
        if not os.path.exists(STANDIN):
            self.skipTest(f"{STANDIN} is not built")
        self.level = os.path.join(self.display.tmp, f"dpms-{time.monotonic_ns()}")
        self.set_level("on")

    def set_level(self, level):
        # Replaced at once, so that a poll never reads half a file.
        with open(self.level + ".new", "w") as f:
            f.write(level + "\n")
        os.replace(self.level + ".new", self.level)

    def open_monitored_saver(self):
        env = dict(STATS, LD_PRELOAD=STANDIN, ZZVELMORA_TEST_DPMS=self.level)
        return self.open_saver(env=env)

    def test_pauses_while_the_monitor_is_off(self):
        program, windows = self.open_monitored_saver()
        counters = self.counters(program)
        self.assert_drawing(counters, 0.5)
        for level in ("off", "standby", "suspend"):
            with self.subTest(level=level):
                self.set_level(level)
                # Polled once a second: allow one more.
                self.assert_paused(counters, 2, polls_per_second=1)
                self.set_level("on")
                self.assert_drawing(counters, 2)
                first = self.display.capture(windows[0])
                wait_for(lambda: self.display.capture(windows[0]).differs_from(first), limit(2),
                         "the picture does not move after the monitor came on")

    def test_started_while_the_monitor_is_off(self):
        # The monitor's state is read as the window is shown, not first at
        # the next poll a second later: the tick never runs. The view still
        # computes one frame on each resize, seen or not (the window is
        # shown, then made full screen); a running tick would have added one
        # every 40 ms.
        self.set_level("off")
        program, windows = self.open_monitored_saver()
        counters = self.counters(program)
        self.assert_paused(counters, 0, polls_per_second=1)
        self.assertLessEqual(counters.frames()[0], 3, "frames computed with the monitor off")
        self.set_level("on")
        self.assert_drawing(counters, 2)
        self.assertIsNotNone(self.display.waves(windows[0], limit(2)),
                             "no waves once the monitor came on")

    def test_a_key_ends_it_while_the_monitor_is_off(self):
        program, windows = self.open_monitored_saver()
        counters = self.counters(program)
        self.set_level("off")
        self.assert_paused(counters, 2, polls_per_second=1)
        self.assertEqual(self.display.root_property(RUNNING), "1")
        self.display.key(windows[0])
        self.assertEqual(program.wait(10), 0)
        self.assertEqual(self.display.root_property(RUNNING), "0")

    def test_unmapped_saver_does_not_poll(self):
        # Nothing can be seen whatever the monitor does: no poll at all.
        program, windows = self.open_monitored_saver()
        counters = self.counters(program)
        self.display.run(["xdotool", "windowunmap", str(windows[0])], check=True)
        self.assert_paused(counters, 0.5, polls_per_second=0)


class WithoutDpmsTest(PauseTestCase, SaverTestCase):
    """A server without the extension: the monitor counts as on."""

    screens = ((1280, 720),)

    def test_keeps_drawing(self):
        program, windows = self.open_saver(env=STATS)
        counters = self.counters(program)
        start, _ = counters.frames()
        # A second's worth of frames at the saver's pace, and then some.
        wait_for(lambda: counters.frames()[0] > start + 25, limit(10), "frames stop",
                 interval=0.5)
        first = self.display.capture(windows[0])
        wait_for(lambda: self.display.capture(windows[0]).differs_from(first), limit(2),
                 "the picture does not move")


class SettingsDialogPauseTest(PauseTestCase):
    screens = ((800, 600),)

    def open_dialog(self):
        program = self.start(env=STATS)
        window = wait_for(lambda: self.display.windows_of(program.pid), 15,
                          "no settings dialog")[0]
        counters = self.counters(program)
        self.assert_drawing(counters, 0.5)
        return program, window, counters

    def test_preview_pauses_while_covered(self):
        # Without a compositing manager the server tells which windows are
        # wholly covered: a window over the whole screen covers the dialog.
        program, window, counters = self.open_dialog()
        host = Host(self.display, 800, 600)
        self.addCleanup(host.close)
        self.display.run(["xdotool", "windowmove", "--sync", str(host.id), "0", "0",
                          "windowraise", str(host.id)], check=True)
        x, y, width, height = self.display.geometry(window)
        hx, hy, hwidth, hheight = self.display.geometry(host.id)
        self.assertTrue(hx <= x and hy <= y and x + width <= hx + hwidth
                        and y + height <= hy + hheight,
                        f"the window at {(hx, hy, hwidth, hheight)} does not cover the "
                        f"dialog at {(x, y, width, height)}")
        self.assert_paused(counters, 0.5)
        # Half uncovered, it draws again.
        self.display.run(["xdotool", "windowmove", "--sync", str(host.id),
                          str(x + width // 2), "0"], check=True)
        self.assert_drawing(counters, 0.5)
        host.close()
        self.assert_drawing(counters, 0.5)

    def test_preview_pauses_while_minimised(self):
        program, window, counters = self.open_dialog()
        for _ in range(2):
            self.display.run(["xdotool", "windowminimize", "--sync", str(window)], check=True)
            self.assert_paused(counters, 0.5)
            self.display.run(["xdotool", "windowactivate", "--sync", str(window)], check=True)
            self.assert_drawing(counters, 0.5)
        self.assertIsNone(program.wait(0), "the dialog ended")
