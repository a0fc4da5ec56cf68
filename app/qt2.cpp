#include "qt2.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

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

    windowHandle()->installEventFilter(this);

    QTimer *watchdog = new QTimer(this);
    connect(watchdog, SIGNAL(timeout()), this, SLOT(slotTimer()));
    watchdog->start(1000);
}

// The host takes this window with it when it is destroyed, at any moment,
// and the software GL driver may crash or hang when it is then asked to show
// a frame in it. So before anything is shown, whether for an expose or for
// the next frame, the window system is asked whether the window is still
// there; once it is gone, the preview ends without waiting for the watchdog.
bool Qt2::lostWindow()
{
    if (NativeWindow::exists(static_cast<NativeWindow::Handle>(winId())))
        return false;
    close();
    return true;
}

bool Qt2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && lostWindow())
        return true;
    return QtVelmora::eventFilter(watched, event);
}

bool Qt2::event(QEvent *event)
{
    if (event->type() == QEvent::UpdateRequest && lostWindow())
        return true;
    return QtVelmora::event(event);
}

void Qt2::slotTimer()
{
    if (!NativeWindow::isVisible(m_host))
        close();
}
