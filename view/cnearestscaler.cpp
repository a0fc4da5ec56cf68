#include "cnearestscaler.h"

#include "platform/nearestrule.h"

#include <QPainter>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <cstring>

int CNearestScaler::sourceIndex(const int &i, const int &n, const int &m)
{
    return nearestSourceIndex(i, n, m);
}

void CNearestScaler::prepare(const QSize &image, const QSize &target)
{
    m_image = image;
    m_target = target;
    const int w = image.width();
    const int h = image.height();
    m_columns.resize(target.width());
    for (int x = 0; x < target.width(); ++x)
        m_columns[x] = sourceIndex(x, w, target.width());

    m_firstRows = nearestRunStarts(h, target.height());
    int tallest = 0;
    for (int row = 0; row < h; ++row)
        tallest = std::max(tallest, m_firstRows[row + 1] - m_firstRows[row]);
    m_band = QImage(target.width(), std::max(1, tallest), QImage::Format_RGB32);
}

void CNearestScaler::paint(QPainter &painter, const QImage &image, const QSize &target,
                           const int &top, const int &bottom)
{
    if (image.isNull() || target.isEmpty())
        return;
    if (image.size() != m_image || target != m_target)
        prepare(image.size(), target);
    const int width = target.width();
    const int *columns = m_columns.constData();
    // A band row is written through the image's bits; m_band is never
    // shared, so this does not copy it.
    uchar *band = m_band.bits();
    const int bandStride = m_band.bytesPerLine();
    for (int row = 0; row < m_image.height(); ++row) {
        const int first = std::max(m_firstRows.at(row), top);
        const int end = std::min(m_firstRows.at(row + 1), bottom);
        if (first >= end)
            continue;
        const QRgb *source = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        QRgb *line = reinterpret_cast<QRgb *>(band);
        // The frame's words leave the alpha byte clear. Where windows are
        // blended (a Wayland compositor), that would read as transparent:
        // every pixel shown is opaque.
        for (int x = 0; x < width; ++x)
            line[x] = source[columns[x]] | 0xFF000000u;
        for (int y = 1; y < end - first; ++y)
            std::memcpy(band + y * bandStride, band, width * sizeof(QRgb));
        painter.drawImage(QPoint(0, first), m_band, QRect(0, 0, width, end - first));
    }
}
