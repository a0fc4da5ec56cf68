#include "qtvelmora.h"

#include "csource.h"
#include "ctablesin.h"
#include "cwavekernel.h"
#include "qtrunnablevelmora.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QThread>
#include <QRunnable>
#include <QThreadPool>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// How long a worker's thread may take to come before the frames go on
// without it; it may still come later and join them.
const int kWorkerArrivalMs = 1000;
// How long after a try that left workers missing the next one is made, the
// first time; each further try waits twice as long as the one before, up to
// the last figure.
const int kFirstRetryMs = 2000;
const int kLastRetryMs = 64000;

QString settingsPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/zzVelmora.ini");
}

// Frame times of every view of the process, kept only when the environment
// variable ZZVELMORA_STATS is set (and not 0), and printed to stderr when
// the program ends, or while it runs when asked (SIGUSR1 on Unix). A normal
// run measures and prints nothing.
struct FrameStatistics
{
    static FrameStatistics &instance()
    {
        static FrameStatistics statistics;
        return statistics;
    }

    ~FrameStatistics()
    {
        if (enabled)
            print();
    }

    void print() const
    {
        if (frames == 0) {
            std::fprintf(stderr, "zzVelmora: 0 frames computed\n");
            return;
        }
        std::fprintf(stderr,
                     "zzVelmora: %lld frames computed, mean %.3f ms, worst %.3f ms "
                     "(last: %dx%d image, %d sources)\n",
                     frames, totalNs / 1e6 / frames, worstNs / 1e6, width, height, sources);
    }

    bool enabled = !qEnvironmentVariableIsEmpty("ZZVELMORA_STATS")
        && qgetenv("ZZVELMORA_STATS") != "0";
    long long frames = 0;
    qint64 totalNs = 0;
    qint64 worstNs = 0;
    // What the last frame was, so that a benchmark can compute the same.
    int width = 0;
    int height = 0;
    int sources = 0;
};

// Runs the view's bands on one pool thread for as long as the view lives.
class BandWorker : public QRunnable
{
public:
    BandWorker(QtVelmora *view, const QSharedPointer<QtVelmora::FrameLock> &lock)
        : m_view(view)
        , m_lock(lock)
    {
    }

    void run() override
    {
        std::unique_lock<std::mutex> lock(m_lock->mutex);
        if (!m_lock->viewGone)
            m_view->runBands(lock);
    }

private:
    QtVelmora *m_view;
    QSharedPointer<QtVelmora::FrameLock> m_lock;
};

} // namespace

QtVelmora::QtVelmora(QWidget *parent)
    : QtWidget(parent)
    , m_bands(QThread::idealThreadCount())
    , m_phase(0.0)
    , m_retryMs(kFirstRetryMs)
    , m_lock(new FrameLock)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(static_cast<uint>(QTime::currentTime().msecsSinceStartOfDay()));
    QT_WARNING_POP

    m_table.reset(new CTableSin);

    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const int count = qrand() % 20 + 1;
    QT_WARNING_POP
    m_sources.resize(count);
    for (int i = 0; i < count; ++i)
        m_sources[i] = QSharedPointer<CSource>(new CSource(this, m_table.data()));

    // Owned by the view alone, not also by a Qt parent: the destructor may
    // have to leave it behind.
    m_pool.reset(new QThreadPool);
    m_threadLimit = m_pool->maxThreadCount();

    loadSettings();
}

QtVelmora::~QtVelmora()
{
    m_sources.clear();
    saveSettings();
    std::unique_lock<std::mutex> lock(m_lock->mutex);
    m_lock->viewGone = true;
    m_frameStart.notify_all();
    // Between frames the workers that came only wait for the next frame:
    // they return at once.
    m_frameDone.wait(lock, [this] { return m_runningWorkers == 0; });
    const bool allCame = m_readyWorkers >= m_workers;
    lock.unlock();
    // The pool waits for its threads. One that the system refused is one it
    // would wait for forever, as it still counts it busy; one that is only
    // late comes, finds the view gone and returns. So while a thread is
    // missing the pool gets what is left of the time a thread may take to
    // come, and is left behind, with the little it holds, if one is still
    // missing then.
    int wait = -1;
    if (!allCame)
        wait = static_cast<int>(std::max<qint64>(0, kWorkerArrivalMs - m_workersAsked.elapsed()));
    if (m_pool->waitForDone(wait))
        m_pool.reset();
    else
        m_pool.take();
    m_table.reset();
}

bool QtVelmora::keepsFrameStatistics()
{
    return FrameStatistics::instance().enabled;
}

void QtVelmora::printFrameStatistics()
{
    const FrameStatistics &statistics = FrameStatistics::instance();
    if (statistics.enabled)
        statistics.print();
}

QPair<int, int> QtVelmora::bandRange(const int &i, const int &h, const int &n)
{
    return qMakePair((i * h) / n, ((i + 1) * h) / n);
}

void QtVelmora::computeFrame()
{
    FrameStatistics &statistics = FrameStatistics::instance();
    QElapsedTimer timer;
    if (statistics.enabled)
        timer.start();

    // The bands write the image through its constant bits: a sharer would
    // see its pixels change.
    Q_ASSERT(image()->isDetached());
    m_frame = CWaveFrame::describe(*image(), m_sources, m_phase);
    prepareBands(m_frame.height);
    if (m_workers > 0) {
        {
            std::lock_guard<std::mutex> lock(m_lock->mutex);
            m_nextBand = 0;
            m_frameBands = m_tasks.size();
            m_pendingBands = m_frameBands;
        }
        m_frameStart.notify_all();
        // This thread would only wait: it renders bands too, so that a
        // frame needs one wake-up fewer, and all of them while no worker
        // has come.
        std::unique_lock<std::mutex> lock(m_lock->mutex);
        runPendingBands(lock);
        m_frameDone.wait(lock, [this] { return m_pendingBands == 0; });
    } else {
        // No pool thread could be had: the bands run here.
        for (const QSharedPointer<QtRunnableVelmora> &task : qAsConst(m_tasks))
            task->run();
    }
    m_phase -= 0.1;

    if (statistics.enabled) {
        const qint64 ns = timer.nsecsElapsed();
        ++statistics.frames;
        statistics.totalNs += ns;
        statistics.worstNs = std::max(statistics.worstNs, ns);
        statistics.width = image()->width();
        statistics.height = image()->height();
        statistics.sources = m_sources.size();
    }
}

void QtVelmora::prepareBands(const int &height)
{
    const int n = std::max(0, m_bands);
    if (m_tasks.size() != n || m_tasksHeight != height) {
        std::lock_guard<std::mutex> lock(m_lock->mutex);
        m_tasks.clear();
        for (int i = 0; i < n; ++i) {
            const QPair<int, int> band = bandRange(i, height, n);
            m_tasks.append(QSharedPointer<QtRunnableVelmora>(
                new QtRunnableVelmora(&m_frame, band.first, band.second)));
        }
        m_tasksHeight = height;
        m_nextBand = m_frameBands = 0;
    }
    // A worker keeps its pool thread, so the pool's limit is the workers'.
    // The thread that computes the frame takes a band's share itself.
    const int wanted = std::max(1, std::min(n, m_threadLimit) - 1);
    std::unique_lock<std::mutex> lock(m_lock->mutex);
    // The pool reports a worker started even where the system refused it a
    // thread (at its thread limit, or short of memory), and such a worker
    // never comes. So workers are waited for only a while, and asked for
    // again only now and then; the bands that no worker takes, this thread
    // renders.
    const bool first = !m_workersAsked.isValid();
    if (m_readyWorkers >= wanted || (!first && !m_workersAsked.hasExpired(m_retryMs)))
        return;
    if (!first)
        m_retryMs = std::min(2 * m_retryMs, kLastRetryMs);
    m_workersAsked.start();
    const int asked = wanted - m_readyWorkers;
    lock.unlock();
    // A thread that never came still holds its place in the pool; the new
    // ones get room beside it.
    m_pool->setMaxThreadCount(std::max(m_pool->maxThreadCount(), m_workers + asked));
    int started = 0;
    while (started < asked) {
        BandWorker *worker = new BandWorker(this, m_lock);
        if (!m_pool->tryStart(worker)) {
            delete worker;
            break;
        }
        ++started;
    }
    lock.lock();
    m_workers += started;
    if (first && started > 0) {
        // A new thread sets itself up (and allocates) before it runs its
        // worker; frames begin once every worker waits for them, or once
        // they have had their time to come. Later tries do not hold the
        // frames up.
        m_frameDone.wait_for(lock, std::chrono::milliseconds(kWorkerArrivalMs),
                             [this] { return m_readyWorkers >= m_workers; });
    }
}

void QtVelmora::runBands(std::unique_lock<std::mutex> &lock)
{
    ++m_readyWorkers;
    ++m_runningWorkers;
    m_frameDone.notify_one();
    for (;;) {
        m_frameStart.wait(lock, [this] {
            return m_lock->viewGone || m_nextBand < m_frameBands;
        });
        if (m_lock->viewGone)
            break;
        runPendingBands(lock);
    }
    --m_runningWorkers;
    // The view ends once it is told, which it can be only after this thread
    // has let go of the lock, and so of the view.
    m_frameDone.notify_one();
}

void QtVelmora::runPendingBands(std::unique_lock<std::mutex> &lock)
{
    while (m_nextBand < m_frameBands) {
        QtRunnableVelmora *task = m_tasks.at(m_nextBand++).data();
        lock.unlock();
        task->run();
        lock.lock();
        if (--m_pendingBands == 0)
            m_frameDone.notify_one();
    }
}

void QtVelmora::renderRows(const CWaveFrame &frame, const int &first, const int &end,
                           CWaveKernel &kernel)
{
    // Every pixel is what source 0's color() gives, averaged in index order
    // with every further source's (averageRgb), computed the fast way.
    kernel.renderRows(frame, first, end);
}

void QtVelmora::resizeEvent(QResizeEvent *event)
{
    QtWidget::resizeEvent(event);
    for (const QSharedPointer<CSource> &source : qAsConst(m_sources))
        source->randomize();
    computeFrame();
}

void QtVelmora::loadSettings()
{
    const QString path = settingsPath();
    if (QFile::exists(path)) {
        QSettings settings(path, QSettings::IniFormat);
    }
}

void QtVelmora::saveSettings()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
}
