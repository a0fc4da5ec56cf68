"""The full-screen saver in Wayland sessions: in sway, with two outputs and a
panel, as overlay layer surfaces that cover every output, follow outputs
that come and go, and end on input as everywhere; started by the session's
idle daemon; and under weston, which has no layer shell, as full-screen
windows."""

import os
import re
import signal
import subprocess
import time
import unittest

from compositor import Sway, Weston
from desktoptest import TEST_BIN, ended_after, idle_daemons, show_idle_inhibitor
from desktoptest import savers as started_savers
from harness import PROGRAM, _wait_until, limit, wait_for
from test_daemon import started_programs

# (what the user does, xdotool's arguments, whether it ends the saver); the
# pointer rests on the first output before each.
MOVES_LET_PASS = 11
INPUT = (
    ("key", ("key", "a"), True),
    ("modifier alone", ("key", "shift"), True),
    ("button", ("click", "1"), True),
    ("twelfth move", ("move", MOVES_LET_PASS + 1), True),
    ("eleven moves", ("move", MOVES_LET_PASS), False),
    ("wheel", ("click", "4", "click", "5"), False),
    ("key released", ("keyup", "a"), False),
)


# The environments sessions really hand a client, and options a user may
# add: (what, arguments before /s, environment). sway started from a console
# login has XDG_SESSION_TYPE=tty (logind sets it), some sessions leave it
# unset, many setups export QT_QPA_PLATFORM=wayland. In each, /s runs on
# Wayland, with the overlay layer.
SESSION_ENVIRONMENTS = (
    ("XDG_SESSION_TYPE unset", (), {"XDG_SESSION_TYPE": None}),
    ("XDG_SESSION_TYPE=tty", (), {"XDG_SESSION_TYPE": "tty"}),
    ("XDG_SESSION_TYPE=wayland", (), {"XDG_SESSION_TYPE": "wayland"}),
    ("QT_QPA_PLATFORM=wayland", (), {"QT_QPA_PLATFORM": "wayland"}),
    ("QT_QPA_PLATFORM=wayland;xcb, tty", (),
     {"QT_QPA_PLATFORM": "wayland;xcb", "XDG_SESSION_TYPE": "tty"}),
    ("-platform wayland", ("-platform", "wayland"), {}),
    ("-nograb, no XWayland", ("-nograb",), {"DISPLAY": None}),
)


def savers(idle_daemon):
    """The process ids of the zzVelmora.scr /s the idle daemon started (not
    their OpenGL probes, nor the savers of tests running alongside)."""
    return started_programs(idle_daemon.pid,
                            lambda command: command[:2] == [PROGRAM.encode(), b"/s"])


@unittest.skipUnless(PROGRAM, "ZZVELMORA is not set")
class SwaySession(unittest.TestCase):
    """A fresh sway session for each test."""
    graphics = "raster"

    def setUp(self):
        self.sway = Sway()
        self.addCleanup(self.sway.close)
        # The pointer over the first output, where the keyboard goes too.
        self.xdotool("mousemove", "400", "300")

    def xdotool(self, *args):
        self.sway.x.run(["xdotool"] + list(args), check=True)

    def start(self, *args, **env):
        """The program started as the session starts a client, with the
        session's environment; XDG_SESSION_TYPE left unset, as some sessions
        leave it."""
        env.setdefault("ZZVELMORA_GRAPHICS", self.graphics)
        env.setdefault("XDG_SESSION_TYPE", None)
        stderr = open(os.path.join(self.sway.tmp, f"stderr-{time.monotonic_ns()}"), "w+b")
        self.addCleanup(stderr.close)
        program = self.sway.spawn([PROGRAM] + list(args), env=self.sway.session_env(**env),
                                  stderr=stderr)
        program.stderr_file = stderr
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait()))
        return program

    def uncovered(self):
        """{output: how many of its pixels show the background or panel}."""
        return {name: self.sway.uncovered(name) for name in self.sway.outputs()}

    def assert_covered(self, program, timeout=20):
        wait_for(lambda: program.poll() is not None
                 or not any(self.uncovered().values()), limit(timeout),
                 f"uncovered pixels: {self.uncovered()}")
        self.assertIsNone(program.poll(), "the saver ended")

    def assert_moving_waves(self, output):
        wait_for(lambda: self.sway.capture(output).distinct_colours() > 20, limit(10),
                 f"no waves on {output}")
        first = self.sway.capture(output)
        self.assertTrue(_wait_until(
            lambda: self.sway.capture(output).differs_from(first), limit(10)),
            f"the picture on {output} stands still")

    def managed_views(self, program):
        """The program's windows that sway manages as ordinary windows."""
        tree = self.sway.swaymsg("-t", "get_tree")
        found, todo = [], [tree]
        while todo:
            node = todo.pop()
            if node.get("pid") == program.pid:
                found.append(node)
            todo += node.get("nodes", []) + node.get("floating_nodes", [])
        return found

    def end_with_key(self, program):
        self.xdotool("mousemove", "400", "300", "key", "a")
        self.assertEqual(program.wait(limit(10)), 0)


class SwayTest(SwaySession):

    def test_overlay_on_every_output_through_changes(self):
        program = self.start("/s")
        self.assert_covered(program)
        for output in self.sway.outputs():
            self.assert_moving_waves(output)
        # Layer surfaces, not windows of a workspace.
        self.assertEqual(self.managed_views(program), [])
        steps = (
            ("added", self.sway.add_output, "X11-3"),
            ("removed", lambda: self.sway.remove_output("X11-2"), None),
            ("mode", lambda: self.sway.swaymsg("output", "X11-1", "mode", "640x480"), "X11-1"),
            ("scale", lambda: self.sway.swaymsg("output", "X11-3", "scale", "2"), "X11-3"),
        )
        for step, change, changed in steps:
            with self.subTest(step):
                change()
                self.sway.place_output_windows()
                self.assert_covered(program)
                if changed:
                    self.assert_moving_waves(changed)
        self.end_with_key(program)

    def test_input(self):
        for what, action, ends in INPUT:
            with self.subTest(what):
                program = self.start("/s")
                self.assert_covered(program)
                if action[0] == "move":
                    self.move_taken(program, action[1])
                else:
                    self.xdotool(*action)
                if ends:
                    self.assertEqual(program.wait(limit(10)), 0)
                else:
                    self.assertFalse(_wait_until(lambda: program.poll() is not None, 1),
                                     "it ended")
                    self.assert_moving_waves("X11-1")
                    self.end_with_key(program)

    def move_taken(self, program, count):
        """Moves the pointer count times over the first output, each move
        once the saver has drawn two new frames there since the move before:
        by then it has read that move. Moves that queue up unread are
        merged, and a busy machine can hold the saver up longer than any
        fixed pause."""
        for move in range(1, count + 1):
            self.xdotool("mousemove", str(200 + 10 * (move % 2)), str(300 + move))
            if move == count:
                return
            for _ in range(2):
                first = self.sway.capture("X11-1")
                drawn = _wait_until(lambda: program.poll() is not None
                                    or self.sway.capture("X11-1").differs_from(first),
                                    limit(10))
                self.assertIsNone(program.poll(), f"the saver ended on move {move}")
                self.assertTrue(drawn, f"no new frame after move {move}")


class SwayOpenGLTest(SwayTest):
    graphics = "opengl"


class SwaySessionTest(SwaySession):

    def test_started_by_the_idle_daemon(self):
        codes = os.path.join(self.sway.runtime_dir, "codes")
        env = self.sway.session_env(ZZVELMORA_GRAPHICS=self.graphics, XDG_SESSION_TYPE=None)
        idle_daemon = self.sway.spawn(
            ["swayidle", "-w", "timeout", "1", f"{PROGRAM} /s; echo $? >> {codes}"],
            env=env, stderr=subprocess.DEVNULL)
        running = []

        def exit_codes():
            if not os.path.exists(codes):
                return []
            with open(codes) as f:
                return f.read().split()

        def count():
            found = savers(idle_daemon)
            running.append(len(found))
            return found

        for round in (1, 2):
            with self.subTest(round=round):
                (pid,) = wait_for(lambda: len(count()) == 1 and count(), limit(20),
                                  "the idle daemon started no saver")
                wait_for(lambda: not any(self.uncovered().values()), limit(20),
                         f"uncovered pixels: {self.uncovered()}")
                self.xdotool("mousemove", "400", "300", "key", "a")
                wait_for(lambda: pid not in count(), limit(10), "a key did not end it")
                wait_for(lambda: len(exit_codes()) >= round, limit(10), "no exit code")
                self.assertEqual(exit_codes(), ["0"] * round)
        self.assertLessEqual(max(running), 1, "two savers ran at once")

    @unittest.skipUnless(os.access(os.path.join(TEST_BIN, "idleclient"), os.X_OK),
                         "the idle client is not built")
    def test_idle_inhibitor_keeps_the_saver_away(self):
        # sway 1.7's idle protocol (org_kde_kwin_idle) honours inhibitors on
        # visible surfaces.
        seconds = 1
        for name, args in idle_daemons(seconds):
            with self.subTest(name):
                inhibitor = show_idle_inhibitor(self.sway, self)
                daemon = self.sway.spawn(args, env=self.sway.session_env(
                    ZZVELMORA_GRAPHICS=self.graphics, XDG_SESSION_TYPE=None),
                    stderr=subprocess.DEVNULL)
                with ended_after(daemon):
                    self.assertFalse(_wait_until(lambda: started_savers(daemon),
                                                 limit(3 * seconds + 4)),
                                     "the saver started while idleness was inhibited")
                    inhibitor.stdin.close()
                    self.assertEqual(inhibitor.wait(limit(10)), 0)
                    (pid,) = wait_for(lambda: started_savers(daemon), limit(20),
                                      "the idle daemon started no saver")
                    wait_for(lambda: not any(self.uncovered().values()), limit(20),
                             f"uncovered pixels: {self.uncovered()}")
                    self.xdotool("mousemove", "400", "300", "key", "a")
                    wait_for(lambda: pid not in started_savers(daemon), limit(10),
                             "a key did not end it")

    def test_overlay_in_every_session_environment(self):
        for what, args, env in SESSION_ENVIRONMENTS:
            with self.subTest(what):
                self.overlay_in(args, env)

    def overlay_in(self, args, env):
        # The drawing path chosen by the probe, which must ask OpenGL of
        # Wayland, where the saver draws: XWayland's is taken away, so that a
        # probe there would answer that it has none.
        program = self.start(*args, "/s", ZZVELMORA_GRAPHICS="", QT_XCB_GL_INTEGRATION="none",
                             QT_LOGGING_RULES="zzvelmora.graphics.debug=true", **env)
        try:
            self.assert_covered(program)
            for output in self.sway.outputs():
                self.assert_moving_waves(output)
            # Layer surfaces: neither XWayland's windows nor toplevels.
            self.assertEqual(self.managed_views(program), [])
            self.end_with_key(program)
        finally:
            # Not in the way of the next environment's saver.
            if program.poll() is None:
                program.kill()
                program.wait()
        program.stderr_file.seek(0)
        log = program.stderr_file.read().decode(errors="replace").splitlines()
        self.assertEqual(len(log), 1, log)
        self.assertRegex(log[0], r"^zzvelmora\.graphics: \w+ \(renderer: ")

    def test_no_frames_while_the_compositor_asks_for_none(self):
        # Full-screen windows (a shell integration of the user's own leaves
        # out the layer shell) on workspaces that are then hidden: sway sends a
        # hidden surface no frame callbacks. On either path: OpenGL's swaps
        # into hidden windows must not hold the program up either.
        for graphics in ("raster", "opengl"):
            with self.subTest(graphics):
                self.no_frames_while_hidden(graphics)

    def no_frames_while_hidden(self, graphics):
        program = self.start("/s", QT_QPA_PLATFORM="wayland", ZZVELMORA_STATS="1",
                             QT_WAYLAND_SHELL_INTEGRATION="xdg-shell",
                             ZZVELMORA_GRAPHICS=graphics)
        self.assert_covered(program)

        def text():
            program.stderr_file.seek(0)
            return program.stderr_file.read()

        def frames():
            """The frames computed so far, as the program reports them."""
            reports = text().count(b"frames computed")
            program.send_signal(signal.SIGUSR1)
            wait_for(lambda: text().count(b"frames computed") > reports, limit(10),
                     "no statistics")
            return int(re.findall(rb"(\d+) frames computed", text())[-1])

        hide = "focus output X11-1, workspace 8, focus output X11-2, workspace 9"
        self.sway.swaymsg(hide)
        wait_for(lambda: all(self.uncovered().values()), limit(10), "still shown")
        time.sleep(0.5)
        hidden = frames()
        time.sleep(2)
        self.assertEqual(frames(), hidden)
        self.sway.swaymsg("focus output X11-1, workspace 1, focus output X11-2, workspace 2")
        self.assert_covered(program)
        wait_for(lambda: frames() > hidden, limit(10), "no frames once shown again")
        self.end_with_key(program)

    def test_forced_onto_xwayland(self):
        program = self.start("/s", QT_QPA_PLATFORM="xcb")
        self.assert_covered(program)
        for output in self.sway.outputs():
            self.assert_moving_waves(output)
        self.end_with_key(program)

    def test_dialog_is_an_ordinary_window(self):
        program = self.start()
        views = wait_for(lambda: self.managed_views(program), limit(20), "no dialog window")
        self.assertEqual([view["shell"] for view in views], ["xdg_shell"])
        self.xdotool("mousemove", "400", "300", "key", "Escape")
        self.assertEqual(program.wait(limit(10)), 0)

    def test_preview_without_x11_display(self):
        program = self.start("/p", "12345", DISPLAY=None)
        self.assertEqual(program.wait(limit(10)), 0)
        program.stderr_file.seek(0)
        self.assertEqual(program.stderr_file.read(), b"")


@unittest.skipUnless(PROGRAM, "ZZVELMORA is not set")
class WestonTest(unittest.TestCase):
    """A compositor without layer shell: full-screen windows, which a stop
    signal ends (its headless backend has no keyboard)."""

    def test_full_screen_window_drawn_until_stopped(self):
        weston = Weston((800, 600))
        self.addCleanup(weston.close)
        for graphics in ("raster", "opengl"):
            with self.subTest(graphics):
                log = os.path.join(weston.tmp, f"wayland-{graphics}.log")
                with open(log, "wb") as stderr:
                    # The client's side of the protocol shows what each
                    # surface is and what it is given.
                    program = weston.spawn(
                        [PROGRAM, "/s"], stderr=stderr,
                        env=weston.env(ZZVELMORA_GRAPHICS=graphics, WAYLAND_DEBUG="client"))
                    self.addCleanup(lambda p=program: p.poll() is None and (p.kill(), p.wait()))

                    def text():
                        with open(log, "rb") as f:
                            return f.read().decode(errors="replace")

                    def drawn_full_screen():
                        found = re.search(r"xdg_toplevel@\d+\.configure\(800, 600, ", text())
                        return found and text().count(".attach(wl_buffer@", found.end()) >= 10

                    wait_for(lambda: program.poll() is not None or drawn_full_screen(),
                             limit(20), "no frames drawn full screen")
                    self.assertIsNone(program.poll(), "the saver ended")
                    self.assertIn(".set_fullscreen(", text())
                    self.assertNotIn("zwlr_layer", text())
                    program.send_signal(signal.SIGTERM)
                    self.assertEqual(program.wait(limit(10)), 128 + signal.SIGTERM)
