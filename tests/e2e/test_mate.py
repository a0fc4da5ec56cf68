"""Under MATE's screen saver, with the package installed: chosen as its theme
by its desktop entry, zzVelmora draws moving waves over every screen when
the saver activates, and ends, leaving no process behind, when it
deactivates.

The package is unpacked into a folder of its own (ZZVELMORA_ROOT), never into
the machine: MATE's saver runs savers only from the hack folder
/usr/libexec/xscreensaver, so the package's hack folder is mounted there in a
mount namespace of the saver's own, which nothing outside it sees. The
theme is chosen with gsettings, through its keyfile backend, which needs a
session bus: the test starts one of its own."""

import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import DisplayTestCase, XorgDisplay, _wait_until, run_mark, wait_for
from test_daemon import alive, descendants, proc_text, started_programs

ROOT = os.environ.get("ZZVELMORA_ROOT", "")
HACKS = "/usr/libexec/xscreensaver"
SAVER = shutil.which("mate-screensaver")
COMMAND = shutil.which("mate-screensaver-command")


def runs_as_root():
    return os.geteuid() == 0


@unittest.skipUnless(ROOT, "ZZVELMORA_ROOT names no unpacked package")
@unittest.skipUnless(SAVER and COMMAND, "mate-screensaver is not installed")
@unittest.skipUnless(runs_as_root() and os.path.isdir(HACKS) and shutil.which("unshare"),
                     "mounting the package's hack folder needs root, unshare and a hack folder")
class MateTest(DisplayTestCase):
    # Two monitors, which the saver covers with a window of its own each. It
    # learns of them through RandR alone, so the server is Xorg with two
    # outputs: on a Xinerama-only server it sees one monitor spanning both.
    display_class = XorgDisplay
    screens = ((800, 600), (640, 480))
    window_manager = False

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zzvelmora-mate-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        os.chmod(self.tmp, 0o755)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(os.path.join(self.home, "runtime"), 0o700)
        # The saver, its bus and the savers it starts run as a user without
        # rights, as on a desktop, with a home of the test's own.
        account = pwd.getpwnam("nobody")
        for folder, _, _ in os.walk(self.home):
            os.chown(folder, account.pw_uid, account.pw_gid)
        self.user = ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}",
                     "--clear-groups"]
        self.env = {
            "HOME": self.home, "USER": account.pw_name, "LOGNAME": account.pw_name,
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display.name,
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            # The package's desktop entry beside the system's.
            "XDG_DATA_DIRS": f"{ROOT}/usr/share:/usr/share",
            "GSETTINGS_BACKEND": "keyfile",
            **run_mark(),
        }
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.start_bus()
        for key, value in (("mode", "single"), ("themes", "['screensavers-zzvelmora']"),
                           ("lock-enabled", "false"), ("idle-activation-enabled", "false")):
            subprocess.run(self.user + ["gsettings", "set", "org.mate.screensaver", key, value],
                           env=self.env, check=True, capture_output=True, timeout=30)

        self.log_path = os.path.join(self.tmp, "log")
        mount = f'mount --bind "$0" {HACKS} && exec "$@"'
        with open(self.log_path, "wb") as log:
            self.saver = self.display.spawn(
                ["unshare", "--mount", "--propagation", "private", "sh", "-c", mount,
                 os.path.join(ROOT, HACKS.lstrip("/"))] + self.user + [SAVER, "--no-daemon"],
                env=self.env, cwd=self.tmp, stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop, self.saver)
        self.assertTrue(_wait_until(lambda: self.command("--query"), 15),
                        "the saver does not answer:\n" + self.log())

    def start_bus(self):
        read_fd, write_fd = os.pipe()
        bus = subprocess.Popen(
            self.user + ["dbus-daemon", "--session", "--nofork",
                         f"--print-address={write_fd}", f"--address=unix:dir={self.home}"],
            pass_fds=(write_fd,), env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.addCleanup(self.stop, bus)
        self.bus = bus
        with os.fdopen(read_fd) as pipe:
            address = pipe.readline().strip()
        self.assertTrue(address, "the session bus did not start")
        return address

    def stop(self, proc):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def command(self, *args):
        return subprocess.run(self.user + [COMMAND] + list(args), env=self.env,
                              capture_output=True, timeout=30).returncode == 0

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def savers(self):
        """The pids of the zzVelmora processes the saver started."""
        return started_programs(
            self.saver.pid,
            lambda command: os.path.basename(command[0].decode()) == "zzVelmora.scr")

    def screen_captures(self):
        """The root window's picture over each screen."""
        capture = self.display.capture()
        x, shots = 0, []
        for width, height in self.display.screens:
            shots.append(capture.crop(x, 0, width, height))
            x += width
        return shots

    def test_activated_draws_over_every_screen_and_ends_on_deactivation(self):
        self.assertEqual(self.savers(), [], "started before the saver activated")
        self.assertTrue(self.command("--activate"))
        savers = wait_for(lambda: (lambda s: s if len(s) >= len(self.screens) else None)(
            self.savers()), 15, "no saver per screen:\n" + self.log())
        self.assertEqual(len(savers), len(self.screens))

        # Moving waves over every screen.
        wait_for(lambda: all(shot.distinct_colours() > 20 for shot in self.screen_captures()),
                 15, "no waves over every screen")
        first = self.screen_captures()
        wait_for(lambda: all(now.differs_from(then) for now, then
                             in zip(self.screen_captures(), first)),
                 10, "the waves do not move on every screen")
        started = descendants(self.saver.pid)

        self.assertTrue(self.command("--deactivate"))
        wait_for(lambda: not any(alive(pid) for pid in savers), 10, "zzVelmora still runs")
        self.stop(self.saver)
        self.stop(self.bus)
        self.assertEqual([pid for pid in started if alive(pid)], [], "left behind")
        # What the bus started for the saver (its accessibility bus) ends
        # with the bus, a moment later.
        home = f"HOME={self.home}".encode()

        def left():
            return [b" ".join(proc_text(pid, "cmdline")).decode(errors="replace")
                    for pid in map(int, filter(str.isdigit, os.listdir("/proc")))
                    if home in proc_text(pid, "environ") and alive(pid)]
        _wait_until(lambda: not left(), 10)
        self.assertEqual(left(), [], "left behind")


if __name__ == "__main__":
    unittest.main()
