/*
 * Samples one sine period at construction, ending one step short of the repeat.
 */
#include "ctablesin.h"

#include <cmath>

CTableSin::CTableSin()
{
    fill();
}

void CTableSin::fill()
{
    const double step = (2 * m_halfPeriod) / m_size;
    m_values.resize(m_size);
    for (int i = 0; i < m_size; ++i)
        m_values[i] = std::sin(i * step);
}
