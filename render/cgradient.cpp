/*
 * Turns evenly spaced colour stops into a lookup table. The stops go in first, then build()
 * samples colorAt() over them; stops added later show only after another build().
 */
#include "cgradient.h"

#include <cmath>

QRgb lerpRgb(const QRgb &a, const QRgb &b, const double &f)
{
    const double g = 1 - f;
    const auto channel = [&](int shift) -> QRgb {
        const double p = (a >> shift) & 0xFF;
        const double q = (b >> shift) & 0xFF;
        // Truncated, not rounded: from 0 to 255 at f = 0.5 gives 127.
        return static_cast<QRgb>(static_cast<int>(g * p + f * q) & 0xFF) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

CGradient::CGradient()
    : m_size(2000)
    , m_step(0.0)
{
}

void CGradient::clear()
{
    m_stops.clear();
    m_colors.clear();
}

void CGradient::addStop(const QRgb &color)
{
    m_stops.append(color);
    const int n = m_stops.size();
    if (n >= 2)
        m_step = 1.0 / (n - 1);
}

QRgb CGradient::colorAt(const double &t) const
{
    const int n = m_stops.size();
    if (t <= 0)
        return m_stops.first();
    if (t >= 1 || std::isnan(t))
        return m_stops.last();
    int d = static_cast<int>(t / m_step);
    // Rounding in the division may lift a t just below 1 to n - 1, which has no next stop.
    if (d > n - 2)
        d = n - 2;
    const double f = (t - d * m_step) / ((d + 1) * m_step - d * m_step);
    return lerpRgb(m_stops.at(d), m_stops.at(d + 1), f);
}

void CGradient::build()
{
    m_colors.resize(m_size);
    // Dividing by m_size ends the samples at 0.9995, just short of the last stop.
    for (int i = 0; i < m_size; ++i)
        m_colors[i] = colorAt(static_cast<double>(i) / m_size);
}
