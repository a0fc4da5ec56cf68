"""The full-screen saver under gnome-shell, headless with two virtual
monitors of different sizes: a full-screen window on each monitor covers
it, the top bar included, with moving waves, and input ends it; started
after an idle delay by our idle watcher, which asks the shell's idle
monitor, started again after the next idle period, kept away while the
session manager says idleness is inhibited, and ended with the watcher."""

import time
import unittest

import dbusclient
from compositor import GnomeShell
from desktoptest import (IDLE_WATCHER, DesktopTestCase, ended_after,
                         exit_code_while_parent_held, savers)
from harness import PROGRAM, _wait_until, limit

# Linux input codes: KEY_A, BTN_LEFT.
KEY_A, BTN_LEFT = 30, 272
MOVES_LET_PASS = 11
IDLE_SECONDS = 3
# GNOME's inhibitor flag for "the session is not to be marked idle".
INHIBIT_IDLE = 8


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

    def test_session_manager_inhibitor_keeps_the_saver_away(self):
        # gnome-shell offers no Wayland idle inhibitor: GNOME's programs ask
        # the session manager, which a headless shell does not have. A
        # stand-in answers as it does while a video plays, until it lets go.
        inhibited = [True]
        manager = dbusclient.Service(self.session.bus_address, "org.gnome.SessionManager", {
            ("org.gnome.SessionManager", "IsInhibited"):
                lambda flags: ("b", [inhibited[0] and bool(flags & INHIBIT_IDLE)])})
        self.addCleanup(manager.close)
        with ended_after(self.start_idle_daemon(
                [IDLE_WATCHER, "--after", str(IDLE_SECONDS)])) as watcher:
            self.assertFalse(_wait_until(lambda: savers(watcher), limit(3 * IDLE_SECONDS + 4)),
                             "the saver started while idleness was inhibited")
            inhibited[0] = False
            manager.emit("/org/gnome/SessionManager", "org.gnome.SessionManager",
                         "InhibitorRemoved", "o", "/org/gnome/SessionManager/Inhibitor1")
            saver = self.wait_saver(watcher)
            self.assert_covered(lambda: saver in savers(watcher))
            self.end_watcher(watcher)


if __name__ == "__main__":
    unittest.main()
