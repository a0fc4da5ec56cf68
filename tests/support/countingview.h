#ifndef COUNTINGVIEW_H
#define COUNTINGVIEW_H

#include "view/qtwidget.h"

// The smallest view: it computes nothing and only counts the frames it is
// asked for, and the presses and moves that reach it.
class CountingView : public QtWidget
{
public:
    using QtWidget::QtWidget;
    void computeFrame() override { ++frames; }
    int frames = 0;
    int presses = 0;
    int moves = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        QtWidget::mousePressEvent(event);
        ++presses;
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        QtWidget::mouseMoveEvent(event);
        ++moves;
    }
};

#endif // COUNTINGVIEW_H
