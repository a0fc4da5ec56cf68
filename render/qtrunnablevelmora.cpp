/*
 * Gives a thread pool a task that serves the scheduler under a shared lock, and renders one band's
 * rows with a kernel it keeps.
 */
#include "qtrunnablevelmora.h"

#include "cwavekernel.h"

QtRunnableVelmora::QtRunnableVelmora(CBandScheduler *scheduler, const CWaveFrame *frame,
                                     const int &first, const int &end)
    : m_scheduler(scheduler)
    , m_frame(frame)
    , m_first(first)
    , m_end(end)
    , m_kernel(new CWaveKernel)
{
    // Without a scheduler m_lock stays null, so such a task can render() but must not be run().
    if (scheduler)
        m_lock = scheduler->m_lock;
    // The scheduler owns it, for as long as a pool thread may run it.
    setAutoDelete(false);
}

QtRunnableVelmora::~QtRunnableVelmora() = default;

void QtRunnableVelmora::setRows(const int &first, const int &end)
{
    m_first = first;
    m_end = end;
}

void QtRunnableVelmora::render()
{
    m_kernel->renderRows(*m_frame, m_first, m_end);
}

void QtRunnableVelmora::run()
{
    Q_ASSERT(m_scheduler);
    // The flag is read under the mutex, before m_scheduler is touched.
    std::unique_lock<std::mutex> lock(m_lock->mutex);
    if (!m_lock->schedulerGone)
        m_scheduler->serve(lock);
}
