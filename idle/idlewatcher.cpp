#include "idlewatcher.h"

#include "saverprocess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int s_signals = -1;

sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGCHLD);
    return set;
}

// How long the saver gets for its orderly end before it is killed.
const int saverStopMs = 5000;

} // namespace

IdleWatcher::IdleWatcher(IdleSource *source, SaverProcess *saver)
    : m_source(source)
    , m_saver(saver)
{
}

bool IdleWatcher::takeSignals()
{
    const sigset_t set = watchedSignals();
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0)
        return false;
    s_signals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    return s_signals >= 0;
}

int IdleWatcher::run(const unsigned &afterMs)
{
    if (!m_source->watch(afterMs, this)) {
        fprintf(stderr, "zzvelmora-idle: %s cannot be watched: %s\n", m_source->name(),
                m_source->why().c_str());
        return 1;
    }
    // What came in while the watch was set up waits in the connection's
    // queue, where the poll would not see it.
    if (!m_source->dispatch(false)) {
        fprintf(stderr, "zzvelmora-idle: %s\n", m_source->why().c_str());
        m_saver->stop(saverStopMs);
        return 0;
    }
    for (;;) {
        struct pollfd fds[2] = { { s_signals, POLLIN, 0 },
                                 { m_source->fd(), m_source->events(), 0 } };
        const int ready = poll(fds, 2, m_source->timeoutMs());
        if (ready < 0 && errno != EINTR) {
            fprintf(stderr, "zzvelmora-idle: poll: %s\n", strerror(errno));
            m_saver->stop(saverStopMs);
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            struct signalfd_siginfo info;
            while (read(s_signals, &info, sizeof info) == sizeof info) {
                if (info.ssi_signo == SIGCHLD) {
                    saverMayHaveEnded();
                    continue;
                }
                m_saver->stop(saverStopMs);
                return 128 + static_cast<int>(info.ssi_signo);
            }
        }
        // Time-outs as well as events: the bus library keeps its own timers.
        const bool readable = fds[1].revents != 0;
        if ((readable || ready == 0) && !m_source->dispatch(readable)) {
            // The session is over (its display or bus has gone): nothing
            // left to watch.
            fprintf(stderr, "zzvelmora-idle: %s\n", m_source->why().c_str());
            m_saver->stop(saverStopMs);
            return 0;
        }
    }
}

void IdleWatcher::idleBegan()
{
    // A saver still running is not asked about: no second one either way.
    const bool inhibited = !m_machine.isSaverRunning() && m_source->isInhibited();
    if (m_machine.idleBegan(inhibited) == IdleMachine::StartSaver)
        startSaver();
}

void IdleWatcher::idleEnded()
{
    m_machine.idleEnded();
}

void IdleWatcher::inhibitionLifted()
{
    if (m_machine.inhibitionLifted() == IdleMachine::StartSaver)
        startSaver();
}

void IdleWatcher::startSaver()
{
    if (!m_saver->start()) {
        fprintf(stderr, "zzvelmora-idle: cannot start %s: %s\n", m_saver->program().c_str(),
                strerror(errno));
        return;
    }
    m_machine.saverStarted();
}

void IdleWatcher::saverMayHaveEnded()
{
    int status = 0;
    if (!m_saver->reap(&status))
        return;
    m_machine.saverEnded();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && !m_toldStartFailure) {
        m_toldStartFailure = true;
        fprintf(stderr, "zzvelmora-idle: %s could not be run (not found on the PATH?)\n",
                m_saver->program().c_str());
    }
}
