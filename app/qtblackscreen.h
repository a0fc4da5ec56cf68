#ifndef QTBLACKSCREEN_H
#define QTBLACKSCREEN_H

#include <QWidget>

// The full-screen saver window for a machine whose OpenGL cannot draw the
// waves: the screen is covered in black, and the window behaves in every
// other way like the saver window, ending the program on the first key,
// click or sustained mouse movement.
class QtBlackScreen : public QWidget
{
    Q_OBJECT

public:
    explicit QtBlackScreen(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    int m_mouseMoves;
};

#endif // QTBLACKSCREEN_H
