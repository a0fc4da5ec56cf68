#include "oraclerenderer.h"

#include "render/csource.h"
#include "render/rgb.h"

void oracleRenderRows(uchar *bits, const qptrdiff &bytesPerLine, const int &width,
                      const int &first, const int &end,
                      const QVector<QSharedPointer<CSource>> &sources, const double &phase)
{
    const int k = sources.size();
    if (k == 0)
        return;
    for (int y = first; y < end; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(bits + y * bytesPerLine);
        for (int x = 0; x < width; ++x) {
            const CSource &s0 = *sources.at(0);
            QRgb pixel = s0.color(phase, s0.dx2(x) + s0.dy2(y));
            for (int j = 1; j < k; ++j) {
                const CSource &s = *sources.at(j);
                pixel = averageRgb(pixel, s.color(phase, s.dx2(x) + s.dy2(y)));
            }
            row[x] = pixel;
        }
    }
}
