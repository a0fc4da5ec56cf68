#include "mutteridle.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

const char monitorService[] = "org.gnome.Mutter.IdleMonitor";
const char monitorPath[] = "/org/gnome/Mutter/IdleMonitor/Core";
const char monitorInterface[] = "org.gnome.Mutter.IdleMonitor";
const char sessionService[] = "org.gnome.SessionManager";
const char sessionPath[] = "/org/gnome/SessionManager";
// GNOME's inhibitor flag for "inhibit the session being marked as idle".
const uint32_t inhibitIdle = 8;
// A call the session does not answer in this time is taken as unanswered;
// the watcher must not hang on a stuck desktop.
const uint64_t callTimeoutUs = 5 * 1000 * 1000;

} // namespace

struct MutterIdleSignals
{
    static int watchFired(sd_bus_message *message, void *self, sd_bus_error *)
    {
        uint32_t id = 0;
        if (sd_bus_message_read(message, "u", &id) >= 0 && id != 0)
            static_cast<MutterIdle *>(self)->watchFired(id);
        return 0;
    }

    static int inhibitorRemoved(sd_bus_message *, void *self, sd_bus_error *)
    {
        static_cast<MutterIdle *>(self)->inhibitorRemoved();
        return 0;
    }

    static int ownerChanged(sd_bus_message *message, void *self, sd_bus_error *)
    {
        const char *name = nullptr;
        const char *oldOwner = nullptr;
        const char *newOwner = nullptr;
        if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) >= 0)
            static_cast<MutterIdle *>(self)->ownerChanged(name, newOwner);
        return 0;
    }
};

MutterIdle::~MutterIdle()
{
    sd_bus_slot_unref(m_watchFired);
    sd_bus_slot_unref(m_inhibitorRemoved);
    sd_bus_slot_unref(m_ownerChanged);
    sd_bus_flush_close_unref(m_bus);
}

IdleSource::Opened MutterIdle::open()
{
    // No session bus at all is no GNOME: unlike the reference bus library,
    // sd-bus never starts a bus of its own for the display.
    if (sd_bus_open_user(&m_bus) < 0) {
        m_bus = nullptr;
        return Absent;
    }
    sd_bus_set_method_call_timeout(m_bus, callTimeoutUs);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    int hasOwner = 0;
    const int r = sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "NameHasOwner", &error, &reply,
                                     "s", monitorService);
    if (r >= 0)
        sd_bus_message_read(reply, "b", &hasOwner);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return hasOwner ? Ready : Absent;
}

bool MutterIdle::watch(const unsigned &afterMs, Listener *listener)
{
    m_listener = listener;
    m_afterMs = afterMs;
    // Matched by path and interface, not by sender: the signals carry the
    // monitor's unique name, which the well-known one only stands for.
    if (sd_bus_match_signal(m_bus, &m_watchFired, nullptr, monitorPath, monitorInterface,
                            "WatchFired", MutterIdleSignals::watchFired, this) < 0)
        return false;
    sd_bus_match_signal(m_bus, &m_inhibitorRemoved, nullptr, sessionPath, sessionService,
                        "InhibitorRemoved", MutterIdleSignals::inhibitorRemoved, this);
    sd_bus_match_signal(m_bus, &m_ownerChanged, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "NameOwnerChanged",
                        MutterIdleSignals::ownerChanged, this);
    return addIdleWatch();
}

bool MutterIdle::addIdleWatch()
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    int r = sd_bus_call_method(m_bus, monitorService, monitorPath, monitorInterface,
                               "AddIdleWatch", &error, &reply, "t", uint64_t(m_afterMs));
    if (r >= 0)
        r = sd_bus_message_read(reply, "u", &m_idleWatch);
    if (r < 0)
        m_why = std::string("its AddIdleWatch failed: ")
            + (error.message ? error.message : strerror(-r));
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return r >= 0;
}

bool MutterIdle::addUserActiveWatch()
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    int r = sd_bus_call_method(m_bus, monitorService, monitorPath, monitorInterface,
                               "AddUserActiveWatch", &error, &reply, "");
    if (r >= 0)
        r = sd_bus_message_read(reply, "u", &m_activeWatch);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return r >= 0;
}

void MutterIdle::watchFired(const uint32_t &id)
{
    if (id == m_idleWatch) {
        // The active watch fires once and is gone; ask for it before the
        // listener starts anything, so no input is missed meanwhile.
        addUserActiveWatch();
        m_listener->idleBegan();
    } else if (id == m_activeWatch) {
        m_activeWatch = 0;
        m_listener->idleEnded();
    }
}

void MutterIdle::inhibitorRemoved()
{
    if (!isInhibited())
        m_listener->inhibitionLifted();
}

void MutterIdle::ownerChanged(const char *name, const char *newOwner)
{
    if (strcmp(name, monitorService) != 0)
        return;
    // A restarted shell (Alt+F2 r on X11) has forgotten our watches; as far
    // as we know the user is back, and the next idle period counts anew.
    if (m_activeWatch != 0) {
        m_activeWatch = 0;
        m_listener->idleEnded();
    }
    m_idleWatch = 0;
    if (newOwner && *newOwner)
        addIdleWatch();
}

bool MutterIdle::isInhibited()
{
    sd_bus_message *call = nullptr;
    sd_bus_message *reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int inhibited = 0;
    if (sd_bus_message_new_method_call(m_bus, &call, sessionService, sessionPath,
                                       sessionService, "IsInhibited") >= 0
        && sd_bus_message_append(call, "u", inhibitIdle) >= 0) {
        // Without GNOME's session manager (mutter on its own) nothing
        // inhibits: never start one for the question.
        sd_bus_message_set_auto_start(call, 0);
        if (sd_bus_call(m_bus, call, callTimeoutUs, &error, &reply) >= 0)
            sd_bus_message_read(reply, "b", &inhibited);
    }
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    return inhibited != 0;
}

int MutterIdle::fd() const
{
    return sd_bus_get_fd(m_bus);
}

short MutterIdle::events() const
{
    const int events = sd_bus_get_events(m_bus);
    return events < 0 ? POLLIN : static_cast<short>(events);
}

int MutterIdle::timeoutMs() const
{
    uint64_t until = 0;
    if (sd_bus_get_timeout(m_bus, &until) < 0 || until == UINT64_MAX)
        return -1;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUs = uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
    if (until <= nowUs)
        return 0;
    const uint64_t ms = (until - nowUs + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool MutterIdle::dispatch(const bool &)
{
    int r;
    while ((r = sd_bus_process(m_bus, nullptr)) > 0) {
    }
    if (r < 0) {
        m_why = "the session bus is gone";
        return false;
    }
    return true;
}

long MutterIdle::blankDelaySeconds()
{
    // Read once at start through GNOME's own tool: linking GLib's settings
    // library would keep several megabytes resident all day for one number.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The watcher blocks its stop signals and child endings to read them
    // from a descriptor; the tool gets the usual ones.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    char *argv[] = { const_cast<char *>("gsettings"), const_cast<char *>("get"),
                     const_cast<char *>("org.gnome.desktop.session"),
                     const_cast<char *>("idle-delay"), nullptr };
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "gsettings", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(out[1]);
    std::string text;
    if (spawned == 0) {
        // The tool prints one short line; a tool that hangs is not waited
        // for beyond the bus call limit.
        struct pollfd p = { out[0], POLLIN, 0 };
        char buffer[128];
        while (text.size() < 1024 && poll(&p, 1, int(callTimeoutUs / 1000)) > 0) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
        }
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close(out[0]);
    // "uint32 300"
    const size_t space = text.find(' ');
    if (text.compare(0, 7, "uint32 ") != 0 || space == std::string::npos)
        return -1;
    char *end = nullptr;
    const long seconds = strtol(text.c_str() + space + 1, &end, 10);
    return end != text.c_str() + space + 1 ? seconds : -1;
}
