#ifndef CTABLE_H
#define CTABLE_H

#include <QVector>

// One period of a periodic function, sampled in m_size steps, so that the
// renderer never evaluates a transcendental function per pixel.
class CTable
{
public:
    CTable();
    virtual ~CTable();

    virtual void fill() = 0;

    // The entry for an argument in radians. Any finite argument maps to an
    // entry, however far the animation phase has run.
    double value(const double &x) const;

    int size() const { return m_size; }
    double indexScale() const { return m_indexScale; }
    const QVector<double> &values() const { return m_values; }

protected:
    int m_size;
    double m_halfPeriod;
    double m_indexScale;
    QVector<double> m_values;
};

#endif // CTABLE_H
