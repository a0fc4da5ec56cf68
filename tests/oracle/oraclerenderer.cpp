/*
 * Computes a frame one pixel at a time: oracleRenderRows walks the rows and stores what
 * oraclePixel returns for each position.
 */
#include "oraclerenderer.h"

#include "render/csource.h"
#include "render/rgb.h"

QRgb oraclePixel(const QVector<QSharedPointer<CSource>> &sources, const double &phase,
                 const int &x, const int &y)
{
    QRgb pixel = 0;
    for (int j = 0; j < sources.size(); ++j) {
        const CSource &s = *sources.at(j);
        const QRgb color = s.color(phase, s.dx2(x) + s.dy2(y));
        // Three sources give averageRgb(averageRgb(c0, c1), c2), so their order can matter.
        pixel = j == 0 ? color : averageRgb(pixel, color);
    }
    return pixel;
}

void oracleRenderRows(uchar *bits, const qptrdiff &bytesPerLine, const int &width,
                      const int &first, const int &end,
                      const QVector<QSharedPointer<CSource>> &sources, const double &phase)
{
    // Without sources the buffer is left untouched, not filled with oraclePixel's 0.
    if (sources.isEmpty())
        return;
    for (int y = first; y < end; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(bits + y * bytesPerLine);
        for (int x = 0; x < width; ++x)
            row[x] = oraclePixel(sources, phase, x, y);
    }
}
