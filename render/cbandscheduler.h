#ifndef CBANDSCHEDULER_H
#define CBANDSCHEDULER_H

#include "cwaveframe.h"

#include <QElapsedTimer>
#include <QPair>
#include <QScopedPointer>
#include <QSharedPointer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThreadPool;
class QtRunnableVelmora;

// Renders a view's frames in horizontal bands, on the calling thread and on
// workers of a private thread pool. A worker is a band task handed to the
// pool once; its thread then stays for the scheduler's whole life and takes
// bands of every frame from the scheduler's own queue. The toolkit's
// waitForDone() would stop and join every pool thread (50 new threads a
// second), and its queue allocates for every task it is handed.
//
// The system may refuse a pool thread (at its thread limit, or short of
// memory); the pool still reports the worker as started, and it never comes.
// So workers are waited for only a while, and asked for again only now and
// then, less often each time; the bands no worker takes, the calling thread
// renders. Where there is a single processor there are no workers at all.
class CBandScheduler
{
public:
    // The lock over the scheduler's frames, held also by its pool workers:
    // a worker whose thread comes only after the scheduler has gone (see the
    // destructor) finds schedulerGone set under it and leaves it alone.
    struct Lock
    {
        std::mutex mutex;
        bool schedulerGone = false;
    };

    // For a machine that runs `threads` threads at once: at most that many
    // threads work on a frame, the calling one included.
    explicit CBandScheduler(const int &threads);
    ~CBandScheduler();

    // Renders the frame in `bands` bands (none below 1) and returns once
    // every band is done. The first call waits a while for the pool's
    // threads to come. Always from the same thread.
    void render(const CWaveFrame &frame, const int &bands);

    // Rows [first, end) of band i when h rows are split into n bands.
    static QPair<int, int> bandRange(const int &i, const int &h, const int &n);

    // Asked, for every scheduler of the process, while a first call of
    // render() waits for the pool's threads: once it answers true, the wait
    // ends and the frame goes on with the workers that have come.
    static void setStopPending(const std::function<bool()> &stopPending);

    // Workers handed to the pool so far, and of them those that came.
    int workers() const;
    int readyWorkers() const;

private:
    Q_DISABLE_COPY(CBandScheduler)
    // A band task that the pool runs serves the scheduler's frames.
    friend class QtRunnableVelmora;

    // Tasks for the bands of a frame of this height, and workers for them.
    void prepareTasks(const int &bands, const int &height);
    void askForWorkers(const int &bands);
    // Runs the bands of every frame on a pool thread until the scheduler
    // ends; called with the lock held by lock, the scheduler not gone.
    void serve(std::unique_lock<std::mutex> &lock);
    // Renders bands of the current frame until none is left to take; called
    // with the lock held by lock.
    void runPendingBands(std::unique_lock<std::mutex> &lock);

    QScopedPointer<QThreadPool> m_pool;
    // How many threads may work on a frame: the pool's limit can grow later,
    // to make room beside threads that never came (see askForWorkers()).
    int m_threadLimit;
    // The frame being rendered, as its bands render it: a copy of the
    // caller's description, read-only while its bands run.
    CWaveFrame m_frame;
    // Band tasks [0, m_frameBands) are the current frame's; [0, m_workers)
    // have been handed to the pool, whose threads may run them for as long
    // as the scheduler lives, so a task is never deleted before then: a new
    // size or band count gives the tasks new rows instead.
    std::vector<std::unique_ptr<QtRunnableVelmora>> m_tasks;
    int m_taskBands = -1;
    int m_taskHeight = -1;
    // Of the workers handed to the pool, those whose thread has come and
    // run them, and those still running.
    int m_workers = 0;
    int m_readyWorkers = 0;
    int m_runningWorkers = 0;
    // When workers were last asked for, and how long until they may be asked
    // for again while fewer than wanted have come.
    QElapsedTimer m_workersAsked;
    int m_retryMs;
    QSharedPointer<Lock> m_lock;
    std::condition_variable m_frameStart;
    std::condition_variable m_frameDone;
    // Tasks [m_nextBand, m_frameBands) of the current frame are still to be
    // taken; m_pendingBands of them have not finished. Between frames
    // m_nextBand is m_frameBands, so the workers leave the tasks alone.
    int m_nextBand = 0;
    int m_frameBands = 0;
    int m_pendingBands = 0;
};

#endif // CBANDSCHEDULER_H
