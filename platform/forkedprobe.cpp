#include "forkedprobe.h"

#include "qtprobereaper.h"
#include "signalpipe.h"

#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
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

ForkedProbe::ForkedProbe(const int &timeLimitMs)
    : m_timeLimitMs(timeLimitMs)
{
}

ForkedProbe::~ForkedProbe()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    QtProbeReaper::reap(m_pid, m_pipe);
}

void ForkedProbe::answerInCopy(int &argc, char **argv, Question question, const int &pipe,
                               const int &timeLimitMs)
{
    // The program's stop handlers are not the copy's: the program ends it.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // It holds none of the program's standard streams: whoever reads them to
    // their end would wait for it too.
    const int null = open("/dev/null", O_RDWR);
    for (int stream = 0; stream < 3 && null >= 0; ++stream)
        dup2(null, stream);
    // Orphaned, it still does not outlive the wait for it by long.
    alarm(unsigned(2 * timeLimitMs / 1000 + 1));
    qInstallMessageHandler(exitOnFatal);
    const QByteArray answer = question(argc, argv);
    for (int done = 0; done < answer.size();) {
        const ssize_t written = write(pipe, answer.constData() + done,
                                      size_t(answer.size() - done));
        if (written < 0 && errno != EINTR)
            break;
        done += int(qMax<ssize_t>(0, written));
    }
    // Whatever else it holds goes with its process, untorn.
    _exit(0);
}

bool ForkedProbe::start(int &argc, char **argv, Question question)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    // A stop signal between the fork and the copy's registration would end
    // this process and leave the copy behind: it waits until then.
    sigset_t stops;
    sigset_t previous;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    m_clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        answerInCopy(argc, argv, question, ends[1], m_timeLimitMs);
    }
    const int forkErrno = errno;
    if (pid > 0)
        SignalPipe::setChildToEnd(pid);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        errno = forkErrno;
        return false;
    }
    m_pid = pid;
    m_pipe = ends[0];
    return true;
}

ForkedProbe::Outcome ForkedProbe::answer(const int &lines, QByteArray *text,
                                         QObject *reaperParent)
{
    bool closed = false;
    while (!closed && text->count('\n') < lines) {
        // Once the time is up, only what the copy has written already.
        const qint64 left = qMax<qint64>(0, m_timeLimitMs - m_clock.elapsed());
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
    if (reaperParent) {
        // The program goes on while the copy ends: a copy that has loaded a
        // driver takes milliseconds to be unmapped even once it has exited.
        new QtProbeReaper(m_pid, m_pipe, reaperParent);
        m_pid = -1;
        m_pipe = -1;
    } else {
        QtProbeReaper::reap(m_pid, m_pipe);
    }
    return outcome;
}

int ForkedProbe::threadCount()
{
#ifdef Q_OS_LINUX
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
#else
    return -1;
#endif
}
