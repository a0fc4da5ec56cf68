#include "cbandscheduler.h"

#include "qtrunnablevelmora.h"

#include <QThreadPool>

#include <algorithm>
#include <chrono>

namespace {

// How long a worker's thread may take to come before the frames go on
// without it; it may still come later and join them.
const int kWorkerArrivalMs = 1000;
// How often that wait asks whether the process is about to stop.
const int kStopCheckMs = 20;
// How long after a try that left workers missing the next one is made, the
// first time; each further try waits twice as long as the one before, up to
// the last figure.
const int kFirstRetryMs = 2000;
const int kLastRetryMs = 64000;

std::function<bool()> &stopPending()
{
    static std::function<bool()> pending;
    return pending;
}

// Pools left behind with a thread still missing, each with the tasks it was
// handed: kept for the rest of the process, where a late thread finds them.
struct LeftBehind
{
    QThreadPool *pool;
    std::vector<std::unique_ptr<QtRunnableVelmora>> tasks;
};

std::vector<LeftBehind> &leftBehind()
{
    // Never destroyed: such a thread may still come while the process ends.
    static std::vector<LeftBehind> *pools = new std::vector<LeftBehind>;
    return *pools;
}

} // namespace

CBandScheduler::CBandScheduler(const int &threads)
    : m_pool(new QThreadPool)
    , m_threadLimit(std::max(1, threads))
    , m_retryMs(kFirstRetryMs)
    , m_lock(new Lock)
{
    m_pool->setMaxThreadCount(m_threadLimit);
}

CBandScheduler::~CBandScheduler()
{
    std::unique_lock<std::mutex> lock(m_lock->mutex);
    m_lock->schedulerGone = true;
    m_frameStart.notify_all();
    // Between frames the workers that came only wait for the next frame:
    // they return at once.
    m_frameDone.wait(lock, [this] { return m_runningWorkers == 0; });
    const bool allCame = m_readyWorkers >= m_workers;
    lock.unlock();
    // The pool waits for its threads. One that the system refused is one it
    // would wait for forever, as it still counts it busy; one that is only
    // late comes, finds the scheduler gone and returns. So while a thread is
    // missing the pool gets what is left of the time a thread may take to
    // come, and is left behind if one is still missing then, with the tasks
    // that a late thread may still run.
    int wait = -1;
    if (!allCame)
        wait = static_cast<int>(std::max<qint64>(0, kWorkerArrivalMs - m_workersAsked.elapsed()));
    if (m_pool->waitForDone(wait)) {
        m_pool.reset();
        return;
    }
    leftBehind().push_back(LeftBehind{m_pool.take(), std::move(m_tasks)});
}

QPair<int, int> CBandScheduler::bandRange(const int &i, const int &h, const int &n)
{
    return qMakePair((i * h) / n, ((i + 1) * h) / n);
}

void CBandScheduler::setStopPending(const std::function<bool()> &pending)
{
    stopPending() = pending;
}

int CBandScheduler::workers() const
{
    std::lock_guard<std::mutex> lock(m_lock->mutex);
    return m_workers;
}

int CBandScheduler::readyWorkers() const
{
    std::lock_guard<std::mutex> lock(m_lock->mutex);
    return m_readyWorkers;
}

void CBandScheduler::render(const CWaveFrame &frame, const int &bands)
{
    const int n = std::max(0, bands);
    m_frame = frame;
    prepareTasks(n, frame.height);
    askForWorkers(n);
    if (m_workers == 0) {
        for (int i = 0; i < n; ++i)
            m_tasks[i]->render();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock->mutex);
        m_nextBand = 0;
        m_frameBands = n;
        m_pendingBands = n;
    }
    m_frameStart.notify_all();
    // This thread would only wait: it renders bands too, so that a frame
    // needs one wake-up fewer, and all of them while no worker has come.
    std::unique_lock<std::mutex> lock(m_lock->mutex);
    runPendingBands(lock);
    m_frameDone.wait(lock, [this] { return m_pendingBands == 0; });
}

void CBandScheduler::prepareTasks(const int &bands, const int &height)
{
    if (bands == m_taskBands && height == m_taskHeight)
        return;
    // The workers wait for the next frame and touch no task meanwhile.
    std::lock_guard<std::mutex> lock(m_lock->mutex);
    for (int i = 0; i < bands; ++i) {
        const QPair<int, int> rows = bandRange(i, height, bands);
        if (i < static_cast<int>(m_tasks.size()))
            m_tasks[i]->setRows(rows.first, rows.second);
        else
            m_tasks.emplace_back(new QtRunnableVelmora(this, &m_frame, rows.first, rows.second));
    }
    m_taskBands = bands;
    m_taskHeight = height;
}

void CBandScheduler::askForWorkers(const int &bands)
{
    // The thread that renders the frame takes a band's share itself; with
    // one processor a worker could only race it for the same bands.
    const int wanted = std::min(bands, m_threadLimit) - 1;
    std::unique_lock<std::mutex> lock(m_lock->mutex);
    const bool first = !m_workersAsked.isValid();
    if (m_readyWorkers >= wanted || (!first && !m_workersAsked.hasExpired(m_retryMs)))
        return;
    if (!first)
        m_retryMs = std::min(2 * m_retryMs, kLastRetryMs);
    m_workersAsked.start();
    const int asked = wanted - m_readyWorkers;
    // A task handed to the pool stays the pool's: a further worker needs a
    // task of its own, beyond the bands if threads that never came hold
    // theirs. A task beyond the bands renders nothing until the bands grow.
    while (static_cast<int>(m_tasks.size()) < m_workers + asked)
        m_tasks.emplace_back(new QtRunnableVelmora(this, &m_frame, 0, 0));
    lock.unlock();
    // A thread that never came still holds its place in the pool; the new
    // ones get room beside it.
    m_pool->setMaxThreadCount(std::max(m_pool->maxThreadCount(), m_workers + asked));
    int started = 0;
    while (started < asked && m_pool->tryStart(m_tasks[m_workers + started].get()))
        ++started;
    lock.lock();
    m_workers += started;
    if (!first || started == 0)
        return;
    // A new thread sets itself up (and allocates) before it runs its worker;
    // frames begin once every worker waits for them, or once they have had
    // their time to come, or the process is about to stop. Later tries do not
    // hold the frames up.
    while (m_readyWorkers < m_workers) {
        const qint64 left = kWorkerArrivalMs - m_workersAsked.elapsed();
        if (left <= 0)
            break;
        lock.unlock();
        const bool stopping = stopPending() && stopPending()();
        lock.lock();
        if (stopping)
            break;
        m_frameDone.wait_for(lock, std::chrono::milliseconds(std::min<qint64>(left, kStopCheckMs)),
                             [this] { return m_readyWorkers >= m_workers; });
    }
}

void CBandScheduler::serve(std::unique_lock<std::mutex> &lock)
{
    ++m_readyWorkers;
    ++m_runningWorkers;
    m_frameDone.notify_one();
    for (;;) {
        m_frameStart.wait(lock, [this] {
            return m_lock->schedulerGone || m_nextBand < m_frameBands;
        });
        if (m_lock->schedulerGone)
            break;
        runPendingBands(lock);
    }
    --m_runningWorkers;
    // The scheduler ends once it is told, which it can be only after this
    // thread has let go of the lock, and so of the scheduler.
    m_frameDone.notify_one();
}

void CBandScheduler::runPendingBands(std::unique_lock<std::mutex> &lock)
{
    while (m_nextBand < m_frameBands) {
        QtRunnableVelmora *task = m_tasks[m_nextBand++].get();
        lock.unlock();
        task->render();
        lock.lock();
        if (--m_pendingBands == 0)
            m_frameDone.notify_one();
    }
}
