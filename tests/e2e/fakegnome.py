"""Stand-ins for the two GNOME services the idle watcher asks, on a private
session bus: Mutter's idle monitor and GNOME's session manager. The test
drives them through stdin, one command a line, and reads what the watcher
asked on stdout:

  idle        fire every idle watch (the session has been idle for the delay)
  active      fire the user-active watches (the user is back); each fires once
  inhibit     an inhibitor of idleness (flag 8) is added
  uninhibit   it is removed, which the session manager signals

Printed: "ready" once both names are owned, "idle-watch MS" for each
AddIdleWatch, "active-watch" for each AddUserActiveWatch, "asked FLAGS" for
each IsInhibited.

Run with the system's Python, which has the D-Bus and GLib bindings."""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

MONITOR = "org.gnome.Mutter.IdleMonitor"
SESSION = "org.gnome.SessionManager"
INHIBIT_IDLE = 8


def report(text):
    print(text, flush=True)


class IdleMonitor(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/gnome/Mutter/IdleMonitor/Core")
        self.next_id = 1
        self.idle_watches = []
        self.active_watches = []

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    @dbus.service.method(MONITOR, in_signature="t", out_signature="u")
    def AddIdleWatch(self, interval):
        watch = self.new_id()
        self.idle_watches.append(watch)
        report(f"idle-watch {interval}")
        return watch

    @dbus.service.method(MONITOR, in_signature="", out_signature="u")
    def AddUserActiveWatch(self):
        watch = self.new_id()
        self.active_watches.append(watch)
        report("active-watch")
        return watch

    @dbus.service.method(MONITOR, in_signature="u", out_signature="")
    def RemoveWatch(self, watch):
        for watches in (self.idle_watches, self.active_watches):
            if watch in watches:
                watches.remove(watch)

    @dbus.service.signal(MONITOR, signature="u")
    def WatchFired(self, watch):
        pass


class SessionManager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/gnome/SessionManager")
        self.flags = 0

    @dbus.service.method(SESSION, in_signature="u", out_signature="b")
    def IsInhibited(self, flags):
        report(f"asked {flags}")
        return bool(self.flags & flags)

    @dbus.service.signal(SESSION, signature="o")
    def InhibitorRemoved(self, inhibitor):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    monitor = IdleMonitor(bus)
    session = SessionManager(bus)
    names = [dbus.service.BusName(MONITOR, bus), dbus.service.BusName(SESSION, bus)]
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        word = line.strip()
        if word == "idle":
            for watch in monitor.idle_watches:
                monitor.WatchFired(watch)
        elif word == "active":
            watches, monitor.active_watches = monitor.active_watches, []
            for watch in watches:
                monitor.WatchFired(watch)
        elif word == "inhibit":
            session.flags = INHIBIT_IDLE
        elif word == "uninhibit":
            session.flags = 0
            session.InhibitorRemoved("/org/gnome/SessionManager/Inhibitor1")
        report(f"done {word}")
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    report("ready")
    loop.run()
    del names


if __name__ == "__main__":
    main()
