/*
 * Decides whether the watcher may run in a session, and holds the lock that keeps a second one
 * out. claim() first looks for a saver host, through X11 and then the session bus, and only then
 * opens and locks the session's file. SessionEnvironment supplies the folder and the key that make
 * up the file's path. The open descriptor in m_lock is the claim itself, so the object must live
 * as long as the watcher does.
 */
#include "sessionguard.h"

#include "sessionenvironment.h"

#include <systemd/sd-bus.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Asks for zero bytes of the value, because the reply's type alone tells whether the property is
// there: it is None where the window lacks it. A window that closed after the tree was read yields
// no reply and counts as not having it.
bool hasProperty(xcb_connection_t *connection, const xcb_window_t &window, const xcb_atom_t &atom)
{
    xcb_get_property_reply_t *property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr);
    const bool found = property && property->type != XCB_ATOM_NONE;
    free(property);
    return found;
}

// XScreenSaver's daemon marks a window of its own, a child of the root, with
// _SCREENSAVER_VERSION (xscreensaver-command finds the daemon the same way).
bool xscreensaverRuns()
{
    // xcb_connect() returns a connection object even when it fails, so the error is asked for
    // separately and xcb_disconnect() runs in both cases.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    bool found = false;
    if (!xcb_connection_has_error(connection)) {
        static const char atomName[] = "_SCREENSAVER_VERSION";
        // only_if_exists: no atom, no daemon has ever run on this server.
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, sizeof atomName - 1, atomName), nullptr);
        // The daemon may sit on any screen of the server, so the children of each root are
        // searched until one has the property.
        if (atom && atom->atom != XCB_ATOM_NONE) {
            for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
                 it.rem && !found; xcb_screen_next(&it)) {
                xcb_query_tree_reply_t *tree = xcb_query_tree_reply(
                    connection, xcb_query_tree(connection, it.data->root), nullptr);
                if (!tree)
                    continue;
                // The array lies inside the reply, so tree may be freed only after the loop.
                const xcb_window_t *children = xcb_query_tree_children(tree);
                const int count = xcb_query_tree_children_length(tree);
                for (int i = 0; i < count && !found; ++i)
                    found = hasProperty(connection, children[i], atom->atom);
                free(tree);
            }
        }
        free(atom);
    }
    xcb_disconnect(connection);
    return found;
}

std::string busHost()
{
    static const struct {
        const char *name;
        const char *host;
    } hosts[] = {
        { "org.mate.ScreenSaver", "MATE's screen saver" },
        { "org.xfce.ScreenSaver", "Xfce's screen saver" },
    };
    sd_bus *bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return std::string();
    std::string found;
    for (const auto &host : hosts) {
        sd_bus_message *reply = nullptr;
        // Stays 0 when the call or the read fails, so a bus that gives no answer counts as having
        // no host. It is an int because sd-bus stores a "b" as one.
        int owned = 0;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                               host.name)
            >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
        if (owned) {
            found = host.host;
            break;
        }
    }
    sd_bus_flush_close_unref(bus);
    return found;
}

} // namespace

SessionGuard::~SessionGuard()
{
    if (m_lock >= 0)
        close(m_lock);
}

std::string SessionGuard::runningHost(const SessionEnvironment &session)
{
    // XScreenSaver's daemon runs on X11 alone. In a Wayland session X11 is
    // not asked: under GNOME that would start XWayland for nothing.
    if (!session.isWayland() && session.hasX11Display() && xscreensaverRuns())
        return "XScreenSaver's daemon";
    return busHost();
}

bool SessionGuard::claim(const SessionEnvironment &session)
{
    const std::string host = runningHost(session);
    if (!host.empty()) {
        m_why = host + " runs in this session and starts screen savers itself";
        return false;
    }
    // The host check comes first, so a session with a saver host leaves no lock file behind.
    std::string folder = session.runtimeDir();
    if (folder.empty()) {
        m_why = "XDG_RUNTIME_DIR is not set, so another watcher of this session cannot be told";
        return false;
    }
    const std::string path = folder + "/zzvelmora-idle-" + session.sessionKey() + ".lock";
    // O_CLOEXEC keeps the descriptor out of programs the watcher starts, which would otherwise
    // hold the lock on after it ended. There is no O_TRUNC, since at this point the file may still
    // carry another holder's process id.
    m_lock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock < 0) {
        m_why = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK instead of waiting for the other
    // watcher to end. The lock counts, not the file, which stays behind when its holder is gone.
    if (flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        m_why = errno == EWOULDBLOCK ? "another zzvelmora-idle already watches this session"
                                     : "cannot lock " + path + ": " + strerror(errno);
        return false;
    }
    // The holder's process id, for a user who wonders which one it is.
    const std::string pid = std::to_string(getpid()) + "\n";
    // Written only once the lock is held. The claim stands even if this fails, since nothing here
    // reads the number back.
    const bool written = ftruncate(m_lock, 0) == 0
        && pwrite(m_lock, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    (void)written;
    return true;
}
