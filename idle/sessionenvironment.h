#ifndef SESSIONENVIRONMENT_H
#define SESSIONENVIRONMENT_H

#include <functional>
#include <string>
#include <vector>

// What the environment says about the session the watcher runs in: which
// ways of asking for its idle time to try, in which order, and the key that
// names the session for the one-watcher-per-session lock.
class SessionEnvironment
{
public:
    // Where the session's idle time comes from.
    enum Source { WaylandProtocol, MutterMonitor, X11Server };

    using Lookup = std::function<const char *(const char *)>;
    // lookup reads a variable (getenv in the program, a table in tests).
    explicit SessionEnvironment(Lookup lookup);

    // A Wayland session: WAYLAND_DISPLAY is set, whatever XDG_SESSION_TYPE
    // says (a compositor started from a console login is "tty"), unless it
    // says x11.
    bool isWayland() const;
    bool hasX11Display() const;

    // The sources to try, best first. In a Wayland session the compositor
    // that WAYLAND_DISPLAY names is asked first: it is the one whose input
    // counts, where the session bus may belong to another desktop (a
    // compositor nested in GNOME). GNOME's Mutter offers no Wayland idle
    // protocol and comes next. X11 follows only for a Wayland display that
    // does not answer: XWayland's idle time sees only input to X11 windows.
    std::vector<Source> sources() const;

    // The session's display as a file-name-safe key: the Wayland socket in
    // a Wayland session, else the X display's number (":0.0" and "unix:0"
    // are the same display as ":0"). Empty where there is no display.
    std::string sessionKey() const;

    // Where the lock lives; empty where XDG_RUNTIME_DIR is unset or not
    // absolute.
    std::string runtimeDir() const;

    // The autostart folder: $XDG_CONFIG_HOME/autostart, or
    // $HOME/.config/autostart where that is unset or not absolute; empty
    // where neither can be told.
    std::string autostartFolder() const;

private:
    std::string value(const char *name) const;

    Lookup m_lookup;
};

#endif // SESSIONENVIRONMENT_H
