/*
 * Turns the command line into one action: print help, write or remove the autostart entry, or
 * watch the session. Watching is a chain of steps in a fixed order: block the signals, claim the
 * session, open the first idle source that is ready, then hand it and the saver to an IdleWatcher,
 * whose result becomes the exit code. A step that fails prints its reason to stderr and returns 1,
 * while a wrong command line returns 2.
 */
#include "idle/autostartentry.h"
#include "idle/idleoptions.h"
#include "idle/idlewatcher.h"
#include "idle/mutteridle.h"
#include "idle/saverprocess.h"
#include "idle/sessionenvironment.h"
#include "idle/sessionguard.h"
#include "idle/waylandidle.h"
#include "idle/x11idle.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string ownExecutable()
{
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // failure gives an empty string: installEntry refuses that, and SaverProcess::locate falls
    // back to the bare program name.
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

int installEntry(const SessionEnvironment &session, const IdleOptions &options)
{
    AutostartEntry entry(session.autostartFolder());
    std::string error;
    const std::string program = ownExecutable();
    if (program.empty()) {
        fprintf(stderr, "zzvelmora-idle: cannot tell where this program is\n");
        return 1;
    }
    if (options.action() == IdleOptions::Install) {
        if (entry.install(program, options.afterSeconds(), &error) != AutostartEntry::Written) {
            fprintf(stderr, "zzvelmora-idle: %s\n", error.c_str());
            return 1;
        }
        printf("Wrote %s: zzvelmora-idle starts at your next login, with the saver after %u "
               "idle seconds.\n",
               entry.path().c_str(), options.afterSeconds());
        return 0;
    }
    switch (entry.uninstall(&error)) {
    case AutostartEntry::Removed:
        printf("Removed %s.\n", entry.path().c_str());
        return 0;
    // Nothing to remove counts as success, so a repeated uninstall still exits with 0.
    case AutostartEntry::NotThere:
        printf("There is no %s; nothing to remove.\n", entry.path().c_str());
        return 0;
    default:
        fprintf(stderr, "zzvelmora-idle: %s\n", error.c_str());
        return 1;
    }
}

// The first source the session offers, in the order the environment gives.
std::unique_ptr<IdleSource> openSource(const SessionEnvironment &session, std::string *why)
{
    bool waylandAnswered = false;
    for (const SessionEnvironment::Source kind : session.sources()) {
        // XWayland's idle time sees only input to X11 windows: in a session
        // whose compositor answered it would be wrong.
        if (kind == SessionEnvironment::X11Server && waylandAnswered)
            continue;
        // Owned by this round of the loop: a source that is not Ready is destroyed, with its
        // connection, before the next one is tried.
        std::unique_ptr<IdleSource> source;
        switch (kind) {
        case SessionEnvironment::WaylandProtocol:
            source.reset(new WaylandIdle);
            break;
        case SessionEnvironment::MutterMonitor:
            source.reset(new MutterIdle);
            break;
        case SessionEnvironment::X11Server:
            source.reset(new X11Idle);
            break;
        }
        switch (source->open()) {
        case IdleSource::Ready:
            return source;
        case IdleSource::Unable:
            // Unable does not end the search. After a Wayland compositor that cannot tell idle
            // time, a later MutterMonitor is still tried, but X11Server is skipped.
            waylandAnswered = waylandAnswered || kind == SessionEnvironment::WaylandProtocol;
            // The first reason given is kept; later sources do not overwrite it.
            if (why->empty())
                *why = source->why();
            break;
        case IdleSource::Absent:
            break;
        }
    }
    if (why->empty())
        *why = "no session to watch: neither a Wayland compositor (WAYLAND_DISPLAY) nor an "
               "X server (DISPLAY) answers";
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    IdleOptions options;
    if (!options.parse(std::vector<std::string>(argv + 1, argv + argc))) {
        fprintf(stderr, "zzvelmora-idle: %s (see zzvelmora-idle --help)\n",
                options.error().c_str());
        return 2;
    }
    const SessionEnvironment session(getenv);
    // Help, install and uninstall return from here, before signals are blocked or the session is
    // claimed.
    switch (options.action()) {
    case IdleOptions::Help:
        fputs(IdleOptions::usage().c_str(), stdout);
        return 0;
    case IdleOptions::Install:
    case IdleOptions::Uninstall:
        return installEntry(session, options);
    case IdleOptions::Watch:
        break;
    }

    // Before any child process can be made, so that none ends unseen.
    if (!IdleWatcher::takeSignals()) {
        perror("zzvelmora-idle: signals");
        return 1;
    }
    // Claimed before openSource, so a refused start opens no idle source.
    SessionGuard guard;
    if (!guard.claim(session)) {
        fprintf(stderr, "zzvelmora-idle: %s; not starting\n", guard.why().c_str());
        return 1;
    }
    std::string why;
    std::unique_ptr<IdleSource> source = openSource(session, &why);
    if (!source) {
        fprintf(stderr, "zzvelmora-idle: %s\n", why.c_str());
        return 1;
    }
    if (dynamic_cast<MutterIdle *>(source.get())) {
        // GNOME blanks the screen after its own delay: a saver due later
        // would never be seen.
        const long blank = MutterIdle::blankDelaySeconds();
        // 0 (never) and -1 (unreadable) give no warning. With a blank delay of 300, the default
        // 240 stays silent and 300 warns, since a tie is already too late. It is only a warning:
        // the watch starts regardless.
        if (blank > 0 && blank <= long(options.afterSeconds()))
            fprintf(stderr,
                    "zzvelmora-idle: GNOME blanks the screen after %ld idle seconds, before the "
                    "saver's %u; shorten --after or lengthen Settings, Power, Screen Blank\n",
                    blank, options.afterSeconds());
    }
    // Declared after source and before watcher, which keeps pointers to both; destruction runs in
    // reverse, so neither goes before the watcher.
    SaverProcess saver(SaverProcess::locate(ownExecutable()));
    IdleWatcher watcher(source.get(), &saver);
    // Seconds to milliseconds: 240 becomes 240000, and even maxAfterSeconds gives 86400000, which
    // fits in 32 bits.
    return watcher.run(options.afterSeconds() * 1000);
}
