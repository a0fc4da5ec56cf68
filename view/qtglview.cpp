#include "qtglview.h"

#include "devicepixels.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLTexture>

QtGLView::QtGLView(const QImage &image, QWidget *parent)
    : QOpenGLWidget(parent)
    , m_image(image)
{
    // paintGL() covers every pixel, so the framebuffer need not be discarded
    // before it: on a desktop OpenGL without a discard call the toolkit
    // would clear it, colour, depth and stencil, every frame.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
}

QtGLView::~QtGLView()
{
    // The toolkit deletes the context after this part of the view has gone.
    if (context())
        disconnect(context(), SIGNAL(aboutToBeDestroyed()), this, SLOT(slotContext()));
    slotContext();
}

bool QtGLView::failed() const
{
    // Shown with a size, the toolkit has tried to make the context.
    return isVisible() && !size().isEmpty() && !isValid();
}

void QtGLView::initializeGL()
{
    connect(context(), SIGNAL(aboutToBeDestroyed()), this, SLOT(slotContext()));
    glEnable(GL_TEXTURE_2D);
}

void QtGLView::slotContext()
{
    // The texture belongs to this widget's GL context, which must be current
    // when it is released; makeCurrent() does nothing if it never existed.
    makeCurrent();
    m_texture.reset();
    doneCurrent();
}

void QtGLView::resizeGL(int w, int h)
{
    // OpenGL counts device pixels; on a scaled screen the logical size would
    // cover only part of the window.
    const qreal ratio = devicePixelRatioF();
    glViewport(0, 0, toDevicePixels(w, ratio), toDevicePixels(h, ratio));
}

void QtGLView::paintGL()
{
    if (!m_texture || m_texture->width() != m_image.width()
        || m_texture->height() != m_image.height()) {
        QOpenGLTexture *texture = new QOpenGLTexture(QOpenGLTexture::Target2D);
        // No alpha channel: the frame's words leave the alpha byte clear,
        // which a compositor that blends windows (Wayland) would take for
        // transparency. Sampled without one, every pixel is opaque.
        texture->setFormat(QOpenGLTexture::RGB8_UNorm);
        texture->setSize(m_image.width(), m_image.height());
        // Every image pixel is meant to show as a sharp block; the toolkit
        // records nearest filtering by default but leaves OpenGL's linear
        // filter in place.
        texture->setMinMagFilters(QOpenGLTexture::Nearest, QOpenGLTexture::Nearest);
        texture->setWrapMode(QOpenGLTexture::ClampToEdge);
        texture->allocateStorage(QOpenGLTexture::BGRA, QOpenGLTexture::UInt32_RGBA8_Rev);
        m_texture.reset(texture);
    }
    // Into the texture's existing storage: re-specifying it from a QImage
    // every frame would cost an allocation and a format conversion.
    // 0xAARRGGBB words are BGRA bytes read as reversed 32-bit integers.
    m_texture->setData(QOpenGLTexture::BGRA, QOpenGLTexture::UInt32_RGBA8_Rev,
                       m_image.constBits());
    // Pixel x of W samples the texture at (x + 0.5) / W, that is at texel
    // (2x + 1) w / 2W, whose floor is the column shown. Where that lands
    // exactly on the border of two texels, the interpolation's rounding
    // would pick either. Every sample lies at a multiple of 1 / 2W of a
    // texel, so one that is not on a border is at least 1 / 2W from it.
    // Shifted by 1 / 4W of a texel (du is that in texture coordinates, the
    // texture being w texels wide), a sample on a border moves into the
    // texel the rule names, and none crosses a border: every sample ends at
    // least 1 / 4W from each border. That is the most room any shift can
    // leave; a larger one brings the samples 1 / 2W short of a border
    // closer to it than that, a smaller one those that were on a border.
    const qreal ratio = devicePixelRatioF();
    const double du = 1.0 / (4.0 * toDevicePixels(width(), ratio) * m_image.width());
    const double dv = 1.0 / (4.0 * toDevicePixels(height(), ratio) * m_image.height());
    m_texture->bind();
    glBegin(GL_QUADS);
    glTexCoord2d(du, 1 + dv);
    glVertex2d(-1, -1);
    glTexCoord2d(1 + du, 1 + dv);
    glVertex2d(1, -1);
    glTexCoord2d(1 + du, dv);
    glVertex2d(1, 1);
    glTexCoord2d(du, dv);
    glVertex2d(-1, 1);
    glEnd();
    glFlush();
}
