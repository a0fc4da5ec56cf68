/*
 * Gives a wave source a random centre and colour, then precomputes what depends on them: squared
 * column and row distances, their scale and a colour for each sine entry. The constructor already
 * does this, so the view's image and a filled sine table must exist before it runs.
 */
#include "csource.h"

#include "cgradient.h"
#include "ctable.h"
#include "qtvelmora.h"

#include <QColor>
#include <QImage>

#include <algorithm>

CSource::CSource(QtVelmora *view, CTable *table)
    : m_scale(0.0)
    , m_x0(0)
    , m_y0(0)
    , m_view(view)
    , m_table(table)
    , m_gradient(new CGradient)
{
    randomize();
}

CSource::~CSource() = default;

void CSource::randomize()
{
    // The view never lets its frame image lose its last row or column, but a
    // centre drawn modulo zero would be undefined, so hold the line here too.
    const int w = std::max(1, m_view->image()->width());
    const int h = std::max(1, m_view->image()->height());

    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    m_y0 = qrand() % h;
    m_x0 = qrand() % w;
    QT_WARNING_POP

    m_dx2.resize(w);
    for (int x = 0; x < w; ++x)
        m_dx2[x] = (m_x0 - x) * (m_x0 - x);
    m_dy2.resize(h);
    for (int y = 0; y < h; ++y)
        m_dy2[y] = (m_y0 - y) * (m_y0 - y);

    const int mx = std::max(w - m_x0, m_x0);
    const int my = std::max(h - m_y0, m_y0);
    // Puts the farthest corner at most about 10 radians out, and is never 0: 300x200 with centre
    // (100, 50) gives 0.1 * (200 * 200 + 150 * 150) = 6250.
    m_scale = 0.1 * (mx * mx + my * my);

    m_gradient->clear();
    m_gradient->addStop(QColor(Qt::black).rgb());
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const int d1 = qrand();
    const int d2 = qrand();
    const int d3 = qrand();
    QT_WARNING_POP
    QColor color;
    color.setRgb(d3 % 256, d2 % 256, d1 % 256, 255);
    m_gradient->addStop(color.rgb());
    m_gradient->build();

    const QVector<double> &sines = m_table->values();
    m_colorsBySine.resize(sines.size());
    for (int i = 0; i < sines.size(); ++i)
        m_colorsBySine[i] = m_gradient->colorForSine(sines.at(i));
}

QRgb CSource::color(const double &phase, const double &r2) const
{
    // As the phase falls, the same sine moves to a larger r2, so the rings travel outward.
    const double x = r2 / m_scale + phase;
    return m_gradient->colorForSine(m_table->value(x));
}
