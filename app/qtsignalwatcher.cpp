#include "qtsignalwatcher.h"

#include "platform/nativewindow.h"
#include "render/qtvelmora.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A signal handler may do next to nothing; it hands the signal's number to
// the event loop through this pipe. The pipe and the handlers stay for the
// life of the process, so a signal during the teardown finds them still in
// place and is merely left unread.
int s_pipe[2] = { -1, -1 };

extern "C" void handleSignal(int number)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing to be done if the pipe is full: a signal is pending already.
    ssize_t written = ::write(s_pipe[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}

} // namespace
#endif

QtSignalWatcher::QtSignalWatcher(QObject *parent)
    : QObject(parent)
    , m_notifier(nullptr)
    , m_lowersFlag(false)
{
#ifdef Q_OS_UNIX
    if (s_pipe[0] < 0 && ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, SIGNAL(activated(int)), this, SLOT(slotSocketNotifier()));

    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Where frames are counted, SIGUSR1 prints the count so far; otherwise
    // that signal keeps its usual meaning.
    if (QtVelmora::keepsFrameStatistics())
        sigaction(SIGUSR1, &action, nullptr);
#endif
}

void QtSignalWatcher::setLowersScreenSaverFlag(const bool &lowers)
{
    m_lowersFlag = lowers;
}

void QtSignalWatcher::slotSocketNotifier()
{
#ifdef Q_OS_UNIX
    unsigned char number = 0;
    if (::read(s_pipe[0], &number, 1) != 1)
        return;
    if (number == SIGUSR1) {
        QtVelmora::printFrameStatistics();
        return;
    }
    if (m_lowersFlag)
        NativeWindow::setScreenSaverRunning(false);
    // Ends nested loops too, such as that of an open About dialog.
    QCoreApplication::exit(128 + number);
#endif
}
