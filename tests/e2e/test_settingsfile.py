"""zzVelmora.ini beside the program belongs to the user: whatever it is, every
mode leaves it exactly as it was, and where there is none, none appears."""

import os
import shutil
import stat
import time
import unittest

from harness import PROGRAM, DisplayTestCase, Program, _wait_until

CONTENT = b"[General]\r\nkey=value\r\n; kept as written\r\n\xff\xfe odd bytes\r\n"
OLD = 1000000000  # a fixed time in the past, so any rewrite shows


def make_absent(path):
    pass


def make_content(path):
    with open(path, "wb") as f:
        f.write(CONTENT)


def make_empty(path):
    open(path, "wb").close()


def make_read_only(path):
    make_content(path)
    os.chmod(path, 0o444)


def make_directory(path):
    os.mkdir(path)
    make_content(os.path.join(path, "inside"))


def make_unreadable(path):
    make_content(path)
    os.chmod(path, 0)


STATES = [make_absent, make_content, make_empty, make_read_only, make_directory,
          make_unreadable]


def snapshot(folder):
    """Every entry below folder with its kind, mode, time and content."""
    entries = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            content = None
            if stat.S_ISREG(info.st_mode) and name != "zzVelmora.scr":
                with open(path, "rb") as f:
                    content = f.read()
            entries[os.path.relpath(path, folder)] = (
                stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode),
                info.st_mtime_ns if name != "zzVelmora.scr" else None, content)
    return entries


class SettingsFileTest(DisplayTestCase):
    screens = ((800, 600),)

    def setUp(self):
        self.folder = os.path.join(self.display.tmp, f"installed-{time.monotonic_ns()}")
        os.mkdir(self.folder)
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.program = os.path.join(self.folder, "zzVelmora.scr")
        shutil.copy2(PROGRAM, self.program)

    def run_mode(self, mode):
        """Runs one mode to its end; returns the exit code and stderr."""
        args = {"settings": ("/c",), "full screen": ("/s",),
                "preview": ("/p", "0"), "refused": ("/p",),
                "stopped": ("/s",)}[mode]
        program = Program(self.display, args, program=self.program)
        try:
            return self.end(program, mode)
        finally:
            program.stop()

    def end(self, program, mode):
        if mode in ("settings", "full screen", "stopped"):
            windows = self.display.wait_windows(program.pid)
            self.assertTrue(windows, "no window opened")
            if mode == "settings":
                _wait_until(lambda: self.display.run(
                    ["xdotool", "getactivewindow"]).strip() == str(windows[0]), 10)
                self.display.run(["xdotool", "key", "Escape"], check=True)
            else:
                # Input counts once the window manager has made it full screen.
                self.assertTrue(_wait_until(
                    lambda: self.display.geometry(windows[0]) == (0, 0, 800, 600), 10))
                if mode == "full screen":
                    # A click goes to the window under the pointer, which
                    # needs no focus to have arrived first.
                    self.display.click(1)
                else:
                    program.proc.terminate()
        return program.wait(10), program.stderr()

    def test_left_alone_by_every_mode(self):
        expected_codes = {"settings": 0, "full screen": 0, "preview": 0,
                          "refused": 2, "stopped": 143}
        for make in STATES:
            path = os.path.join(self.folder, "zzVelmora.ini")
            make(path)
            if os.path.lexists(path):
                os.utime(path, (OLD, OLD))
            os.utime(self.folder, (OLD, OLD))
            before = snapshot(self.folder)
            for mode, code in expected_codes.items():
                with self.subTest(state=make.__name__[5:], mode=mode):
                    result, stderr = self.run_mode(mode)
                    self.assertEqual(result, code)
                    if mode != "refused":
                        self.assertEqual(stderr, "")
                    self.assertEqual(snapshot(self.folder), before)
                    self.assertEqual(os.stat(self.folder).st_mtime_ns, OLD * 10**9)
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.lexists(path):
                os.chmod(path, 0o644)
                os.remove(path)


if __name__ == "__main__":
    unittest.main()
