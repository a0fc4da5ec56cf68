#include "qtglcontext.h"

#include "cgraphics.h"

#include <QByteArray>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QSurfaceFormat>
#include <QWeakPointer>
#include <QWindow>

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

QWeakPointer<QtGLContext> s_instance;

} // namespace

const QtGLContext::Sampling *QtGLContext::s_forcedSampling = nullptr;
const QWindow *QtGLContext::s_refusedWindow = nullptr;

QSharedPointer<QtGLContext> QtGLContext::instance()
{
    QSharedPointer<QtGLContext> instance = s_instance.toStrongRef();
    if (!instance) {
        instance.reset(new QtGLContext);
        s_instance = instance;
    }
    return instance;
}

QSurfaceFormat QtGLContext::windowFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    return format;
}

QtGLContext::QtGLContext()
    : m_tried(false)
    , m_initialized(false)
    , m_sampling(ShiftedCoordinates)
    , m_viewportUniform(-1)
    , m_texelsUniform(-1)
    , m_scaleUniform(-1)
    , m_life(1)
{
}

QtGLContext::~QtGLContext()
{
    // Whatever the context still holds goes with it; the shader program's
    // name is released by the toolkit once the context is gone.
    if (m_context)
        disconnect(m_context.data(), SIGNAL(aboutToBeDestroyed()), this,
                   SLOT(slotContextDestroyed()));
    m_program.reset();
    m_context.reset();
}

bool QtGLContext::failed() const
{
    return m_tried && !m_context->isValid();
}

void QtGLContext::release(Texture *texture)
{
    if (texture->name && texture->life == m_life && m_context && m_context->isValid())
        m_released.append(texture->name);
    *texture = Texture();
}

void QtGLContext::slotContextDestroyed()
{
    m_program.reset();
    m_initialized = false;
    m_released.clear();
    ++m_life;
}

bool QtGLContext::makeCurrent(QWindow *window)
{
    // Only an exposed window may be drawn: on Wayland, a buffer given to a
    // window before the compositor has configured it breaks the protocol.
    if (!window || !window->handle() || !window->isExposed())
        return false;
    if (!m_tried) {
        m_tried = true;
        m_context.reset(new QOpenGLContext);
        QSurfaceFormat format = window->requestedFormat();
        format.setSwapInterval(0);
        m_context->setFormat(format);
        connect(m_context.data(), SIGNAL(aboutToBeDestroyed()), this,
                SLOT(slotContextDestroyed()));
        if (!m_context->create()) {
            qCDebug(lcGraphics, "opengl view: no context could be made");
            return false;
        }
    }
    if (!m_context->isValid() || window == s_refusedWindow || !m_context->makeCurrent(window))
        return false;
    if (!m_initialized) {
        chooseSampling();
        m_initialized = true;
    }
    if (!m_released.isEmpty()) {
        glDeleteTextures(m_released.size(), m_released.constData());
        m_released.clear();
    }
    return true;
}

bool QtGLContext::buildProgram(QString *reason)
{
    const QSurfaceFormat format = m_context->format();
    if (format.majorVersion() < 3) {
        *reason = QStringLiteral("OpenGL %1%2.%3 has no integer texel fetch")
                      .arg(m_context->isOpenGLES() ? QStringLiteral("ES ") : QString())
                      .arg(format.majorVersion())
                      .arg(format.minorVersion());
        return false;
    }
    // GLSL ES leaves integers as narrow as 16 bits unless asked for more;
    // (2x + 1) w needs about twice the bits of a screen's width.
    const QByteArray version = m_context->isOpenGLES()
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

void QtGLContext::chooseSampling()
{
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
        // The context's state, shared by every window it draws.
        glEnable(GL_TEXTURE_2D);
        qCDebug(lcGraphics, "opengl view: shifted texture coordinates (%s; renderer: %s)",
                qPrintable(reason), qPrintable(renderer));
    }
}

bool QtGLContext::draw(QWindow *window, const QImage &image, Texture *texture,
                       const QSize &deviceSize)
{
    if (!makeCurrent(window))
        return false;
    drawQuad(image, texture, deviceSize);
    m_context->swapBuffers(window);
    // Not left current on the window: it may be destroyed before the next
    // frame, and on Windows the context holds the window's device context
    // until it is released.
    m_context->doneCurrent();
    return true;
}

QImage QtGLContext::grab(QWindow *window, const QImage &image, Texture *texture,
                         const QSize &deviceSize)
{
    if (!makeCurrent(window))
        return QImage();
    drawQuad(image, texture, deviceSize);
    // Rows come bottom first; 0xAARRGGBB words are BGRA bytes, as uploaded.
    QImage picture(deviceSize, QImage::Format_RGB32);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, deviceSize.width(), deviceSize.height(), GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, picture.bits());
    m_context->doneCurrent();
    return picture.mirrored();
}

void QtGLContext::drawQuad(const QImage &image, Texture *texture, const QSize &deviceSize)
{
    if (texture->life != m_life)
        *texture = Texture();
    if (!texture->name) {
        GLuint name = 0;
        glGenTextures(1, &name);
        texture->name = name;
        texture->life = m_life;
        glBindTexture(GL_TEXTURE_2D, name);
        // Every image pixel is meant to show as a sharp block.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        glBindTexture(GL_TEXTURE_2D, texture->name);
    }
    // 0xAARRGGBB words are BGRA bytes read as reversed 32-bit integers. No
    // alpha channel in the texture: the frame's words leave the alpha byte
    // clear, which a compositor that blends windows (Wayland) would take for
    // transparency; sampled without one, every pixel is opaque. The storage
    // is made again only when the image's size changes; otherwise the frame
    // goes into it as it is.
    if (texture->size != image.size()) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, image.width(), image.height(), 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, image.constBits());
        texture->size = image.size();
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width(), image.height(), GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, image.constBits());
    }
    // OpenGL counts device pixels; on a scaled screen the logical size would
    // cover only part of the window. The viewport is set here, at the
    // framebuffer's origin, so that the quad and the arithmetic below agree
    // on it whatever the window drawn before left.
    const int w = deviceSize.width();
    const int h = deviceSize.height();
    glViewport(0, 0, w, h);

    if (m_sampling == TexelFetch) {
        m_program->bind();
        QOpenGLFunctions *functions = m_context->functions();
        functions->glUniform2i(m_viewportUniform, w, h);
        functions->glUniform2i(m_texelsUniform, image.width(), image.height());
        functions->glUniform2f(m_scaleUniform, GLfloat(double(image.width()) / w),
                               GLfloat(double(image.height()) / h));
        m_program->enableAttributeArray(cornerAttribute);
        m_program->setAttributeArray(cornerAttribute, GL_FLOAT, corners, 2);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        m_program->disableAttributeArray(cornerAttribute);
        m_program->release();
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
    const double du = 1.0 / (4.0 * w * image.width());
    const double dv = 1.0 / (4.0 * h * image.height());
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
}
