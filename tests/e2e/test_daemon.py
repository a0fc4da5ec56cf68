"""Under the real XScreenSaver daemon, as a user runs it: the daemon starts
zzVelmora in its own window when it activates, zzVelmora draws there, and it
ends cleanly, leaving no process behind, when the daemon deactivates."""

import os
import pwd
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import PROGRAM, DisplayTestCase, _wait_until, run_mark

DAEMON = shutil.which("xscreensaver")
COMMAND = shutil.which("xscreensaver-command")


def _parents():
    """Every process's parent, by process id."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                # The name in parentheses may hold spaces: split after it.
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            pass
    return parents


def descendants(pid, parents=None):
    if parents is None:
        parents = _parents()
    found, todo = set(), [pid]
    while todo:
        parent = todo.pop()
        for child, p in parents.items():
            if p == parent and child not in found:
                found.add(child)
                todo.append(child)
    return found


def started_programs(pid, is_program):
    """The live descendants of pid whose command line is_program accepts,
    leaving out their own children: the OpenGL probe is a fork of the saver,
    with the same command line, and lives for a moment at start-up."""
    # One snapshot for both questions: a copy forked between two of them
    # would be a descendant whose parent is unknown, and taken for a program.
    parents = _parents()
    found = {child for child in descendants(pid, parents)
             if alive(child) and is_program(proc_text(child, "cmdline") or [b""])}
    return sorted(child for child in found if parents.get(child) not in found)


def alive(pid):
    """True while the process runs; a zombie has ended."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def proc_text(pid, name):
    try:
        with open(f"/proc/{pid}/{name}", "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def reachable_by_others(path):
    """True when any user may run the file: every folder above it can be
    entered and the file read and run by others."""
    path = os.path.abspath(path)
    if os.stat(path).st_mode & 0o005 != 0o005:
        return False
    while path != "/":
        path = os.path.dirname(path)
        if not os.stat(path).st_mode & 0o001:
            return False
    return True


@unittest.skipUnless(DAEMON and COMMAND, "XScreenSaver is not installed")
class DaemonTest(DisplayTestCase):
    # The daemon covers the screen with a window of its own; no window
    # manager takes part.
    screens = ((640, 480),)
    window_manager = False

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zzvelmora-daemon-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        os.chmod(self.tmp, 0o755)
        # The daemon refuses to run savers as root; a user without rights
        # runs it, with a home of the test's own.
        account = pwd.getpwuid(os.geteuid())
        prefix = []
        if os.geteuid() == 0:
            account = pwd.getpwnam("nobody")
            prefix = ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}",
                      "--clear-groups"]
        self.program = PROGRAM
        if not reachable_by_others(self.program):
            self.program = os.path.join(self.tmp, "zzVelmora.scr")
            shutil.copy(PROGRAM, self.program)
            os.chmod(self.program, 0o755)
        self.home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, 0o700)
        with open(os.path.join(self.home, ".xscreensaver"), "w") as f:
            f.write("timeout: 1:00:00\ncycle: 0\nlock: False\nfade: False\n"
                    "unfade: False\nsplash: False\ndpmsEnabled: False\n"
                    "mode: one\nselected: 0\n"
                    f'programs: "zzVelmora" {self.program} -root \\n\n')
        for path in (self.home, runtime, os.path.join(self.home, ".xscreensaver")):
            os.chown(path, account.pw_uid, account.pw_gid)

        self.log_path = os.path.join(self.tmp, "log")
        env = {"HOME": self.home, "USER": account.pw_name, "LOGNAME": account.pw_name,
               "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display.name,
               "XDG_RUNTIME_DIR": runtime,
               # zzVelmora prints its frame count when it ends normally.
               "ZZVELMORA_STATS": "1", **run_mark()}
        with open(self.log_path, "wb") as log:
            self.daemon = self.display.spawn(
                prefix + [DAEMON, "-no-splash", "-verbose"], env=env, cwd=self.tmp,
                stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_daemon)
        self.assertTrue(_wait_until(lambda: self.command("-version"), 15),
                        "the daemon does not answer:\n" + self.log())

    def command(self, *args):
        return subprocess.run([COMMAND] + list(args), env=self.display.env(),
                              capture_output=True, timeout=30).returncode == 0

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def stop_daemon(self):
        if self.daemon.poll() is None:
            self.daemon.send_signal(signal.SIGTERM)
            try:
                self.daemon.wait(10)
            except subprocess.TimeoutExpired:
                self.daemon.kill()
                self.daemon.wait()

    def saver(self):
        """The pid of the zzVelmora the daemon started, or None."""
        savers = started_programs(
            self.daemon.pid,
            lambda command: command[0].decode(errors="replace") == self.program)
        return savers[0] if savers else None

    def children(self, window):
        out = self.display.run(["xwininfo", "-children", "-id", str(window)])
        return [int(m, 16) for m in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)]

    def window_exists(self, window):
        return subprocess.run(["xwininfo", "-id", str(window)], env=self.display.env(),
                              capture_output=True, timeout=30).returncode == 0

    def test_started_on_activation_draws_and_ends_on_deactivation(self):
        self.assertIsNone(self.saver(), "started before the daemon activated")
        self.assertTrue(self.command("-activate"))
        saver = _wait_until(self.saver, 15)
        self.assertIsNotNone(saver, "the daemon did not start zzVelmora:\n" + self.log())
        environment = dict(item.split(b"=", 1) for item in proc_text(saver, "environ")
                           if b"=" in item)
        window = int(environment[b"XSCREENSAVER_WINDOW"], 16)

        # Drawing inside the daemon's window, over the whole screen.
        child = _wait_until(lambda: self.children(window), 15)
        self.assertTrue(child, "nothing was embedded in the daemon's window")
        pid = self.display.run(["xprop", "-id", str(child[0]), "_NET_WM_PID"])
        self.assertIn(f"= {saver}", pid)
        self.assertEqual(self.display.geometry(child[0])[2:], (640, 480))
        _wait_until(lambda: self.display.capture(window).distinct_colours() > 20, 10)
        first = self.display.capture(window)
        self.assertGreater(first.distinct_colours(), 20)
        self.assertTrue(_wait_until(
            lambda: self.display.capture(window).differs_from(first), 5))
        started = descendants(self.daemon.pid)

        self.assertTrue(self.command("-deactivate"))
        self.assertTrue(_wait_until(lambda: not alive(saver), 5), "zzVelmora still runs")
        self.assertTrue(_wait_until(lambda: not self.window_exists(child[0]), 5),
                        "its window is still there")
        # It went through its own orderly end, which prints its frame count,
        # and said nothing else.
        said = [line for line in self.log().splitlines()
                if line.strip() and not line.startswith(("xscreensaver", "\t", " "))]
        self.assertEqual(len(said), 1, "\n".join(said))
        self.assertRegex(said[0], r"^zzVelmora: \d+ frames computed")

        self.stop_daemon()
        left = [pid for pid in started if alive(pid)]
        self.assertEqual(left, [], "left behind")
        home = f"HOME={self.home}".encode()
        left = [pid for pid in map(int, filter(str.isdigit, os.listdir("/proc")))
                if home in proc_text(pid, "environ")]
        self.assertEqual(left, [], "left behind")


if __name__ == "__main__":
    unittest.main()
