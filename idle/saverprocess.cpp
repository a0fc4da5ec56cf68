/*
 * Runs the saver as a child process and tracks it through m_pid, which is positive from a
 * successful start() until the child has been reaped and -1 otherwise. reap() only looks, while
 * stop() and the destructor wait for the end.
 */
#include "saverprocess.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

std::string SaverProcess::locate(const std::string &ownExecutable)
{
    // "/usr/bin/zzvelmora-idle" gives "/usr/bin/zzVelmora.scr"; a path without a slash, or an
    // empty one, goes straight to the bare name.
    const size_t slash = ownExecutable.rfind('/');
    if (slash != std::string::npos) {
        const std::string beside = ownExecutable.substr(0, slash + 1) + "zzVelmora.scr";
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    return "zzVelmora.scr";
}

SaverProcess::SaverProcess(std::string program)
    : m_program(std::move(program))
{
}

SaverProcess::~SaverProcess()
{
    if (isRunning())
        stop(5000);
}

// Does not check for a running saver: a second call would overwrite m_pid and lose the first
// child, so the caller must rule that out.
bool SaverProcess::start()
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The watcher reads its signals from a descriptor and has them
        // blocked; the saver must get them as usual.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A watcher that is killed outright takes its saver along.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, and then no death signal would come.
        if (getppid() != parent)
            _exit(127);
        const char *argv[] = { m_program.c_str(), "/s", nullptr };
        execvp(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    m_pid = pid;
    return true;
}

bool SaverProcess::reap(int *status)
{
    if (!isRunning())
        return false;
    pid_t r;
    while ((r = waitpid(m_pid, status, WNOHANG)) < 0 && errno == EINTR) {
    }
    // 0 means the child is still running, so m_pid stays.
    if (r != m_pid)
        return false;
    m_pid = -1;
    return true;
}

void SaverProcess::stop(const int &timeoutMs)
{
    if (!isRunning())
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // Looks every 20 ms: 5000 allows 250 rounds before SIGKILL.
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (reap(&status))
            return;
        const struct timespec pause = { 0, 20 * 1000 * 1000 };
        nanosleep(&pause, nullptr);
    }
    kill(m_pid, SIGKILL);
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}
