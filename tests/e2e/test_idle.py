"""zzvelmora-idle on a virtual X display: with no GNOME and no Wayland
compositor it takes the X server's idle time. It starts the built
zzVelmora.scr beside it once the display has had no input for the delay, a
real key ends that saver, the next idle period brings it back, and its
SIGTERM ends the saver and itself, leaving no process. It refuses to run
beside XScreenSaver's daemon and beside another watcher of the same
display; --install and --uninstall write and remove its autostart entry in
a home of the test's own, and leave a file of the user's alone.

The display has no session bus: the watcher's session-bus questions (GNOME's
idle monitor, MATE's saver) find nothing, as in a plain X11 session. Then,
on a private session bus with stand-ins for GNOME's idle monitor and session
manager (fakegnome.py), the GNOME side: the idle monitor asked before the X
server, an inhibitor keeping the saver away until it goes, no second saver,
and GNOME's shorter blank delay told once."""

import fcntl
import os
import pwd
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import DisplayTestCase, Program, limit, run_mark, wait_for
from test_daemon import alive, descendants, started_programs

WATCHER = os.environ.get("ZZVELMORA_IDLE", "")
XSCREENSAVER = shutil.which("xscreensaver")
XSCREENSAVER_COMMAND = shutil.which("xscreensaver-command")
# Short, so that the test waits little, and long enough that a saver
# started too early (at the watcher's start, or right after a key) shows.
AFTER = 3
# The stand-ins for GNOME run on the system's Python, which has the D-Bus and
# GLib bindings (scripts/deps).
SYSTEM_PYTHON = "/usr/bin/python3"
FAKE_GNOME = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fakegnome.py")


def has_gnome_stand_ins():
    return os.access(SYSTEM_PYTHON, os.X_OK) and subprocess.run(
        [SYSTEM_PYTHON, "-c", "import dbus, dbus.mainloop.glib, gi"],
        capture_output=True).returncode == 0


class WatcherTestCase(DisplayTestCase):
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

    def savers_of(self, watcher):
        """The pids of the zzVelmora.scr /s the watcher started and that run."""
        program = os.path.join(os.path.dirname(os.path.realpath(WATCHER)), "zzVelmora.scr")
        return started_programs(
            watcher.pid, lambda command: command[:2] == [program.encode(), b"/s"])

    def saver_of(self, watcher):
        """The pid of the saver the watcher started, or None."""
        savers = self.savers_of(watcher)
        return savers[0] if savers else None

    def wait_saver_window(self, watcher, timeout):
        saver = wait_for(lambda: self.saver_of(watcher), timeout,
                         "the watcher started no saver:\n" + watcher.stderr())
        windows = self.display.wait_windows(saver, 1, limit(15))
        self.assertTrue(windows, "the saver shows no window")
        return saver, windows[0]

    @staticmethod
    def end(process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def stop_watcher(self, watcher):
        """SIGTERM: it ends with 143, and nothing it started is left."""
        started = descendants(watcher.pid) | {watcher.pid}
        watcher.proc.send_signal(signal.SIGTERM)
        self.assertEqual(watcher.wait(limit(10)), 128 + signal.SIGTERM, watcher.stderr())
        left = [pid for pid in started if alive(pid)]
        self.assertEqual(left, [], "left behind")


@unittest.skipUnless(WATCHER, "ZZVELMORA_IDLE names no watcher")
class IdleWatcherTest(WatcherTestCase):

    def test_saver_after_each_idle_period_and_none_left_after_sigterm(self):
        # Times are taken before each input: the saver, seen however late,
        # must be seen at least the delay after them.
        moved = time.monotonic()
        self.display.move_mouse(5, 5)
        watcher = self.start_watcher("--after", str(AFTER))
        saver, window = self.wait_saver_window(watcher, limit(AFTER + 10))
        self.assertGreaterEqual(time.monotonic() - moved, AFTER,
                                "the saver came before the display was idle for the delay")
        self.assert_moving_waves(window)

        # A real key ends it; the watcher stays and starts no other at once.
        pressed = time.monotonic()
        self.display.key(window)
        wait_for(lambda: not alive(saver), limit(10), "a key did not end the saver")
        self.assertTrue(watcher.running(), "the watcher ended with its saver")

        # The next idle period brings it back, a new process.
        again, window = self.wait_saver_window(watcher, limit(AFTER + 10))
        self.assertNotEqual(again, saver)
        self.assertGreaterEqual(time.monotonic() - pressed, AFTER,
                                "the saver came back before the next idle period")
        self.assert_moving_waves(window)

        self.stop_watcher(watcher)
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
               "DISPLAY": self.display.name, **run_mark()}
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


@unittest.skipUnless(WATCHER, "ZZVELMORA_IDLE names no watcher")
@unittest.skipUnless(has_gnome_stand_ins(), "the system's Python has no D-Bus or GLib bindings")
class GnomeIdleTest(WatcherTestCase):
    """GNOME's side, with its two services stood in for on a bus of the
    test's own; the saver still shows on the virtual X display."""

    def setUp(self):
        self.pending = {}
        self.tmp = tempfile.mkdtemp(prefix="zzvelmora-gnome-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        bus = self.display.spawn(
            ["dbus-daemon", "--session", "--nofork", "--print-address",
             f"--address=unix:path={self.tmp}/bus"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end, bus)
        self.bus_address = self.read_line(bus.stdout, "the session bus gave no address")
        # GNOME's settings as gsettings and the watcher read them, kept in a
        # file of the test's own.
        self.settings = {"DBUS_SESSION_BUS_ADDRESS": self.bus_address,
                         "GSETTINGS_BACKEND": "keyfile",
                         "XDG_CONFIG_HOME": os.path.join(self.tmp, "config")}
        self.fake = self.display.spawn(
            [SYSTEM_PYTHON, FAKE_GNOME], env=self.display.env(**self.settings),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.end, self.fake)
        self.addCleanup(self.fake.stdin.close)
        self.expect("ready")

    def environment(self, **extra):
        values = super().environment(**self.settings)
        values.update(extra)
        return values

    def read_line(self, stream, message, timeout=15):
        """One line of stream, read through a buffer of the test's own: a
        file object's readline may take in more than one line, which select
        would then no longer see waiting."""
        pending = self.pending.setdefault(stream.fileno(), b"")
        deadline = time.monotonic() + limit(timeout)
        while b"\n" not in pending:
            ready, _, _ = select.select([stream], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(stream.fileno(), 4096) if ready else b""
            if not chunk:
                raise AssertionError(message)
            pending += chunk
        line, self.pending[stream.fileno()] = pending.split(b"\n", 1)
        return line.decode().strip()

    def expect(self, text, timeout=15):
        """Reads the stand-ins' reports up to the line text."""
        deadline = time.monotonic() + limit(timeout)
        seen = []
        while True:
            line = self.read_line(self.fake.stdout, f"no {text!r} after {seen}",
                                  max(0, deadline - time.monotonic()))
            if line == text:
                return
            seen.append(line)

    def send(self, *commands):
        for command in commands:
            self.fake.stdin.write(command + "\n")
            self.fake.stdin.flush()
            self.expect(f"done {command}")

    def set_blank_delay(self, seconds):
        subprocess.run(["gsettings", "set", "org.gnome.desktop.session", "idle-delay",
                        str(seconds)], env=self.display.env(**self.settings), check=True,
                       timeout=30)

    def test_inhibitor_keeps_the_saver_away_until_it_goes(self):
        self.set_blank_delay(600)
        watcher = self.start_watcher("--after", "2")
        # GNOME's monitor rather than the X server's idle time.
        self.expect("idle-watch 2000")

        self.send("inhibit", "idle")
        self.expect("active-watch")
        self.expect("asked 8")
        time.sleep(1)
        self.assertIsNone(self.saver_of(watcher), "started while an inhibitor keeps the session awake")

        # The inhibitor goes while the session is still idle: now.
        self.send("uninhibit")
        self.expect("asked 8")
        saver, window = self.wait_saver_window(watcher, limit(15))
        self.assert_moving_waves(window)

        # Back and idle again while the first still runs: no second saver.
        self.send("active", "idle")
        self.expect("active-watch")
        time.sleep(1)
        self.assertEqual(self.savers_of(watcher), [saver])

        # A key ends it; the next idle period brings a new one.
        self.display.key(window)
        wait_for(lambda: not alive(saver), limit(10), "a key did not end the saver")
        self.send("active", "idle")
        again, window = self.wait_saver_window(watcher, limit(15))
        self.assertNotEqual(again, saver)

        self.stop_watcher(watcher)
        self.assertEqual(watcher.stderr(), "")

    def test_gnome_blanking_first_is_told_once(self):
        warning = ("zzvelmora-idle: GNOME blanks the screen after {} idle seconds, before the"
                   " saver's 2; shorten --after or lengthen Settings, Power, Screen Blank")
        for delay, told in ((1, True), (2, True), (3, False), (0, False)):
            with self.subTest(idle_delay=delay):
                self.set_blank_delay(delay)
                watcher = self.start_watcher("--after", "2")
                self.expect("idle-watch 2000")
                self.send("idle")
                self.wait_saver_window(watcher, limit(15))
                self.stop_watcher(watcher)
                self.assertEqual(watcher.stderr().splitlines(),
                                 [warning.format(delay)] if told else [])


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
