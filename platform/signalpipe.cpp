#include "signalpipe.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int s_pipe[2] = { -1, -1 };
// What the handler reads and writes; it may touch only lock-free atomics.
std::atomic<int> s_stop(0);
std::atomic<bool> s_handedOver(false);
std::atomic<int> s_childToEnd(-1);
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

extern "C" void handleSignal(int number)
{
    const int savedErrno = errno;
    if (number == SIGTERM || number == SIGINT) {
        s_stop.store(number);
        if (!s_handedOver.load()) {
            // kill and _exit are safe in a handler, and this one may run on
            // any thread of the process. The child is not waited for: one
            // stuck in a driver's call that cannot be interrupted (the very
            // case the probe's copy exists for) would hold up the end until
            // it comes out. It dies as soon as it can, and, orphaned by then,
            // is reaped by the system.
            const int child = s_childToEnd.exchange(-1);
            if (child > 0)
                kill(child, SIGKILL);
            _exit(128 + number);
        }
    }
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

void SignalPipe::handToEventLoop()
{
    s_handedOver.store(true);
}

bool SignalPipe::stopRequested()
{
    return s_stop.load() != 0;
}

void SignalPipe::setChildToEnd(const int &pid)
{
    s_childToEnd.store(pid);
}

void SignalPipe::clearChildToEnd(const int &pid)
{
    int expected = pid;
    s_childToEnd.compare_exchange_strong(expected, -1);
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

void SignalPipe::handToEventLoop()
{
}

bool SignalPipe::stopRequested()
{
    return false;
}

void SignalPipe::setChildToEnd(const int &)
{
}

void SignalPipe::clearChildToEnd(const int &)
{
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
