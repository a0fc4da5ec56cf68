#ifndef NEARESTRULE_H
#define NEARESTRULE_H

#include <QVector>
#include <QtGlobal>

#include <algorithm>

// The image index a target pixel shows when an image of n elements is
// stretched over a target of m: the one under the pixel's centre,
// floor((2i + 1) * n / (2m)). Every way of drawing is held to it, the
// in-process stretch and the display server's alike.
inline int nearestSourceIndex(const int &i, const int &n, const int &m)
{
    return static_cast<int>((2 * static_cast<qint64>(i) + 1) * n / (2 * static_cast<qint64>(m)));
}

// Where each image index's run of target pixels starts, n + 1 entries: index
// j shows on [first[j], first[j + 1]), a run that is empty where a target
// smaller than the image skips j.
inline QVector<int> nearestRunStarts(const int &n, const int &m)
{
    QVector<int> first(n + 1, m);
    for (int i = m - 1; i >= 0; --i)
        first[nearestSourceIndex(i, n, m)] = i;
    for (int j = n - 1; j >= 0; --j)
        first[j] = std::min(first[j], first[j + 1]);
    return first;
}

#endif // NEARESTRULE_H
