#include "qt2.h"

#include "view/devicepixels.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace {

// The whole logical pixels that the toolkit's scaling turns into at least
// `device` pixels: just those where the ratio allows it, and otherwise the
// fewest that still cover them (the host clips the rest).
int toLogical(const int &device, const qreal &ratio)
{
    int logical = static_cast<int>(std::floor(device / ratio));
    while (toDevicePixels(logical, ratio) < device)
        ++logical;
    return logical;
}

} // namespace

Qt2::Qt2(NativeWindow::Handle host, QWidget *parent)
    : QtVelmora(parent)
    , m_host(host)
    , m_embedded(false)
{
    // Set before the native window exists, so that it is created without
    // border and title bar.
    setWindowFlags(Qt::FramelessWindowHint);

    // The host's size is taken once; the preview does not follow it later.
    // A handle that names no window has no size to take; such a preview is
    // not embedded, and main does not show it.
    int width = 0;
    int height = 0;
    const bool sized = NativeWindow::clientSize(m_host, &width, &height) && width > 0
        && height > 0;
    // Placed and sized before the native window exists, so that it is
    // created as it will be shown. It is created as a top-level window, and
    // a top-level window's move or resize goes to the window manager as a
    // request, which it may carry out at any later moment: after the window
    // was taken into the host, such a late request put its old size back
    // over the one it was given there.
    move(0, 0);
    resize(sized ? logicalSize(QSize(width, height), devicePixelRatioF())
                 : sizeHint());

    // Creating the native window leaves it unmapped; nothing here maps it.
    const bool reparented =
        NativeWindow::setParent(static_cast<NativeWindow::Handle>(winId()), m_host);
    m_embedded = reparented && sized;
    // The ratio the native window got, from the screen it was made on,
    // where it differs from the toolkit's guess above.
    if (sized) {
        const QSize size = logicalSize(QSize(width, height), windowHandle()->devicePixelRatio());
        if (size != this->size())
            resize(size);
    }

    windowHandle()->installEventFilter(this);

    QTimer *watchdog = new QTimer(this);
    connect(watchdog, SIGNAL(timeout()), this, SLOT(slotTimer()));
    watchdog->start(1000);
}

// The host's client size is in device pixels; the widget's size is in the
// toolkit's logical pixels, scaled by the ratio of the screen the native
// window is on.
QSize Qt2::logicalSize(const QSize &device, const qreal &ratio)
{
    return QSize(toLogical(device.width(), ratio), toLogical(device.height(), ratio));
}

// The host takes this window with it when it is destroyed, at any moment,
// and the software GL driver may crash or hang when it is then asked to show
// a frame in it. So before anything is shown, whether for an expose or for
// the next frame, the window system is asked whether the window is still
// there; once it is gone, the preview ends without waiting for the watchdog.
// One of the preview's host checks, with the watchdog; see docs/design.md.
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

// The only host check that sees a host hidden but not destroyed, and the only
// one that runs while the preview is paused and shows no frame.
void Qt2::slotTimer()
{
    if (!NativeWindow::isVisible(m_host))
        close();
}
