#include "cwaveframe.h"

#include <QImage>

CWaveFrame CWaveFrame::describe(const QImage &image,
                                const QVector<QSharedPointer<CSource>> &sources,
                                const double &phase)
{
    CWaveFrame frame;
    // Bands write through these bits; a non-const access could detach the
    // image instead.
    frame.bits = const_cast<uchar *>(image.constBits());
    frame.bytesPerLine = image.bytesPerLine();
    frame.width = image.width();
    frame.height = image.height();
    frame.sources = &sources;
    frame.phase = phase;
    return frame;
}
