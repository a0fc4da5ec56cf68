#ifndef SESSIONGUARD_H
#define SESSIONGUARD_H

#include <string>

class SessionEnvironment;

// Keeps the watcher from running where something else starts savers: a
// screen-saver host, or another watcher of ours in the same session.
//
// Another watcher is told by a lock, flock()ed on a file in XDG_RUNTIME_DIR
// named after the session's display: the kernel lets go of it whenever its
// holder ends, even killed, so no stale lock can keep a watcher away, and a
// user's two sessions (two displays) each get theirs. A bus name would be
// per bus, and on Debian one bus serves all sessions of a user.
//
// Hosts are told by what they leave for their clients: XScreenSaver's
// daemon its _SCREENSAVER_VERSION property on a window of its own beside the
// X11 session's other top-level windows, MATE's and Xfce's screen savers their
// names on the session bus.
class SessionGuard
{
public:
    SessionGuard() = default;
    ~SessionGuard();
    SessionGuard(const SessionGuard &) = delete;
    SessionGuard &operator=(const SessionGuard &) = delete;

    // False where the watcher must not run; why() then says why, in words
    // for the user.
    bool claim(const SessionEnvironment &session);
    const std::string &why() const { return m_why; }

    // The saver host found running in this session, or empty.
    static std::string runningHost(const SessionEnvironment &session);

private:
    int m_lock = -1;
    std::string m_why;
};

#endif // SESSIONGUARD_H
