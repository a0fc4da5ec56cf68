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

    // Whether a close the window did not ask for itself ends the saver, as
    // it does by default. A compositor closes a layer surface when its
    // output goes, which is no user's request to stop.
    void setEndsOnOutsideClose(bool ends);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void end();

    int m_mouseMoves;
    bool m_endsOnOutsideClose;
    bool m_ending;
};

#endif // QT1_H
