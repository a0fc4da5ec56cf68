#ifndef SAVERPROCESS_H
#define SAVERPROCESS_H

#include <string>
#include <sys/types.h>

// The full-screen saver the watcher starts: "zzVelmora.scr /s", one at a
// time, ended with the watcher.
class SaverProcess
{
public:
    // The program beside the watcher's own executable where there is one
    // (a build folder, the package's /usr/bin), else the bare name, for
    // the PATH to resolve.
    static std::string locate(const std::string &ownExecutable);

    explicit SaverProcess(std::string program);
    ~SaverProcess();
    SaverProcess(const SaverProcess &) = delete;
    SaverProcess &operator=(const SaverProcess &) = delete;

    // Starts it; false where no process could be made (errno set). A
    // program that cannot be run at all ends at once with 127.
    bool start();
    bool isRunning() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    const std::string &program() const { return m_program; }

    // Reaps it if it has ended; true then, with its wait status.
    bool reap(int *status);
    // Ends it: SIGTERM, which it answers with its orderly end, and SIGKILL
    // after timeoutMs. Waits until it is reaped.
    void stop(const int &timeoutMs);

private:
    std::string m_program;
    pid_t m_pid = -1;
};

#endif // SAVERPROCESS_H
