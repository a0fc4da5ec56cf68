#include "qt2.h"

#include <QTimer>

Qt2::Qt2(NativeWindow::Handle host, QWidget *parent)
    : QtVelmora(parent)
    , m_host(host)
{
    // Set before the native window exists, so that it is created without
    // border and title bar.
    setWindowFlags(Qt::FramelessWindowHint);

    NativeWindow::setParent(static_cast<NativeWindow::Handle>(winId()), m_host);

    // The host's size is taken once; the preview does not follow it later.
    // A handle that names no window has no size to take, and the watchdog
    // ends the preview at its first tick anyway.
    QSize size = sizeHint();
    int width = 0;
    int height = 0;
    if (NativeWindow::clientSize(m_host, &width, &height))
        size = QSize(width, height);
    move(0, 0);
    resize(size);

    QTimer *watchdog = new QTimer(this);
    connect(watchdog, SIGNAL(timeout()), this, SLOT(slotTimer()));
    watchdog->start(1000);
}

void Qt2::slotTimer()
{
    if (!NativeWindow::isVisible(m_host))
        close();
}
