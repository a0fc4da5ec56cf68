#include "forkedprobe.h"

#include "qtprobereaper.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// In the copy, the toolkit's messages go nowhere with the rest of its
// output; a fatal one, such as a display that cannot be opened, ends it
// without a core dump.
void exitOnFatal(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type == QtFatalMsg)
        std::_Exit(1);
}

} // namespace

ForkedProbe::~ForkedProbe()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    QtProbeReaper::reap(m_pid, m_pipe);
}

void ForkedProbe::answerInCopy(int &argc, char **argv, Question question, const int &pipe)
{
    // It holds none of the program's standard streams: whoever reads them to
    // their end would wait for it too.
    const int null = open("/dev/null", O_RDWR);
    for (int stream = 0; stream < 3 && null >= 0; ++stream)
        dup2(null, stream);
    // Orphaned, it still does not outlive the wait for it by long.
    alarm(2 * timeLimitMs / 1000);
    qInstallMessageHandler(exitOnFatal);
    const QByteArray answer = question(argc, argv);
    for (int done = 0; done < answer.size();) {
        const ssize_t written = write(pipe, answer.constData() + done,
                                      size_t(answer.size() - done));
        if (written < 0 && errno != EINTR)
            break;
        done += int(qMax<ssize_t>(0, written));
    }
    // Whatever else it holds goes with its process.
    _exit(0);
}

void ForkedProbe::start(int &argc, char **argv, Question question)
{
    int ends[2];
    if (pipe(ends) != 0)
        return;
    m_clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        answerInCopy(argc, argv, question, ends[1]);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return;
    }
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    m_pid = pid;
    m_pipe = ends[0];
}

ForkedProbe::Outcome ForkedProbe::answer(const int &lines, QByteArray *text)
{
    bool closed = false;
    while (!closed && text->count('\n') < lines) {
        // Once the time is up, only what the copy has written already.
        const qint64 left = qMax<qint64>(0, timeLimitMs - m_clock.elapsed());
        pollfd readable = { m_pipe, POLLIN, 0 };
        const int ready = poll(&readable, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        const ssize_t got = read(m_pipe, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        closed = got <= 0;
        if (got > 0)
            text->append(buffer, int(got));
    }

    Outcome outcome = Answered;
    if (text->count('\n') < lines) {
        outcome = closed ? EndedWithoutAnswer : NoAnswerInTime;
        if (!closed)
            kill(m_pid, SIGKILL);
    }
    // The program goes on while the copy is torn down, which takes tens of
    // milliseconds once it has loaded a driver.
    new QtProbeReaper(m_pid, m_pipe, QCoreApplication::instance());
    m_pid = -1;
    m_pipe = -1;
    return outcome;
}
