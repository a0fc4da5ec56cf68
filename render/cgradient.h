#ifndef CGRADIENT_H
#define CGRADIENT_H

#include "rgb.h"

#include <QVector>

// Evenly spaced colour stops and a table of m_size colours sampled from them.
class CGradient
{
public:
    CGradient();

    void clear();
    void addStop(const QRgb &color);
    QRgb colorAt(const double &t) const;
    void build();
    QRgb entry(const int &index) const { return m_colors.at(index); }

    // The colour of a wave where its sine is v, in [-1, 1]: a trough reads
    // the first entry and a crest entry 1998, the index truncated toward
    // zero; the last entry is never read.
    QRgb colorForSine(const double &v) const { return entry(static_cast<int>((v + 1) * 999)); }

    int size() const { return m_size; }
    const QVector<QRgb> &colors() const { return m_colors; }

private:
    int m_size;
    double m_step;
    QVector<QRgb> m_stops;
    QVector<QRgb> m_colors;
};

#endif // CGRADIENT_H
