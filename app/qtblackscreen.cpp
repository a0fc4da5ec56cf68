#include "qtblackscreen.h"

#include "platform/nativewindow.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPalette>

#include <limits>

QtBlackScreen::QtBlackScreen(QWidget *parent)
    : QWidget(parent)
    , m_mouseMoves(0)
{
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setCursor(QCursor(Qt::BlankCursor));
    setMouseTracking(true);
    NativeWindow::setScreenSaverRunning(true);
}

void QtBlackScreen::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    close();
}

void QtBlackScreen::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    // The same tolerance as the waves' window: a few moves from a window
    // appearing under the pointer or a nudged desk do not end the saver.
    const int previous = m_mouseMoves;
    if (m_mouseMoves < std::numeric_limits<int>::max())
        ++m_mouseMoves;
    if (previous > 10)
        close();
}

void QtBlackScreen::keyPressEvent(QKeyEvent *event)
{
    QWidget::keyPressEvent(event);
    close();
}

void QtBlackScreen::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    NativeWindow::setScreenSaverRunning(false);
    QCoreApplication::quit();
}
