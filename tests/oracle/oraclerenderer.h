#ifndef ORACLERENDERER_H
#define ORACLERENDERER_H

#include <QRgb>
#include <QSharedPointer>
#include <QVector>
#include <QtGlobal>

class CSource;

// The straightforward renderer, kept as the reference that the program's fast
// renderer must match bit for bit, and the one per-pixel reference of every
// test: for every pixel, source 0's color() and then every further source's
// averaged in, one call per pixel and source.

// The colour of pixel (x, y) at the phase.
QRgb oraclePixel(const QVector<QSharedPointer<CSource>> &sources, const double &phase,
                 const int &x, const int &y);

// Renders rows [first, end) of a frame of the given width whose row y starts
// at bits + y * bytesPerLine.
void oracleRenderRows(uchar *bits, const qptrdiff &bytesPerLine, const int &width,
                      const int &first, const int &end,
                      const QVector<QSharedPointer<CSource>> &sources, const double &phase);

#endif // ORACLERENDERER_H
