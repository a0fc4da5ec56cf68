"""The threads that compute a frame's bands cannot be created, as when the
system's thread limit is reached or memory is short: the program computes
the bands itself and carries on, and every mode ends as it should. On a
machine with one processor it makes no pool thread at all.

A preloaded stand-in (poolthreadstandin.c) refuses the thread pools'
threads; the toolkit's pool then only prints a warning, and still reports
each worker as started. The same stand-in can report one processor."""

import glob
import os
import re
import signal
import subprocess
import unittest

import test_preview
from harness import PROGRAM, _wait_until, limit, wait_for

STANDIN = os.path.join(os.environ.get("ZZVELMORA_TEST_BIN", ""), "poolthreadstandin.so")


def preload(standin=STANDIN):
    """LD_PRELOAD for a stand-in: after the sanitizer's runtime where the
    program was built with AddressSanitizer, as that runtime must be loaded
    first."""
    out = subprocess.run(["ldd", PROGRAM], capture_output=True, text=True).stdout
    runtime = re.search(r"^\s*libasan\.so\S* => (\S+)", out, re.M)
    return f"{runtime.group(1)} {standin}" if runtime else standin


REFUSED = {"LD_PRELOAD": preload()} if PROGRAM else {}
# Every pool thread would be created, on a machine with one processor (a
# thin client's virtual machine, say).
ONE_PROCESSOR = dict(REFUSED, ZZVELMORA_TEST_POOL_REFUSALS="0", ZZVELMORA_TEST_PROCESSORS="1")
RUNNING = "_SCREENSAVER_RUNNING"
# The toolkit's name for its pool threads, as the system shows it.
POOL_THREAD = "Thread (pooled)"


def pool_threads(pid):
    """How many threads of the process are pool threads."""
    count = 0
    for path in glob.glob(f"/proc/{pid}/task/*/comm"):
        try:
            with open(path) as f:
                count += f.read().strip() == POOL_THREAD
        except OSError:
            pass
    return count


class PoolThreadsRefusedTest(test_preview.HostedTestCase):
    screens = ((640, 480),)

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(STANDIN):
            raise unittest.SkipTest("ZZVELMORA_TEST_BIN holds no poolthreadstandin.so")
        super().setUpClass()

    def assert_only_refusals(self, program):
        """The toolkit's warnings about the refused threads are all the
        program printed, and there was at least one."""
        lines = program.stderr().splitlines()
        self.assertTrue(lines, "no pool thread was refused")
        for line in lines:
            self.assertIn("QThread::start: Thread creation error", line)

    def open(self, mode, env=REFUSED):
        """Starts a mode; returns the program and the window its frames
        show in, once shown."""
        if mode == "/p":
            host = self.host()
            program = self.start(mode, str(host.id), env=env)
            window = wait_for(lambda: self.shown_child(host), limit(15),
                              "the preview was not shown")
            return program, window, host
        program = self.start(mode, env=env)
        windows = wait_for(lambda: self.display.windows_of(program.pid), limit(15),
                           "no window was shown")
        self.assertEqual(len(windows), 1)
        return program, windows[0], None

    def test_full_screen_draws_waves_and_ends_on_a_key(self):
        for name, env in (("threads refused", REFUSED), ("one processor", ONE_PROCESSOR)):
            with self.subTest(name):
                program, window, _ = self.open("/s", env=env)
                wait_for(lambda: self.display.geometry(window) == (0, 0, 640, 480),
                         limit(10), "not full screen")
                self.assertEqual(self.display.root_property(RUNNING), "1")
                self.assert_moving_waves(window)
                # By now a worker would have been waited for and come.
                self.assertEqual(pool_threads(program.pid), 0)
                self.display.key(window, "a")
                self.assertEqual(program.wait(limit(5)), 0, program.stderr())
                self.assertEqual(self.display.root_property(RUNNING), "0")
                if env is REFUSED:
                    self.assert_only_refusals(program)
                else:
                    self.assertEqual(program.stderr(), "")

    def test_every_mode_ends_on_term(self):
        for mode in ("/s", "/c", "/p"):
            with self.subTest(mode=mode):
                program, window, host = self.open(mode)
                self.assert_keeps_running(program, window)
                program.proc.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait(limit(5)), 128 + signal.SIGTERM,
                                 program.stderr())
                self.assertNotEqual(self.display.root_property(RUNNING), "1")
                self.assertEqual(self.display.windows_of(program.pid, visible=False), [])
                if host:
                    self.assertEqual(self.children(host.id), [])
                self.assert_only_refusals(program)

    def test_workers_come_when_threads_can_be_had_again(self):
        # Only the first pool thread is refused: a later try, a few seconds
        # on, gets the view its worker.
        env = dict(REFUSED, ZZVELMORA_TEST_POOL_REFUSALS="1")
        program, window, _ = self.open("/s", env=env)
        self.assertTrue(_wait_until(lambda: pool_threads(program.pid) > 0, limit(20)),
                        "no worker thread was started again")
        self.assert_moving_waves(window)
        self.display.key(window, "a")
        self.assertEqual(program.wait(limit(5)), 0, program.stderr())
        self.assert_only_refusals(program)


if __name__ == "__main__":
    unittest.main()
