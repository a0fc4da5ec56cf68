#include "qtwidget.h"

#include "qtframegate.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLTexture>
#include <QTimer>

#include <algorithm>

QtWidget::QtWidget(QWidget *parent)
    : QOpenGLWidget(parent)
    , m_image(new QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32))
{
    // paintGL() covers every pixel, so the framebuffer need not be discarded
    // before it: on a desktop OpenGL without a discard call the toolkit
    // would clear it, colour, depth and stencil, every frame.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    // Whatever is shown before the first frame has been computed is black.
    m_image->fill(Qt::black);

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
    // The texture belongs to this widget's GL context, which must be current
    // when it is released; makeCurrent() does nothing if it never existed.
    makeCurrent();
    m_texture.reset();
    doneCurrent();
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

bool QtWidget::canDraw()
{
    static const bool result = [] {
        QOpenGLContext context;
        if (!context.create() || context.isOpenGLES())
            return false;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!context.makeCurrent(&surface))
            return false;
        const bool framebuffers =
            context.functions()->hasOpenGLFeature(QOpenGLFunctions::Framebuffers);
        context.doneCurrent();
        return framebuffers;
    }();
    return result;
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

void QtWidget::initializeGL()
{
    glEnable(GL_TEXTURE_2D);
}

void QtWidget::resizeGL(int w, int h)
{
    // OpenGL counts device pixels; on a scaled screen the logical size would
    // cover only part of the window.
    const qreal ratio = devicePixelRatioF();
    glViewport(0, 0, qRound(w * ratio), qRound(h * ratio));

    const QSize size = imageSizeFor(w, h, logicalDpiX(), logicalDpiY());
    QImage scaled =
        m_image->scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (scaled.format() != QImage::Format_RGB32)
        scaled = scaled.convertToFormat(QImage::Format_RGB32);
    m_image.reset(new QImage(scaled));

    QOpenGLTexture *texture = new QOpenGLTexture(*m_image);
    // Every image pixel is meant to show as a sharp block; the toolkit records
    // nearest filtering by default but leaves OpenGL's linear filter in place.
    texture->setMinMagFilters(QOpenGLTexture::Nearest, QOpenGLTexture::Nearest);
    texture->setWrapMode(QOpenGLTexture::ClampToEdge);
    m_texture.reset(texture);
}

void QtWidget::paintGL()
{
    if (!m_texture)
        return;
    m_texture->bind();
    glBegin(GL_QUADS);
    glTexCoord2d(0, 1);
    glVertex2d(-1, -1);
    glTexCoord2d(1, 1);
    glVertex2d(1, -1);
    glTexCoord2d(1, 0);
    glVertex2d(1, 1);
    glTexCoord2d(0, 0);
    glVertex2d(-1, 1);
    glEnd();
    glFlush();
}

void QtWidget::slotTimer()
{
    computeFrame();
    if (m_texture) {
        // Upload into the texture's existing storage: re-specifying it from a
        // QImage every frame would cost an allocation and a format conversion.
        // 0xAARRGGBB words are BGRA bytes read as reversed 32-bit integers.
        makeCurrent();
        m_texture->setData(QOpenGLTexture::BGRA, QOpenGLTexture::UInt32_RGBA8_Rev,
                           m_image->constBits());
        doneCurrent();
    }
    update();
}
