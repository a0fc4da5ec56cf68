"""The session bus: where the user has none, no mode starts one (the bus
library would otherwise start a bus daemon for the display, which outlives
the saver) or leaves any process behind; where there is one, the program
joins it as before. Either way the programs it starts get the user's
environment as it was, and the program changes its own environment only
while it has no other thread."""

import os
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest

from harness import DisplayTestCase, Host, wait_for
from test_dialogs import DialogDriver
from test_daemon import alive, proc_text
from test_poolthreads import preload

ADDRESS = "DBUS_SESSION_BUS_ADDRESS"
# Starts a bus daemon for the display when a program asks for a session bus
# and has none (autolaunch).
LAUNCHER = shutil.which("dbus-launch")

# Reports every change of the environment made while the process has more
# than one thread (envstandin.c).
ENV_STANDIN = os.path.join(os.environ.get("ZZVELMORA_TEST_BIN", ""), "envstandin.so")

# Stands in for the desktop's URL opener; it writes down the environment it
# was started with.
OPENER = """#!/bin/sh
env > "{record}"
"""


def processes():
    return {int(entry) for entry in os.listdir("/proc") if entry.isdigit()}


def command_line(pid):
    return " ".join(part.decode(errors="replace") for part in proc_text(pid, "cmdline"))


@unittest.skipUnless(LAUNCHER, "dbus-x11 is not installed: nothing would start a bus")
class SessionBusTest(DialogDriver, DisplayTestCase):
    screens = ((800, 600),)

    def setUp(self):
        self.display.move_mouse(0, 0)
        # A home of the test's own marks every process started from here,
        # and keeps the bus library's notes out of the real one.
        self.home = tempfile.mkdtemp(prefix="zzvelmora-bus-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.base = {"HOME": self.home, ADDRESS: None}
        if os.path.exists(ENV_STANDIN):
            self.base["LD_PRELOAD"] = preload(ENV_STANDIN)

    def run_program(self, *args, **extra):
        return self.start(*args, env=dict(self.base, **extra))

    def marked(self, pids):
        """Those of pids that run with the test's home in their environment."""
        mark = f"HOME={self.home}".encode()
        return [pid for pid in pids if alive(pid) and mark in proc_text(pid, "environ")]

    def private_bus(self):
        """A session bus daemon of the test's own; returns its address."""
        read_fd, write_fd = os.pipe()
        daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", f"--print-address={write_fd}",
             f"--address=unix:dir={self.home}"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.addCleanup(daemon.wait, 10)
        self.addCleanup(daemon.send_signal, signal.SIGTERM)
        with os.fdopen(read_fd) as pipe:
            return pipe.readline().strip()

    def bus_clients(self, address):
        """The process ids of the connections on the bus at address."""
        def ask(*call):
            return subprocess.run(
                ["dbus-send", f"--bus={address}", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus"] + list(call),
                capture_output=True, text=True, timeout=30).stdout
        pids = set()
        for line in ask("org.freedesktop.DBus.ListNames").splitlines():
            if line.strip().startswith('string ":'):
                name = line.split('"')[1]
                reply = ask("org.freedesktop.DBus.GetConnectionUnixProcessID", f"string:{name}")
                pids.update(int(word) for word in reply.split() if word.isdigit())
        return pids

    def test_no_mode_starts_a_bus_without_one(self):
        host = Host(self.display, 320, 240)
        self.addCleanup(host.close)
        before = processes()
        modes = [(("/s",), {}), ((), {}), (("/c",), {}), (("/p", str(host.id)), {}),
                 (("-root",), {"XSCREENSAVER_WINDOW": hex(host.id)})]
        for args, extra in modes:
            with self.subTest(args=args):
                program = self.run_program(*args, **extra)
                windows = wait_for(lambda: self.display.windows_of(program.pid), 15,
                                   "the program showed no window")
                # Running for some frames, as far as a saver is when its
                # toolkit has done everything it does at start.
                for _ in range(3):
                    self.assertTrue(self.display.wait_new_frame(windows[0], 10))
                program.proc.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait(10), 143)
                self.assertNotIn("envstandin:", program.stderr())
        left = self.marked(processes() - before)
        self.assertEqual([command_line(pid) for pid in left], [], "left behind")

    def test_bus_joined_where_there_is_one_and_environment_passed_on(self):
        bus = self.private_bus()
        stubs = os.path.join(self.home, "opener")
        os.mkdir(stubs)
        record = os.path.join(stubs, "environment")
        with open(os.path.join(stubs, "xdg-open"), "w") as f:
            f.write(OPENER.format(record=record))
        os.chmod(os.path.join(stubs, "xdg-open"), stat.S_IRWXU)
        path = stubs + os.pathsep + os.environ.get("PATH", "")

        for address in (bus, None):
            with self.subTest(bus=address):
                if os.path.exists(record):
                    os.remove(record)
                before = processes()
                program, _ = self.start_settings(
                    env=dict(self.base, **{ADDRESS: address, "PATH": path}))
                if address:
                    wait_for(lambda: program.pid in self.bus_clients(address), 10,
                             "the program did not join the session bus")
                self.type_key("Tab")
                about = self.open_about(program)
                self.click_in(about, self.link_centres(about)[0])
                wait_for(lambda: os.path.exists(record) and os.path.getsize(record), 10,
                         "the opener was not started")
                with open(record) as f:
                    given = dict(line.split("=", 1) for line in f.read().splitlines()
                                 if "=" in line)
                self.assertEqual(given.get(ADDRESS), address)
                self.close_about(program, about)
                self.type_key("Escape")
                self.assertEqual(program.wait(10), 0)
                self.assertNotIn("envstandin:", program.stderr())
                if not address:
                    left = self.marked(processes() - before)
                    self.assertEqual([command_line(pid) for pid in left], [], "left behind")


if __name__ == "__main__":
    unittest.main()
