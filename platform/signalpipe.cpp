#include "signalpipe.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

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

int SignalPipe::open(const bool &withStatistics)
{
    if (s_pipe[0] < 0 && ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        s_pipe[0] = s_pipe[1] = -1;
        return -1;
    }
    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Otherwise SIGUSR1 keeps its usual meaning.
    if (withStatistics)
        sigaction(SIGUSR1, &action, nullptr);
    return s_pipe[0];
}

int SignalPipe::take()
{
    unsigned char number = 0;
    if (s_pipe[0] < 0 || ::read(s_pipe[0], &number, 1) != 1)
        return 0;
    return number;
}

bool SignalPipe::asksForStatistics(const int &number)
{
    return number == SIGUSR1;
}

#else

int SignalPipe::open(const bool &)
{
    return -1;
}

int SignalPipe::take()
{
    return 0;
}

bool SignalPipe::asksForStatistics(const int &)
{
    return false;
}

#endif
