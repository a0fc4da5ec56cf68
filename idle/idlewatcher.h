#ifndef IDLEWATCHER_H
#define IDLEWATCHER_H

#include "idlemachine.h"
#include "idlesource.h"

class SaverProcess;

// The watcher's life: waits on the session's idle source and on its own
// signals (stop requests, the saver's end) in one poll, starts the saver
// when the machine says so, and ends the saver with itself.
class IdleWatcher : private IdleSource::Listener
{
public:
    // Neither is owned; both outlive the watcher.
    IdleWatcher(IdleSource *source, SaverProcess *saver);

    // Blocks SIGTERM, SIGINT, SIGHUP and SIGCHLD to read them from a
    // descriptor; call before anything starts a child process. False where
    // that cannot be made.
    static bool takeSignals();

    // Watches idle periods of afterMs until a stop signal or the session's
    // end; returns the exit code: 128 plus the signal's number after a stop
    // signal, as a shell reports a process it ended; 0 when the session
    // has gone; 1 where the source failed.
    int run(const unsigned &afterMs);

private:
    void idleBegan() override;
    void idleEnded() override;
    void inhibitionLifted() override;
    void startSaver();
    void saverMayHaveEnded();

    IdleSource *m_source;
    SaverProcess *m_saver;
    IdleMachine m_machine;
    // Said once: a saver that cannot run at all would say so every period.
    bool m_toldStartFailure = false;
};

#endif // IDLEWATCHER_H
