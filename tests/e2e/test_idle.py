"""zzvelmora-idle on a virtual X display: with no GNOME and no Wayland
compositor it takes the X server's idle time. It starts the built
zzVelmora.scr beside it once the display has had no input for the delay, a
real key ends that saver, the next idle period brings it back, and its
SIGTERM ends the saver and itself, leaving no process. It refuses to run
beside XScreenSaver's daemon and beside another watcher of the same
display; --install and --uninstall write and remove its autostart entry in
a home of the test's own, and leave a file of the user's alone.

The display has no session bus: the watcher's session-bus questions (GNOME's
idle monitor, MATE's saver) find nothing, as in a plain X11 session."""

import fcntl
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import DisplayTestCase, Program, _wait_until, limit, wait_for
from test_daemon import alive, descendants, proc_text, started_programs

WATCHER = os.environ.get("ZZVELMORA_IDLE", "")
XSCREENSAVER = shutil.which("xscreensaver")
XSCREENSAVER_COMMAND = shutil.which("xscreensaver-command")
# Short, so that the test waits little, and long enough that a saver
# started too early (at the watcher's start, or right after a key) shows.
AFTER = 3


@unittest.skipUnless(WATCHER, "ZZVELMORA_IDLE names no watcher")
class IdleWatcherTest(DisplayTestCase):
    screens = ((640, 480),)

    def environment(self, **extra):
        # No session bus, no Wayland compositor: the X server is the session.
        values = {"DBUS_SESSION_BUS_ADDRESS": None, "WAYLAND_DISPLAY": None,
                  "XDG_SESSION_TYPE": "x11"}
        values.update(extra)
        return values

    def start_watcher(self, *args, **env):
        watcher = Program(self.display, list(args), env=self.environment(**env),
                          program=WATCHER)
        self.addCleanup(watcher.stop)
        return watcher

    def saver_of(self, watcher):
        """The pid of the zzVelmora.scr the watcher started, or None."""
        program = os.path.join(os.path.dirname(os.path.realpath(WATCHER)), "zzVelmora.scr")
        savers = started_programs(
            watcher.pid, lambda command: command[:2] == [program.encode(), b"/s"])
        return savers[0] if savers else None

    def wait_saver_window(self, watcher, timeout):
        saver = wait_for(lambda: self.saver_of(watcher), timeout,
                         "the watcher started no saver:\n" + watcher.stderr())
        windows = self.display.wait_windows(saver, 1, limit(15))
        self.assertTrue(windows, "the saver shows no window")
        return saver, windows[0]

    def test_saver_after_each_idle_period_and_none_left_after_sigterm(self):
        self.display.move_mouse(5, 5)
        watcher = self.start_watcher("--after", str(AFTER))
        since = time.monotonic()
        saver, window = self.wait_saver_window(watcher, limit(AFTER + 10))
        self.assertGreaterEqual(time.monotonic() - since, AFTER - 0.5,
                                "the saver came before the display was idle for the delay")
        self.assert_moving_waves(window)

        # A real key ends it; the watcher stays and starts no other at once.
        self.display.key(window)
        wait_for(lambda: not alive(saver), limit(10), "a key did not end the saver")
        ended = time.monotonic()
        self.assertTrue(watcher.running(), "the watcher ended with its saver")

        # The next idle period brings it back, a new process.
        again, window = self.wait_saver_window(watcher, limit(AFTER + 10))
        self.assertNotEqual(again, saver)
        self.assertGreaterEqual(time.monotonic() - ended, AFTER - 0.5,
                                "the saver came back before the next idle period")
        self.assert_moving_waves(window)

        started = descendants(watcher.pid) | {watcher.pid}
        watcher.proc.send_signal(signal.SIGTERM)
        self.assertEqual(watcher.wait(limit(10)), 128 + signal.SIGTERM, watcher.stderr())
        left = [pid for pid in started if alive(pid)]
        self.assertEqual(left, [], "left behind")
        self.assertEqual(watcher.stderr(), "")

    def test_a_second_watcher_of_the_display_refuses(self):
        first = self.start_watcher("--after", "600")
        lock = os.path.join(self.display.runtime_dir,
                            f"zzvelmora-idle-x11_{self.display.name.lstrip(':')}.lock")
        wait_for(lambda: self.locked(lock), limit(10), "the first watcher holds no lock")
        # The same display written another way is the same session.
        second = self.start_watcher("--after", "600", DISPLAY=self.display.name + ".0")
        self.assertEqual(second.wait(limit(10)), 1)
        self.assertEqual(second.stderr().splitlines(), [
            "zzvelmora-idle: another zzvelmora-idle already watches this session; not starting"])
        self.assertTrue(first.running())

    @staticmethod
    def locked(path):
        try:
            with open(path) as f:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return True
        except OSError:
            return False
        return False

    @unittest.skipUnless(XSCREENSAVER and XSCREENSAVER_COMMAND, "XScreenSaver is not installed")
    def test_refuses_beside_xscreensaver(self):
        tmp = tempfile.mkdtemp(prefix="zzvelmora-idle-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        os.chmod(tmp, 0o755)
        # The daemon will not run as root: a user without rights runs it,
        # with a home of the test's own, on the same display.
        account = pwd.getpwuid(os.geteuid())
        prefix = []
        if os.geteuid() == 0:
            account = pwd.getpwnam("nobody")
            prefix = ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}",
                      "--clear-groups"]
        with open(os.path.join(tmp, ".xscreensaver"), "w") as f:
            f.write("timeout: 1:00:00\nlock: False\nsplash: False\ndpmsEnabled: False\n")
        os.chown(tmp, account.pw_uid, account.pw_gid)
        env = {"HOME": tmp, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "DISPLAY": self.display.name}
        daemon = self.display.spawn(prefix + [XSCREENSAVER, "-no-splash"], env=env, cwd=tmp,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end, daemon)
        wait_for(lambda: subprocess.run([XSCREENSAVER_COMMAND, "-version"], env=env,
                                        capture_output=True, timeout=30).returncode == 0,
                 limit(15), "the daemon does not answer")

        watcher = self.start_watcher("--after", "1")
        self.assertEqual(watcher.wait(limit(10)), 1)
        self.assertEqual(watcher.stderr().splitlines(), [
            "zzvelmora-idle: XScreenSaver's daemon runs in this session and starts screen "
            "savers itself; not starting"])

    @staticmethod
    def end(process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


@unittest.skipUnless(WATCHER, "ZZVELMORA_IDLE names no watcher")
class IdleCommandLineTest(unittest.TestCase):
    """What the watcher does without watching: wrong command lines, and its
    autostart entry. No display is needed."""

    def run_watcher(self, *args, env=None):
        values = dict(os.environ)
        values.update(env or {})
        return subprocess.run([WATCHER] + list(args), env=values, capture_output=True,
                              text=True, timeout=30)

    def test_wrong_command_lines(self):
        cases = [
            (["--after"], "--after needs a number of seconds"),
            (["--after", "0"], "--after takes whole seconds from 1 to 86400, not '0'"),
            (["--after=abc"], "--after takes whole seconds from 1 to 86400, not 'abc'"),
            (["--after", "86401"], "--after takes whole seconds from 1 to 86400, not '86401'"),
            (["--after", "5", "--after", "6"], "--after is given twice"),
            (["--install", "--uninstall"], "--install and --uninstall exclude each other"),
            (["--uninstall", "--after", "5"], "--after has no meaning with --uninstall"),
            (["--bogus"], "unknown option '--bogus'"),
            (["/s"], "unexpected argument '/s'"),
        ]
        for args, why in cases:
            with self.subTest(args=args):
                result = self.run_watcher(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr,
                                 f"zzvelmora-idle: {why} (see zzvelmora-idle --help)\n")
                self.assertEqual(result.stdout, "")

    def test_install_and_uninstall_in_a_home_of_its_own(self):
        for config in (None, "elsewhere"):
            with self.subTest(XDG_CONFIG_HOME=config), \
                    tempfile.TemporaryDirectory(prefix="zzvelmora-home-") as home:
                env = {"HOME": home, "XDG_CONFIG_HOME": None}
                folder = os.path.join(home, ".config", "autostart")
                if config:
                    env["XDG_CONFIG_HOME"] = os.path.join(home, config)
                    folder = os.path.join(home, config, "autostart")
                env = {k: v for k, v in env.items() if v is not None}
                values = dict(os.environ)
                values.pop("XDG_CONFIG_HOME", None)
                values.update(env)
                entry = os.path.join(folder, "zzvelmora-idle.desktop")

                result = subprocess.run([WATCHER, "--install", "--after", "90"], env=values,
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(entry) as f:
                    text = f.read()
                self.assertIn(f"\nExec={os.path.realpath(WATCHER)} --after 90\n", text)
                if shutil.which("desktop-file-validate"):
                    check = subprocess.run(["desktop-file-validate", entry],
                                           capture_output=True, text=True)
                    self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                self.assertEqual(os.listdir(folder), ["zzvelmora-idle.desktop"])

                result = subprocess.run([WATCHER, "--uninstall"], env=values,
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.listdir(folder), [])

                # A file of the user's by the same name is neither replaced
                # nor removed.
                mine = "[Desktop Entry]\nType=Application\nName=Mine\nExec=true\n"
                with open(entry, "w") as f:
                    f.write(mine)
                for args in (["--install"], ["--uninstall"]):
                    result = subprocess.run([WATCHER] + args, env=values, capture_output=True,
                                            text=True, timeout=30)
                    self.assertEqual(result.returncode, 1, args)
                    self.assertIn("is not an entry of zzvelmora-idle's", result.stderr)
                    with open(entry) as f:
                        self.assertEqual(f.read(), mine)


if __name__ == "__main__":
    unittest.main()
