#ifndef QTVELMORA_H
#define QTVELMORA_H

#include "cwaveframe.h"
#include "view/qtwidget.h"

#include <QElapsedTimer>
#include <QPair>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QVector>

#include <condition_variable>
#include <mutex>

class CSource;
class CTableSin;
class CWaveKernel;
class QThreadPool;
class QtRunnableVelmora;

// The wave view: 1 to 20 sources whose rings are blended into the frame
// image, computed in horizontal bands on a private thread pool.
class QtVelmora : public QtWidget
{
    Q_OBJECT

public:
    explicit QtVelmora(QWidget *parent = nullptr);
    ~QtVelmora() override;

    void computeFrame() override;

    // Renders rows [first, end) of a frame from its description alone, with
    // the kernel (and so the working memory) of their band. The band tasks
    // call it, on a pool thread or on the GUI thread, while the GUI thread is
    // inside computeFrame().
    static void renderRows(const CWaveFrame &frame, const int &first, const int &end,
                           CWaveKernel &kernel);

    // The lock over a view's frames, held also by the view's pool workers:
    // a worker whose thread comes up only after the view has gone (see the
    // destructor) finds viewGone set under it and leaves the view alone.
    struct FrameLock
    {
        std::mutex mutex;
        bool viewGone = false;
    };

    // Runs the bands of every frame on one pool thread until the view ends;
    // called only by the view's pool workers, with the frame lock held by
    // lock and the view not gone.
    void runBands(std::unique_lock<std::mutex> &lock);

    // Rows [first, end) of band i when h rows are split into n bands.
    static QPair<int, int> bandRange(const int &i, const int &h, const int &n);

    // Whether ZZVELMORA_STATS asks for the frames of all views to be
    // counted and timed; and the figures so far, printed to stderr.
    static bool keepsFrameStatistics();
    static void printFrameStatistics();

    double phase() const { return m_phase; }
    int bandCount() const { return m_bands; }
    const QVector<QSharedPointer<CSource>> &sources() const { return m_sources; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Tests and benchmarks set the phase, the band count and the number of
    // sources, which the program never changes, through this class.
    friend class QtVelmoraProbe;

    void loadSettings();
    void saveSettings();
    // Band tasks for the current image height and band count, and the
    // workers that share them with this thread.
    void prepareBands(const int &height);
    // Renders bands of the current frame until none is left to take; called
    // with the frame lock held by lock.
    void runPendingBands(std::unique_lock<std::mutex> &lock);

    int m_bands;
    double m_phase;
    QScopedPointer<CTableSin> m_table;
    QScopedPointer<QThreadPool> m_pool;
    // How many threads the pool was made for: its limit can grow later, to
    // make room beside threads that never came (see prepareBands()).
    int m_threadLimit = 1;
    QVector<QSharedPointer<CSource>> m_sources;
    // The frame being computed, as its bands render it: described afresh at
    // the start of every frame, read-only while its bands run.
    CWaveFrame m_frame;
    // The bands of a frame go to workers that stay on the pool's threads
    // for the view's whole life, through this queue: the toolkit's
    // waitForDone() would stop and join every pool thread (50 new threads a
    // second), and its queue allocates for every task it is handed.
    QVector<QSharedPointer<QtRunnableVelmora>> m_tasks;
    int m_tasksHeight = -1;
    // Workers handed to the pool; of them, those whose thread has come and
    // run them, and those still running. A thread that the system refused
    // never comes, though the pool reports its worker as started.
    int m_workers = 0;
    int m_readyWorkers = 0;
    int m_runningWorkers = 0;
    // When workers were last asked for, and how long until they may be asked
    // for again while fewer than wanted have come.
    QElapsedTimer m_workersAsked;
    int m_retryMs;
    QSharedPointer<FrameLock> m_lock;
    std::condition_variable m_frameStart;
    std::condition_variable m_frameDone;
    // Tasks [m_nextBand, m_frameBands) of the current frame are still to
    // be taken; m_pendingBands of them have not finished. Between frames
    // m_nextBand is m_frameBands, so the workers leave the tasks alone.
    int m_nextBand = 0;
    int m_frameBands = 0;
    int m_pendingBands = 0;
};

#endif // QTVELMORA_H
