#include "qtrunnablevelmora.h"

#include "qtvelmora.h"

#include <mutex>

namespace {
// Hands each task from the GUI thread that builds it to the pool thread that
// runs it. The pool's queue already orders the two, but under the toolkit's
// own lock, which race checkers cannot see into; this one they can.
std::mutex s_handoff;
} // namespace

QtRunnableVelmora::QtRunnableVelmora(QtVelmora *view, const int &first, const int &end)
    : m_view(view)
    , m_first(first)
    , m_end(end)
{
    std::lock_guard<std::mutex> lock(s_handoff);
}

void QtRunnableVelmora::run()
{
    {
        std::lock_guard<std::mutex> lock(s_handoff);
    }
    m_view->renderBand(m_first, m_end);
}
