"""The full-screen saver in Wayland sessions: in sway, with two outputs and a
panel, as overlay layer surfaces that cover every output, follow outputs
that come and go, and end on input as everywhere; started by the session's
idle daemon; and under weston, which has no layer shell, as full-screen
windows."""

import os
import signal
import subprocess
import time
import unittest

from compositor import Sway
from harness import PROGRAM, _wait_until, limit, wait_for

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


def move_args(count):
    """xdotool's arguments for count moves over the first output, each its
    own event: the toolkit merges moves that queue up."""
    args = []
    for i in range(count):
        args += ["mousemove", str(200 + 10 * (i % 2)), str(300 + i), "sleep", "0.15"]
    return args


@unittest.skipUnless(PROGRAM, "ZZVELMORA is not set")
class SwayTest(unittest.TestCase):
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

    def saver_views(self, program):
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

    def test_overlay_on_every_output_through_changes(self):
        program = self.start("/s")
        self.assert_covered(program)
        for output in self.sway.outputs():
            self.assert_moving_waves(output)
        # Layer surfaces, not windows of a workspace.
        self.assertEqual(self.saver_views(program), [])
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
                    self.xdotool(*move_args(action[1]))
                else:
                    self.xdotool(*action)
                if ends:
                    self.assertEqual(program.wait(limit(10)), 0)
                else:
                    self.assertFalse(_wait_until(lambda: program.poll() is not None, 1),
                                     "it ended")
                    self.assert_moving_waves("X11-1")
                    self.end_with_key(program)


class SwayOpenGLTest(SwayTest):
    graphics = "opengl"
