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

    int size() const { return m_size; }
    const QVector<QRgb> &colors() const { return m_colors; }

private:
    int m_size;
    double m_step;
    QVector<QRgb> m_stops;
    QVector<QRgb> m_colors;
};

#endif // CGRADIENT_H
