#ifndef QT1_H
#define QT1_H

#include "render/qtvelmora.h"

// The full-screen saver window: waves, no cursor, and the end of the whole
// program on the first key, click or sustained mouse movement.
class Qt1 : public QtVelmora
{
    Q_OBJECT

public:
    explicit Qt1(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    int m_mouseMoves;
};

#endif // QT1_H
