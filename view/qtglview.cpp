#include "qtglview.h"

#include "cgraphics.h"
#include "devicepixels.h"

#include <QByteArray>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QSurfaceFormat>

namespace {

// The quad's corners, drawn as a triangle strip over the whole viewport.
const GLfloat corners[] = { -1, -1, 1, -1, -1, 1, 1, 1 };
const int cornerAttribute = 0;

const char vertexShader[] = R"(
in vec2 corner;
void main()
{
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// Pixel x of a viewport W wide shows texel floor((2x + 1) w / 2W) of a
// texture w wide, the one under its centre, as on the raster path; rows
// likewise, counted from the top: OpenGL counts them from the bottom, and
// row 0 of the texture is the image's top row. gl_FragCoord holds the
// pixel's centre in the framebuffer, whose origin is the viewport's.
// Integer division has no vector form on a processor, which made a software
// renderer draw such a shader far slower than the fixed-function pipeline;
// so the quotient k is estimated in floating point, (x + 0.5) w / W, and
// settled in integers: k is the floor exactly when the remainder
// (2x + 1) w - k 2W lies in [0, 2W). The estimate is off by far less than
// one (a few units in the last place of a number below w), so one step
// either way settles it.
const char fragmentShader[] = R"(
uniform sampler2D image;
uniform ivec2 viewport;
uniform ivec2 texels;
uniform vec2 scale;
out vec4 color;
void main()
{
    vec2 centre = vec2(gl_FragCoord.x, float(viewport.y) - gl_FragCoord.y);
    ivec2 d = 2 * viewport;
    ivec2 k = ivec2(centre * scale);
    ivec2 r = (2 * ivec2(centre) + 1) * texels - k * d;
    k += ivec2(greaterThanEqual(r, d)) - ivec2(lessThan(r, ivec2(0)));
    color = texelFetch(image, k, 0);
}
)";

} // namespace

const QtGLView::Sampling *QtGLView::s_forcedSampling = nullptr;

QtGLView::QtGLView(const QImage &image, QWidget *parent)
    : QOpenGLWidget(parent)
    , m_image(image)
    , m_sampling(ShiftedCoordinates)
    , m_viewportUniform(-1)
    , m_texelsUniform(-1)
    , m_scaleUniform(-1)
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

bool QtGLView::buildProgram(QString *reason)
{
    const QSurfaceFormat format = context()->format();
    if (format.majorVersion() < 3) {
        *reason = QStringLiteral("OpenGL %1%2.%3 has no integer texel fetch")
                      .arg(context()->isOpenGLES() ? QStringLiteral("ES ") : QString())
                      .arg(format.majorVersion())
                      .arg(format.minorVersion());
        return false;
    }
    // GLSL ES leaves integers as narrow as 16 bits unless asked for more;
    // (2x + 1) w needs about twice the bits of a screen's width.
    const QByteArray version = context()->isOpenGLES()
        ? QByteArrayLiteral("#version 300 es\nprecision highp float;\nprecision highp int;\n")
        : QByteArrayLiteral("#version 130\n");
    QScopedPointer<QOpenGLShaderProgram> program(new QOpenGLShaderProgram);
    program->bindAttributeLocation("corner", cornerAttribute);
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, version + vertexShader)
        || !program->addShaderFromSourceCode(QOpenGLShader::Fragment, version + fragmentShader)
        || !program->link()) {
        *reason = QStringLiteral("the shader failed: ") + program->log().simplified();
        return false;
    }
    program->bind();
    program->setUniformValue("image", 0);
    program->release();
    m_viewportUniform = program->uniformLocation("viewport");
    m_texelsUniform = program->uniformLocation("texels");
    m_scaleUniform = program->uniformLocation("scale");
    m_program.swap(program);
    return true;
}

void QtGLView::initializeGL()
{
    connect(context(), SIGNAL(aboutToBeDestroyed()), this, SLOT(slotContext()));
    const auto text = [](const GLenum &name) {
        return QString::fromLatin1(reinterpret_cast<const char *>(glGetString(name)));
    };
    const QString renderer = text(GL_RENDERER);
    const QString vendor = text(GL_VENDOR);
    // A software renderer draws the fixed-function quad in about three
    // quarters of the shader's processor time, and interpolates precisely
    // enough for the shifted coordinates (the picture test checks
    // llvmpipe's); the shader is for graphics hardware, whose precision no
    // test here can know.
    QString reason = QStringLiteral("the software renderer draws it faster");
    Sampling wanted = CGraphics::isSoftwareRenderer(renderer, vendor) ? ShiftedCoordinates
                                                                      : TexelFetch;
    if (s_forcedSampling) {
        wanted = *s_forcedSampling;
        reason = QStringLiteral("forced");
    }
    m_sampling = wanted == TexelFetch && buildProgram(&reason) ? TexelFetch : ShiftedCoordinates;
    if (m_sampling == TexelFetch) {
        qCDebug(lcGraphics, "opengl view: integer texel fetch (OpenGL %s, renderer: %s)",
                qPrintable(text(GL_VERSION)), qPrintable(renderer));
    } else {
        glEnable(GL_TEXTURE_2D);
        qCDebug(lcGraphics, "opengl view: shifted texture coordinates (%s; renderer: %s)",
                qPrintable(reason), qPrintable(renderer));
    }
}

void QtGLView::slotContext()
{
    // The texture and the shader belong to this widget's GL context, which
    // must be current when they are released; makeCurrent() does nothing if
    // it never existed.
    makeCurrent();
    m_texture.reset();
    m_program.reset();
    doneCurrent();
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
    // OpenGL counts device pixels; on a scaled screen the logical size would
    // cover only part of the window. The viewport is set here, at the
    // framebuffer's origin, so that the quad and the arithmetic below agree
    // on it whatever was set before the paint.
    const qreal ratio = devicePixelRatioF();
    const int w = toDevicePixels(width(), ratio);
    const int h = toDevicePixels(height(), ratio);
    glViewport(0, 0, w, h);
    m_texture->bind();

    if (m_sampling == TexelFetch) {
        m_program->bind();
        QOpenGLFunctions *functions = context()->functions();
        functions->glUniform2i(m_viewportUniform, w, h);
        functions->glUniform2i(m_texelsUniform, m_image.width(), m_image.height());
        functions->glUniform2f(m_scaleUniform, GLfloat(double(m_image.width()) / w),
                               GLfloat(double(m_image.height()) / h));
        m_program->enableAttributeArray(cornerAttribute);
        m_program->setAttributeArray(cornerAttribute, GL_FLOAT, corners, 2);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        m_program->disableAttributeArray(cornerAttribute);
        m_program->release();
        glFlush();
        return;
    }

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
    const double du = 1.0 / (4.0 * w * m_image.width());
    const double dv = 1.0 / (4.0 * h * m_image.height());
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
