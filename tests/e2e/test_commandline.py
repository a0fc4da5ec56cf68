"""Odd command lines, as settings pages and users type them: each selects
the mode it names and ends the way that mode ends, never by a signal."""

import resource
import shutil
import subprocess
import unittest

import test_preview
from harness import Host, _wait_until, limit

SETTINGS = "settings dialog"
FULL_SCREEN = "full screen"
NO_WINDOW = "preview of a handle that names no window"
HOSTED = "preview in a window of another program"
REFUSED = "refused"

HOST = object()  # stands for the id of a window that another program shows
LONG = 100000    # characters, within what the system passes in one argument

CASES = [
    ((), SETTINGS),
    (("",), REFUSED),
    (("/",), REFUSED),
    (("s",), REFUSED),
    (("//s",), REFUSED),
    (("/s:1",), REFUSED),
    (("/sx",), REFUSED),
    (("S",), REFUSED),
    (("/S ",), REFUSED),
    (("-S",), REFUSED),
    (("/s",), FULL_SCREEN),
    (("/S",), FULL_SCREEN),
    (("/s", "extra", "/c"), FULL_SCREEN),
    (("/c trailing junk",), SETTINGS),
    (("/c:junk", "12", "more"), SETTINGS),
    (("/C\u00e9\u4e2d\U0001f30a",), SETTINGS),
    (("\u00e9c",), SETTINGS),
    (("/\u00e7",), REFUSED),     # c with cedilla is not c
    (("/\uff43",), REFUSED),     # nor is a full-width c
    (("/c" + "x" * LONG,), SETTINGS),
    (("x" * LONG,), REFUSED),
    (("/p", "-5"), NO_WINDOW),
    (("/p", "+12"), NO_WINDOW),
    (("/p", " 12"), NO_WINDOW),
    (("/p", "0x10"), NO_WINDOW),
    (("/p", "99999999999"), NO_WINDOW),
    (("/p", ""), NO_WINDOW),
    (("/p", "\u4e2d"), NO_WINDOW),
    (("/p", "1" * LONG), NO_WINDOW),
    (("/p", "0", "extra", "/s"), NO_WINDOW),
    (("/p", HOST), HOSTED),
    (("/P", HOST, "extra", "/c"), HOSTED),
    # The toolkit's options, wherever they stand, are nobody's mode; those
    # it no longer takes (-fn, -bg) neither. An unknown option is an
    # argument like any other: here a preview of the window "/s", none.
    (("-nograb", "/s"), FULL_SCREEN),
    (("/s", "-nograb"), FULL_SCREEN),
    (("-fn", "fixed", "-bg", "red", "/s"), FULL_SCREEN),
    (("-title", "/s"), SETTINGS),
    (("-reverse", "/c", "-style", "fusion"), SETTINGS),
    (("/p", "-nograb", HOST), HOSTED),
    (("-foo", "/s"), NO_WINDOW),
]

# Started where the toolkit cannot start at all: no display to open, or no
# such platform plugin, named in the environment or on the command line.
UNSTARTABLE = [
    (("/s",), {"DISPLAY": ""}),
    # Nor one the program chooses: no toolkit option turns /s into a preview
    # that would end in silence without an X11 display.
    (("-nograb", "/s"), {"DISPLAY": "", "QT_QPA_PLATFORM": None, "WAYLAND_DISPLAY": None,
                         "XDG_SESSION_TYPE": None}),
    (("/c",), {"QT_QPA_PLATFORM": "nope"}),
    (("/p", "0", "-platform", "nope"), {}),
]


class CommandLineTest(test_preview.HostedTestCase):

    def test_each_mode_and_its_end(self):
        for args, mode in CASES:
            host = None
            if HOST in args:
                host = Host(self.display)
                self.addCleanup(host.close)
                args = tuple(str(host.id) if a is HOST else a for a in args)
            shown = tuple(a if len(a) < 40 else f"{a[:8]}... ({len(a)})" for a in args)
            with self.subTest(args=shown, mode=mode):
                program = self.start(*args)
                end = {SETTINGS: self.end_settings, FULL_SCREEN: self.end_full_screen,
                       NO_WINDOW: self.end_no_window, HOSTED: self.end_hosted,
                       REFUSED: self.end_refused}[mode]
                code = end(program, host)
                self.assertIsNotNone(code, "the program did not end")
                self.assertGreaterEqual(code, 0, "ended by a signal")
                self.assertEqual(code, 2 if mode == REFUSED else 0, program.stderr()[-3000:])
                if mode == REFUSED:
                    self.assertEqual(len(program.stderr().splitlines()), 1)
                else:
                    self.assertEqual(program.stderr(), "")

    def test_no_platform_is_an_error_not_a_crash(self):
        for args, env in UNSTARTABLE:
            with self.subTest(args=args, env=env):
                program = self.start(*args, env=env)
                code = program.wait(10)
                self.assertEqual(code, 1, program.stderr()[-3000:])
                self.assertIn("no Qt platform plugin could be initialized", program.stderr())

    def test_fatal_message_while_running_lowers_the_flag(self):
        # The toolkit's own assertion path raises the fatal message inside the
        # running saver, as a fault in the toolkit would; the debugger only
        # makes the call.
        gdb = shutil.which("gdb")
        if not gdb:
            self.skipTest("no gdb to raise a fatal message with")
        program = self.start("/s")
        self.assertTrue(self.display.wait_windows(program.pid))
        self.assertEqual(self.display.root_property("_SCREENSAVER_RUNNING"), "1")
        # The debugger may crash itself when the program exits inside the
        # call it made: no core file of it, and none in the source tree.
        result = subprocess.run(
            [gdb, "-p", str(program.pid), "-batch", "-nx", "-ex",
             'call (void) qt_assert("fatal while running", "the test", 1)'],
            capture_output=True, text=True, timeout=180, cwd=self.display.tmp,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
        if "ptrace:" in result.stdout + result.stderr:
            self.skipTest("the debugger may not attach here: " + result.stderr.strip())
        self.assertEqual(program.wait(10), 1, result.stdout + result.stderr)
        self.assertIn('ASSERT: "fatal while running"', program.stderr())
        self.assertEqual(self.display.root_property("_SCREENSAVER_RUNNING"), "0")

    def end_settings(self, program, host):
        windows = self.display.wait_windows(program.pid)
        self.assertEqual(len(windows), 1)
        self.assertEqual(self.display.window_name(windows[0]), "Settings")
        self.assertTrue(_wait_until(lambda: self.display.run(
            ["xdotool", "getactivewindow"]).strip() == str(windows[0]), 10))
        self.display.run(["xdotool", "key", "Escape"], check=True)
        return program.wait(limit(5))

    def end_full_screen(self, program, host):
        windows = self.display.wait_windows(program.pid)
        self.assertEqual(len(windows), 1)
        self.assertTrue(_wait_until(
            lambda: self.display.geometry(windows[0]) == (0, 0, 800, 600), 10))
        # A click needs no keyboard focus to have reached the window first.
        self.display.click(1)
        return program.wait(limit(5))

    def end_no_window(self, program, host):
        # Nothing to draw in: it ends without ever showing a window.
        self.assertEqual(self.windows_shown_until_exit(program), set())
        return program.wait(10)

    def end_refused(self, program, host):
        return program.wait(limit(5))

    def end_hosted(self, program, host):
        def embedded():
            out = self.display.run(["xwininfo", "-children", "-id", str(host.id)])
            return "child:" in out and "0 children" not in out
        self.assertTrue(_wait_until(embedded, 15), "nothing was embedded")
        # Its watchdog had a look at the shown host, a second after start.
        self.assert_keeps_running(program, host.id, since=program.started, seconds=1.1)
        host.command("destroy")
        return program.wait(limit(5))


if __name__ == "__main__":
    unittest.main()
