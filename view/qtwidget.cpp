#include "qtwidget.h"

#include "cgraphics.h"
#include "cnearestscaler.h"
#include "devicepixels.h"
#include "qtglview.h"

#include "pacing/qtframegate.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

QtWidget::QtWidget(QWidget *parent)
    : QWidget(parent)
    , m_image(new QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32))
    , m_scaler(new CNearestScaler)
    , m_glView(nullptr)
{
    // Whatever is shown before the first frame has been computed is black.
    m_image->fill(Qt::black);
    // The picture covers every pixel: nothing needs clearing before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    if (CGraphics::path() == CGraphics::OpenGL) {
        m_glView = new QtGLView(*m_image, this);
        // Keys, clicks and moves stay this widget's, whichever way it draws.
        m_glView->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_glView->setFocusPolicy(Qt::NoFocus);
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
    // The OpenGL view reads the frame image: it goes first, while the image
    // is still there, rather than later with the other children.
    delete m_glView;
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
    }
    if (m_glView)
        m_glView->setGeometry(rect());
}

void QtWidget::paintEvent(QPaintEvent *event)
{
    if (m_glView)
        return;
    // Painted in device pixels, where the nearest-neighbour rule is exact.
    const qreal ratio = devicePixelRatioF();
    const QSize target(toDevicePixels(width(), ratio), toDevicePixels(height(), ratio));
    const QRect dirty = event->rect();
    QPainter painter(this);
    if (ratio != 1.0)
        painter.scale(1.0 / ratio, 1.0 / ratio);
    m_scaler->paint(painter, *m_image, target, static_cast<int>(std::floor(dirty.top() * ratio)),
                    static_cast<int>(std::ceil((dirty.bottom() + 1) * ratio)));
}

void QtWidget::dropOpenGL()
{
    delete m_glView;
    m_glView = nullptr;
    qCDebug(lcGraphics, "raster (the OpenGL view failed)");
}

void QtWidget::slotTimer()
{
    // A context that could not be made for the shown view, or that was lost
    // later, leaves the view blank; the view paints its frames itself then.
    if (m_glView && m_glView->failed())
        dropOpenGL();
    computeFrame();
    if (m_glView)
        m_glView->update();
    else
        update();
}
