#include "qtrunnablevelmora.h"

#include "qtvelmora.h"

QtRunnableVelmora::QtRunnableVelmora(QtVelmora *view, const int &first, const int &end)
    : m_view(view)
    , m_first(first)
    , m_end(end)
{
}

void QtRunnableVelmora::run()
{
    m_view->renderRows(m_first, m_end);
}
