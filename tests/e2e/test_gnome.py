"""The full-screen saver under gnome-shell, headless with two virtual
monitors of different sizes: a full-screen window on each monitor covers
it, the top bar included, with moving waves, and input ends it; started
after an idle delay by our idle watcher, which asks the shell's idle
monitor, started again after the next idle period, and ended with the
watcher."""

import os
import time
import unittest

from compositor import GnomeShell
from desktoptest import (IDLE_WATCHER, DesktopTestCase, ended_after,
                         exit_code_while_parent_held, savers)
from harness import PROGRAM, limit

# Linux input codes: KEY_A, BTN_LEFT.
KEY_A, BTN_LEFT = 30, 272
MOVES_LET_PASS = 11
IDLE_SECONDS = 3


class GnomeShellSession(DesktopTestCase):

    def start_session(self):
        return GnomeShell()

    def moves(self, count):
        for i in range(count):
            self.session.move(7, 1 - 2 * (i % 2))
            # The toolkit merges moves that queue up: each its own event.
            time.sleep(0.15)


class GnomeShellTest(GnomeShellSession):

    def test_every_monitor_and_the_top_bar_covered_until_input(self):
        cases = (
            ("key", lambda: self.session.key(KEY_A)),
            ("button", lambda: self.session.button(BTN_LEFT)),
            ("twelfth move", lambda: self.moves(MOVES_LET_PASS + 1)),
        )
        for what, action in cases:
            with self.subTest(what):
                saver = self.start([PROGRAM, "/s"])
                self.assert_covered(lambda: saver.poll() is None)
                if what == cases[0][0]:
                    self.assert_moving_waves()
                action()
                self.assertEqual(saver.wait(limit(10)), 0)


@unittest.skipUnless(IDLE_WATCHER, "ZZVELMORA_IDLE is not set")
class GnomeShellIdleTest(GnomeShellSession):

    def test_started_by_our_watcher(self):
        with ended_after(self.start_idle_daemon(
                [IDLE_WATCHER, "--after", str(IDLE_SECONDS)])) as watcher:
            first = self.wait_saver(watcher)
            self.assert_covered(lambda: first in savers(watcher))
            self.assert_moving_waves()
            self.assertEqual(exit_code_while_parent_held(
                first, lambda: self.session.key(KEY_A), limit(10)), 0)
            # The next idle period brings it back.
            second = self.wait_saver(watcher, before=(first,))
            self.assert_covered(lambda: second in savers(watcher))
            self.end_watcher(watcher)
            # Nothing to complain about (the saver's own messages go there
            # too).
            self.assertNotIn("zzvelmora-idle:", self.text(watcher))


if __name__ == "__main__":
    unittest.main()
