#include "ctable.h"

#include <cmath>

namespace {
// 5000 / (2 * pi) in double arithmetic; fixed, not derived from m_size.
constexpr double kIndexScale = 795.7747154594767;
// Doubles at or beyond 2^63 in magnitude do not convert to a 64-bit index.
constexpr double kIndexLimit = 9223372036854775808.0;
} // namespace

CTable::CTable()
    : m_size(5000)
    , m_halfPeriod(M_PI)
    , m_indexScale(kIndexScale)
{
}

CTable::~CTable() = default;

double CTable::value(const double &x) const
{
    const double scaled = m_indexScale * x;
    qint64 index = 0;
    // The index is truncated toward zero and wrapped into the table. It is
    // computed in 64 bits so that it stays exact long after a 32-bit index
    // would have overflowed (the phase falls by 2.5 radians a second).
    if (scaled > -kIndexLimit && scaled < kIndexLimit) {
        index = static_cast<qint64>(scaled) % m_size;
    } else if (std::isfinite(scaled)) {
        // Beyond 2^63 every double is a whole number; fmod is exact.
        index = static_cast<qint64>(std::fmod(scaled, static_cast<double>(m_size)));
    }
    if (index < 0)
        index += m_size;
    return m_values.at(static_cast<int>(index));
}
