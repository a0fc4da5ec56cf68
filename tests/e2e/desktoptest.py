"""What the tests in the big desktops' compositors (test_gnome, test_kwin)
share: the saver started in the session, directly or by an idle daemon;
every output covered with moving waves; the saver's exit status, also when
an idle daemon is its parent; and nothing left running."""

import contextlib
import os
import select
import signal
import subprocess
import time

from compositor import end_process_trees, process_tree
from harness import PROGRAM, EvidenceTestCase, _wait_until, limit, wait_for
from test_daemon import started_programs

# The idle watcher built beside the saver.
IDLE_WATCHER = os.environ.get("ZZVELMORA_IDLE", "")
TEST_BIN = os.environ.get("ZZVELMORA_TEST_BIN", "")


def savers(daemon):
    """The process ids of the savers (zzVelmora.scr /s) the idle daemon
    started, not their OpenGL probes."""
    return started_programs(daemon.pid, lambda command: len(command) > 1
                            and os.path.basename(command[0]) == b"zzVelmora.scr"
                            and command[1] == b"/s")


def idle_daemons(seconds):
    """(name, command line) of each idle daemon that starts the saver after
    seconds idle in a Wayland session: swayidle, and our watcher where it
    is built."""
    daemons = [("swayidle", ["swayidle", "-w", "timeout", str(seconds), f"{PROGRAM} /s"])]
    if IDLE_WATCHER:
        daemons.insert(0, ("our watcher", [IDLE_WATCHER, "--after", str(seconds)]))
    return daemons


def show_idle_inhibitor(session, test):
    """A window shown in the session that holds an idle inhibitor, as a
    video player does (idleclient.c), until the process ends (closing its
    standard input ends it)."""
    inhibitor = session.spawn([os.path.join(TEST_BIN, "idleclient"), "inhibit"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    test.addCleanup(inhibitor.stdout.close)
    test.addCleanup(lambda: inhibitor.poll() is None and (inhibitor.kill(), inhibitor.wait()))
    ready, _, _ = select.select([inhibitor.stdout], [], [], limit(30))
    test.assertTrue(ready and inhibitor.stdout.readline().strip() == "inhibiting",
                    "the inhibitor's window was not shown")
    return inhibitor


@contextlib.contextmanager
def ended_after(proc):
    """Runs the block, then ends proc and whatever it started, however the
    block ended: an idle daemon left running would start savers into the
    next case."""
    try:
        yield proc
    finally:
        end_process_trees([proc])


def _stat(pid):
    """The fields of /proc/PID/stat after the name: state first."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def parent_of(pid):
    fields = _stat(pid)
    return int(fields[1]) if fields else None


def exit_code_while_parent_held(pid, action, timeout):
    """Runs action, which should end process pid, while its parent is held
    stopped, so that the ended process stays until its exit status is read
    (the kernel keeps it in /proc/PID/stat); returns the exit code, the
    negative signal number if a signal ended it, or None if it did not end.
    This reads the status of a saver that an idle daemon started."""
    parent = parent_of(pid)
    os.kill(parent, signal.SIGSTOP)
    try:
        action()
        if not _wait_until(lambda: (_stat(pid) or ["Z"])[0] == "Z", timeout):
            return None
        fields = _stat(pid)
        if fields is None:
            raise AssertionError(f"process {pid} was reaped while its parent was held")
        status = int(fields[49])
        return status >> 8 if status & 0x7f == 0 else -(status & 0x7f)
    finally:
        os.kill(parent, signal.SIGCONT)


class DesktopTestCase(EvidenceTestCase):
    """A fresh desktop session (self.session, made by start_session) for
    each test; a failing test keeps screenshots of its outputs and the
    stderr of what it started."""

    def setUp(self):
        if not PROGRAM:
            self.skipTest("ZZVELMORA is not set")
        self.session = self.start_session()
        self.addCleanup(self.session.close)

    def evidence_displays(self):
        session = getattr(self, "session", None)
        return [session] if session is not None else []

    def start(self, args, **env):
        """A program started in the session as the session starts one, with
        its stderr kept; WAYLAND_DEBUG=client there logs its side of the
        protocol."""
        stderr = self.session.log_file(os.path.basename(args[0]))
        self.addCleanup(stderr.close)
        proc = self.session.spawn(list(args), env=self.session.session_env(**env),
                                  stdout=subprocess.DEVNULL, stderr=stderr)
        proc.stderr_path = stderr.name
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        return proc

    @staticmethod
    def text(proc):
        with open(proc.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def assert_covered(self, running):
        """Waits until every output is covered while running() holds."""
        wait_for(lambda: not running() or not any(self.session.uncovered().values()),
                 limit(30), f"uncovered pixels: {self.session.uncovered()}")
        self.assertTrue(running(), "the saver ended")

    def assert_moving_waves(self):
        """Every output shows waves (varied colours) that move."""
        first = wait_for(lambda: (lambda c: all(shot.distinct_colours() > 20
                                                for shot in c.values()) and c)(
                                                    self.session.captures()),
                         limit(20), "no waves")
        for name, shot in first.items():
            self.assertTrue(_wait_until(
                lambda: self.session.captures()[name].differs_from(shot), limit(20)),
                f"the picture on {name} stands still")

    def start_idle_daemon(self, args, **env):
        """An idle daemon started in the session, as the user's session
        starts it."""
        return self.start(args, **env)

    def wait_saver(self, daemon, before=()):
        """The one saver the daemon runs, once it runs, and none of before."""
        found = wait_for(lambda: [pid for pid in savers(daemon) if pid not in before],
                         limit(30), "the idle daemon started no saver")
        self.assertEqual(len(found), 1, "more than one saver")
        return found[0]

    def end_watcher(self, watcher):
        """The watcher's stop signal ends it and everything it started."""
        tree = process_tree({watcher.pid}) - {watcher.pid}
        self.assertTrue(tree, "the watcher runs no saver")
        watcher.send_signal(signal.SIGTERM)
        self.assertEqual(watcher.wait(limit(20)), 128 + signal.SIGTERM)
        self.assertTrue(_wait_until(lambda: not process_tree(tree), limit(10)),
                        f"left running: {sorted(process_tree(tree))}")
