#ifndef QTRUNNABLEVELMORA_H
#define QTRUNNABLEVELMORA_H

#include "cbandscheduler.h"

#include <QRunnable>
#include <QScopedPointer>
#include <QSharedPointer>

class CWaveKernel;
struct CWaveFrame;

// One horizontal band of a view's frames, with the working memory its rows
// need, allocated once and reused from frame to frame. Each time it renders,
// it renders its rows from the description of the frame being computed, and
// from nothing else.
//
// It is also what the scheduler's pool runs: handed to the pool, the task
// becomes a worker whose thread renders bands of every frame, its own and
// the others', until the scheduler ends.
class QtRunnableVelmora : public QRunnable
{
public:
    // The description is the scheduler's (or the caller's, where no
    // scheduler is given); the task only reads it, anew each time.
    QtRunnableVelmora(CBandScheduler *scheduler, const CWaveFrame *frame, const int &first,
                      const int &end);
    ~QtRunnableVelmora() override;

    // New rows, between frames.
    void setRows(const int &first, const int &end);
    // Renders rows [first, end) of the frame.
    void render();
    // On a pool thread: serves the scheduler's frames while it lives.
    void run() override;

private:
    CBandScheduler *m_scheduler;
    // Outlives the scheduler, for a thread that comes after it has gone.
    QSharedPointer<CBandScheduler::Lock> m_lock;
    const CWaveFrame *m_frame;
    int m_first;
    int m_end;
    QScopedPointer<CWaveKernel> m_kernel;
};

#endif // QTRUNNABLEVELMORA_H
