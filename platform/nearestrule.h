#ifndef NEARESTRULE_H
#define NEARESTRULE_H

#include <QtGlobal>

// The image index a target pixel shows when an image of n elements is
// stretched over a target of m: the one under the pixel's centre,
// floor((2i + 1) * n / (2m)). Every way of drawing is held to it, the
// in-process stretch and the display server's alike.
inline int nearestSourceIndex(const int &i, const int &n, const int &m)
{
    return static_cast<int>((2 * static_cast<qint64>(i) + 1) * n / (2 * static_cast<qint64>(m)));
}

#endif // NEARESTRULE_H
