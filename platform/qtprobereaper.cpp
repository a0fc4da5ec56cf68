#include "qtprobereaper.h"

#include "signalpipe.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

QtProbeReaper::QtProbeReaper(const pid_t &pid, const int &pipe, QObject *parent)
    : QObject(parent)
    , m_pid(pid)
    , m_pipe(pipe)
    , m_notifier(new QSocketNotifier(pipe, QSocketNotifier::Read, this))
{
    fcntl(m_pipe, F_SETFL, fcntl(m_pipe, F_GETFL) | O_NONBLOCK);
    connect(m_notifier, SIGNAL(activated(int)), this, SLOT(slotReadable()));
}

QtProbeReaper::~QtProbeReaper()
{
    if (m_pid > 0)
        kill(m_pid, SIGKILL);
    reap(m_pid, m_pipe);
}

void QtProbeReaper::slotReadable()
{
    char buffer[64];
    ssize_t got;
    do
        got = read(m_pipe, buffer, sizeof buffer);
    while (got > 0 || (got < 0 && errno == EINTR));
    if (got == 0) {
        m_notifier->setEnabled(false);
        reap(m_pid, m_pipe);
        deleteLater();
    }
}

// The child's end of the pipe closes as its process ends: the wait is short.
void QtProbeReaper::reap(pid_t &pid, int &pipe)
{
    if (pid > 0) {
        // Forgotten first: a stop signal must not kill the number once it
        // is free to name another process.
        SignalPipe::clearChildToEnd(pid);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    if (pipe >= 0) {
        close(pipe);
        pipe = -1;
    }
}
