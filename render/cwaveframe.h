#ifndef CWAVEFRAME_H
#define CWAVEFRAME_H

#include <QSharedPointer>
#include <QVector>
#include <QtGlobal>

class CSource;
class QImage;

// What every band of one frame renders from: where the frame image's rows
// lie, its size, the sources and the phase. The view describes each frame
// once, before its bands start; the bands only read the description, and
// each writes only its own rows through it. Nothing it points to changes
// until every band of the frame is done.
struct CWaveFrame
{
    // The description of an image's rows for the sources at the phase. The
    // image is read through its constant bits, so it is never detached: it
    // must have no other sharer while bands write into it.
    static CWaveFrame describe(const QImage &image,
                               const QVector<QSharedPointer<CSource>> &sources,
                               const double &phase);

    // Row y starts at bits + y * bytesPerLine.
    uchar *bits = nullptr;
    qptrdiff bytesPerLine = 0;
    int width = 0;
    int height = 0;
    const QVector<QSharedPointer<CSource>> *sources = nullptr;
    double phase = 0.0;
};

#endif // CWAVEFRAME_H
