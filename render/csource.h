#ifndef CSOURCE_H
#define CSOURCE_H

#include <QRgb>
#include <QScopedPointer>
#include <QVector>

class CGradient;
class CTable;
class QtVelmora;

// One wave source: a centre in the frame image and a gradient from black to
// a colour of its own. Its rings come from the sine of the squared distance
// to the centre, so they narrow outward.
class CSource
{
public:
    CSource(QtVelmora *view, CTable *table);
    ~CSource();

    // Places the source anew for the view's current frame size and picks a
    // new colour. Exactly five random draws: row, column, blue, green, red.
    void randomize();

    double dx2(const int &x) const { return m_dx2.at(x); }
    double dy2(const int &y) const { return m_dy2.at(y); }
    QRgb color(const double &phase, const double &r2) const;

    double scale() const { return m_scale; }
    int x0() const { return m_x0; }
    int y0() const { return m_y0; }
    const CGradient *gradient() const { return m_gradient.data(); }
    const CTable *table() const { return m_table; }

    // The colour that color() gives for each entry of the sine table, so
    // that the fast renderer needs one lookup per pixel instead of two.
    const QVector<QRgb> &colorsBySine() const { return m_colorsBySine; }

private:
    double m_scale;
    int m_x0;
    int m_y0;
    QVector<double> m_dx2;
    QVector<double> m_dy2;
    QtVelmora *m_view;
    CTable *m_table;
    QScopedPointer<CGradient> m_gradient;
    QVector<QRgb> m_colorsBySine;
};

#endif // CSOURCE_H
