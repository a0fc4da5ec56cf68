#include "qtwidget.h"

#include "cgraphics.h"
#include "cnearestscaler.h"
#include "devicepixels.h"

#include "pacing/qtframegate.h"
#include "pacing/qtwindowcover.h"
#include "platform/serverstretch.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A black image of w x h. Its memory comes zeroed from calloc, which takes
// an image of this size as fresh pages from the system that read as black
// without being written: the image made before the first resize, which that
// resize replaces at a fraction of the size, never takes up memory.
QImage *blackImage(const int &w, const int &h)
{
    const int stride = w * 4;
    uchar *bits = static_cast<uchar *>(std::calloc(static_cast<size_t>(stride) * h, 1));
    if (!bits) {
        QImage *image = new QImage(w, h, QImage::Format_RGB32);
        image->fill(Qt::black);
        return image;
    }
    return new QImage(bits, w, h, stride, QImage::Format_RGB32, std::free, bits);
}

// How many paints in a row OpenGL may fail on an exposed window before the
// view paints without it: one failure may pass, a few in a row are a window
// the context cannot draw into, which would otherwise stay black for good.
const int glFailureLimit = 3;

} // namespace

QtWidget::QtWidget(QWidget *parent)
    : QWidget(parent)
    // Whatever is shown before the first frame has been computed is black.
    , m_image(blackImage(std::max(1, width()), std::max(1, height())))
    , m_scaler(new CNearestScaler)
    , m_glFailures(0)
    , m_cover(QtWindowCover::instance())
{
    // The picture covers every pixel: nothing needs clearing before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    if (CGraphics::path() == CGraphics::OpenGL) {
        // Set before the attributes: on Windows, asking for painting on
        // the screen asks paintEngine() whether the widget paints natively.
        m_glContext = QtGLContext::instance();
        // A window of its own, also inside a dialog (there without making
        // the dialog's other widgets native), which the context draws into
        // at every paint, with nothing of the backing store's on top.
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setAttribute(Qt::WA_NativeWindow);
        // A platform without native child windows leaves the attribute
        // unset: a child view paints itself there.
        if (testAttribute(Qt::WA_NativeWindow))
            setAttribute(Qt::WA_PaintOnScreen);
        else
            m_glContext.reset();
    } else if (ServerStretch::isAvailable()) {
        // A window of its own too, which the display server draws the
        // stretched frames into, or the backing store where it cannot do so
        // exactly (chooseStretch()).
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setAttribute(Qt::WA_NativeWindow);
        if (testAttribute(Qt::WA_NativeWindow))
            m_serverStretch.reset(new ServerStretch);
    }

    QTimer *timer = new QTimer(this);
    // Connected while this object is still only a QtWidget, so the tick stays
    // bound to this class's slot even where a subclass has one of the same name.
    connect(timer, SIGNAL(timeout()), this, SLOT(slotTimer()));
    timer->setInterval(40);
    // The gate runs the timer only while someone can see the view.
    new QtFrameGate(this, timer);
}

QtWidget::~QtWidget()
{
    if (m_glContext)
        m_glContext->release(&m_texture);
}

QPaintEngine *QtWidget::paintEngine() const
{
    return m_glContext || m_stretchesOnServer ? nullptr : QWidget::paintEngine();
}

int QtWidget::scaleFactor(const int &w, const int &h, const int &dpiX, const int &dpiY)
{
    const int dpiSum = std::max(1, dpiX + dpiY);
    return std::max(1, (w + h) / (2 * dpiSum) + 1);
}

QSize QtWidget::imageSizeFor(const int &w, const int &h, const int &dpiX, const int &dpiY)
{
    const int c = scaleFactor(w, h, dpiX, dpiY);
    // Never let the image lose its last row or column: sources are placed
    // modulo its size.
    return QSize(std::max(1, w / c), std::max(1, h / c));
}

QSize QtWidget::minimumSizeHintFor(const int &dpiX, const int &dpiY)
{
    return QSize(dpiX * 15 / 10, dpiY);
}

QSize QtWidget::minimumSizeHint() const
{
    return minimumSizeHintFor(logicalDpiX(), logicalDpiY());
}

QSize QtWidget::sizeHintFor(const int &dpiX, const int &dpiY)
{
    const QSize minimum = minimumSizeHintFor(dpiX, dpiY);
    return QSize(qRound(minimum.width() * 2.0), qRound(minimum.height() * 2.0));
}

QSize QtWidget::sizeHint() const
{
    return sizeHintFor(logicalDpiX(), logicalDpiY());
}

void QtWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // An empty widget shows nothing; the image keeps its size until there is
    // something to show.
    if (!event->size().isEmpty()) {
        const QSize size = imageSizeFor(width(), height(), logicalDpiX(), logicalDpiY());
        if (size != m_image->size()) {
            QImage scaled =
                m_image->scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            if (scaled.format() != QImage::Format_RGB32)
                scaled = scaled.convertToFormat(QImage::Format_RGB32);
            // The same QImage object, which the OpenGL view holds on to.
            *m_image = std::move(scaled);
        }
        if (m_serverStretch)
            chooseStretch(deviceSize());
    }
}

QSize QtWidget::deviceSize() const
{
    const qreal ratio = devicePixelRatioF();
    return QSize(toDevicePixels(width(), ratio), toDevicePixels(height(), ratio));
}

void QtWidget::chooseStretch(const QSize &target)
{
    m_stretchTarget = target;
    QString why;
    const bool exact = ServerStretch::isExact(m_image->size(), target, &why);
    if (!why.isEmpty())
        qCDebug(lcGraphics, "%s", qPrintable(why));
    if (exact == m_stretchesOnServer)
        return;
    m_stretchesOnServer = exact;
    // Painting on the screen leaves the window to paintEvent(); off, the
    // backing store paints into it again.
    setAttribute(Qt::WA_PaintOnScreen, exact);
}

bool QtWidget::isWhollySeen() const
{
    const QWindow *handle = windowHandle();
    return isWindow() && handle && handle->screen()
        && handle->geometry() == handle->screen()->geometry() && m_cover->isWhollySeen(winId());
}

void QtWidget::paintEvent(QPaintEvent *event)
{
    // Painted in device pixels, where the nearest-neighbour rule is exact.
    const qreal ratio = devicePixelRatioF();
    const QSize target = deviceSize();
    if (m_serverStretch && target != m_stretchTarget) {
        // A screen of another pixel ratio changes the window's size in
        // device pixels without a resize. A change of who paints takes
        // effect from the next paint.
        const bool before = m_stretchesOnServer;
        chooseStretch(target);
        if (m_stretchesOnServer != before) {
            update();
            return;
        }
    }
    if (m_stretchesOnServer) {
        // The whole window whatever the region, as the server's stretch was
        // checked.
        m_serverStretch->draw(winId(), *m_image, target, isWhollySeen());
        return;
    }
    if (m_glContext) {
        // The whole window whatever the region: the swap shows all of it.
        // A context that fails here leaves the frame out; the ticks count
        // the failures and paint without it once there are too many. A
        // window not exposed is drawn by neither path: that is no failure.
        if (m_glContext->draw(windowHandle(), *m_image, &m_texture, target))
            m_glFailures = 0;
        else if (windowHandle() && windowHandle()->isExposed())
            ++m_glFailures;
        return;
    }
    const QRect dirty = event->rect();
    QPainter painter(this);
    if (ratio != 1.0)
        painter.scale(1.0 / ratio, 1.0 / ratio);
    m_scaler->paint(painter, *m_image, target, static_cast<int>(std::floor(dirty.top() * ratio)),
                    static_cast<int>(std::ceil((dirty.bottom() + 1) * ratio)));
}

void QtWidget::dropOpenGL(const char *reason)
{
    m_glContext->release(&m_texture);
    m_glContext.reset();
    // The native window stays; the backing store paints into it now.
    setAttribute(Qt::WA_PaintOnScreen, false);
    qCDebug(lcGraphics, "raster (%s)", reason);
    // The display server stretches the frames from now on where it can, as
    // on the raster path.
    if (ServerStretch::isAvailable()) {
        m_serverStretch.reset(new ServerStretch);
        chooseStretch(deviceSize());
    }
}

void QtWidget::slotTimer()
{
    // A context that could not be made for the shown view, or that was lost
    // later, leaves every view blank, and a window the context cannot be
    // made current on leaves its own view blank; such a view paints its
    // frames without OpenGL then, the others keep it.
    if (m_glContext && m_glContext->failed())
        dropOpenGL("the OpenGL context failed");
    else if (m_glContext && m_glFailures >= glFailureLimit)
        dropOpenGL("OpenGL could not draw into its window");
    computeFrame();
    update();
}
