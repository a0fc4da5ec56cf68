#include "qtrunnablevelmora.h"

#include "cwavekernel.h"
#include "qtvelmora.h"

QtRunnableVelmora::QtRunnableVelmora(QtVelmora *view, const int &first, const int &end)
    : m_view(view)
    , m_first(first)
    , m_end(end)
    , m_kernel(new CWaveKernel)
{
    setAutoDelete(false);
}

QtRunnableVelmora::~QtRunnableVelmora() = default;

void QtRunnableVelmora::run()
{
    m_view->renderRows(m_first, m_end, *m_kernel);
}
