"""The full-screen saver under KWin, Plasma's compositor, on its virtual
backend with two outputs: an overlay layer surface on each output, covering
it with moving waves; started after an idle delay by our idle watcher and by
swayidle, ended by input, and started again after the next idle period; and
kept away while a client holds an idle inhibitor, which KWin's idle
protocols honour."""

import os
import re
import time
import unittest

from compositor import FakeInput, KWin
from desktoptest import (TEST_BIN, DesktopTestCase, ended_after,
                         exit_code_while_parent_held, idle_daemons, savers,
                         show_idle_inhibitor)
from harness import PROGRAM, _wait_until, limit

# Linux input codes: KEY_A, BTN_LEFT.
KEY_A, BTN_LEFT = 30, 272
MOVES_LET_PASS = 11
# (what the user does, the fake input commands): each ends the saver.
INPUT = (
    ("key", ["key %d" % KEY_A]),
    ("button", ["button %d" % BTN_LEFT]),
    ("twelfth move", ["move 7 %d" % (1 - 2 * (i % 2)) for i in range(MOVES_LET_PASS + 1)]),
)
IDLE_SECONDS = 2


def overlay_outputs(log):
    """The outputs (their wl_output objects) that the client whose
    WAYLAND_DEBUG log this is put a layer surface on, on the overlay layer
    (3)."""
    return set(re.findall(r"get_layer_surface\(new id zwlr_layer_surface_v1@\d+, "
                          r"wl_surface@\d+, (wl_output@\d+), 3, ", log))


class KWinSession(DesktopTestCase):

    def start_session(self):
        kwin = KWin()
        try:
            self.input = FakeInput(kwin, os.path.join(TEST_BIN, "fakeinput"))
        except Exception:
            kwin.close()
            raise
        self.addCleanup(self.input.close)
        return kwin

    def send(self, commands):
        for command in commands:
            self.input(command)
            # The toolkit merges moves that queue up: each its own event.
            time.sleep(0.15)

    def assert_overlay_on_every_output(self, proc):
        self.assertEqual(len(overlay_outputs(self.text(proc))), len(self.session.outputs()),
                         "not one overlay layer surface per output")
        self.assertNotIn("xdg_toplevel", self.text(proc))


@unittest.skipUnless(TEST_BIN, "ZZVELMORA_TEST_BIN is not set")
class KWinTest(KWinSession):

    def test_overlay_on_every_output_ended_by_input(self):
        for what, commands in INPUT:
            with self.subTest(what):
                saver = self.start([PROGRAM, "/s"], WAYLAND_DEBUG="client")
                self.assert_covered(lambda: saver.poll() is None)
                if what == INPUT[0][0]:
                    self.assert_moving_waves()
                self.assert_overlay_on_every_output(saver)
                self.send(commands)
                self.assertEqual(saver.wait(limit(10)), 0)


@unittest.skipUnless(TEST_BIN, "ZZVELMORA_TEST_BIN is not set")
class KWinIdleTest(KWinSession):

    def test_started_by_idle_daemons(self):
        for name, args in idle_daemons(IDLE_SECONDS):
            with self.subTest(name), ended_after(
                    self.start_idle_daemon(args, WAYLAND_DEBUG="client")) as daemon:
                first = self.wait_saver(daemon)
                self.assert_covered(lambda: first in savers(daemon))
                self.assert_moving_waves()
                self.assert_overlay_on_every_output(daemon)
                self.assertEqual(exit_code_while_parent_held(
                    first, lambda: self.send(INPUT[0][1]), limit(10)), 0)
                # The next idle period brings it back.
                second = self.wait_saver(daemon, before=(first,))
                self.assert_covered(lambda: second in savers(daemon))
                if name == "our watcher":
                    self.end_watcher(daemon)
                else:
                    self.assertEqual(exit_code_while_parent_held(
                        second, lambda: self.send(INPUT[0][1]), limit(10)), 0)

    def test_idle_inhibitor_keeps_the_saver_away(self):
        for name, args in idle_daemons(IDLE_SECONDS):
            with self.subTest(name):
                inhibitor = show_idle_inhibitor(self.session, self)
                with ended_after(self.start_idle_daemon(args)) as daemon:
                    # Several idle delays pass with nobody at the keyboard.
                    self.assertFalse(_wait_until(lambda: savers(daemon),
                                                 limit(3 * IDLE_SECONDS + 4)),
                                     "the saver started while idleness was inhibited")
                    # Once the window with the inhibitor has gone, it does start.
                    inhibitor.stdin.close()
                    self.assertEqual(inhibitor.wait(limit(10)), 0)
                    saver = self.wait_saver(daemon)
                    self.assert_covered(lambda: saver in savers(daemon))
                    self.assertEqual(exit_code_while_parent_held(
                        saver, lambda: self.send(INPUT[0][1]), limit(10)), 0)


if __name__ == "__main__":
    unittest.main()
