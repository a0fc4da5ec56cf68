#include "qtrunnablevelmora.h"

#include "cwavekernel.h"
#include "qtvelmora.h"

QtRunnableVelmora::QtRunnableVelmora(const CWaveFrame *frame, const int &first, const int &end)
    : m_frame(frame)
    , m_first(first)
    , m_end(end)
    , m_kernel(new CWaveKernel)
{
    setAutoDelete(false);
}

QtRunnableVelmora::~QtRunnableVelmora() = default;

void QtRunnableVelmora::run()
{
    QtVelmora::renderRows(*m_frame, m_first, m_end, *m_kernel);
}
