#ifndef CNEARESTSCALER_H
#define CNEARESTSCALER_H

#include <QImage>
#include <QSize>
#include <QVector>

class QPainter;

// Paints an image stretched over a target of W x H device pixels, each target
// pixel taking the image pixel under its centre: target column x shows image
// column floor((2x + 1) * w / (2W)), and rows likewise. That is what OpenGL's
// nearest sampling of a texture over a whole viewport shows, so both ways of
// drawing give the same picture. (The toolkit's own scaler steps in 16.16
// fixed point and strays from this rule at scales that are not whole.)
class CNearestScaler
{
public:
    // Paints image over target rows [top, bottom) with the painter, whose
    // coordinates must be the target's device pixels. Works out its tables
    // again only when the image's or the target's size changes.
    void paint(QPainter &painter, const QImage &image, const QSize &target, const int &top,
               const int &bottom);

    // The source index shown at target index i, for a source of n and a
    // target of m elements.
    static int sourceIndex(const int &i, const int &n, const int &m);

private:
    void prepare(const QSize &image, const QSize &target);

    QSize m_image;
    QSize m_target;
    // The image column shown by each target column.
    QVector<int> m_columns;
    // The first target row showing each image row, and the target's height
    // at the end; an image row shown nowhere has as many rows as the next.
    QVector<int> m_firstRows;
    // The target rows showing one image row, built once and painted in one
    // unscaled copy, which the toolkit does with a plain memory copy.
    QImage m_band;
};

#endif // CNEARESTSCALER_H
