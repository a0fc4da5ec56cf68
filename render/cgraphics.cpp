#include "cgraphics.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QString>

#include <cstdio>

Q_LOGGING_CATEGORY(lcGraphics, "zzvelmora.graphics", QtWarningMsg)

namespace {

bool s_decided = false;
CGraphics::Path s_path = CGraphics::Raster;

// What the machine's OpenGL offers the views: a desktop OpenGL context (the
// view draws with the fixed-function pipeline) that renders into
// framebuffer objects (the toolkit's OpenGL widget needs them).
struct Probe
{
    bool usable = false;
    QString problem;
    QString renderer;
    QString vendor;
};

Probe probeOpenGL()
{
    Probe probe;
    QOpenGLContext context;
    if (!context.create()) {
        probe.problem = QStringLiteral("no OpenGL context");
        return probe;
    }
    if (context.isOpenGLES()) {
        probe.problem = QStringLiteral("OpenGL ES only");
        return probe;
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) {
        probe.problem = QStringLiteral("the OpenGL context cannot be made current");
        return probe;
    }
    QOpenGLFunctions *functions = context.functions();
    probe.renderer = QString::fromLatin1(
        reinterpret_cast<const char *>(functions->glGetString(GL_RENDERER)));
    probe.vendor = QString::fromLatin1(
        reinterpret_cast<const char *>(functions->glGetString(GL_VENDOR)));
    probe.usable = functions->hasOpenGLFeature(QOpenGLFunctions::Framebuffers);
    if (!probe.usable)
        probe.problem = QStringLiteral("no framebuffer objects in ") + probe.renderer;
    context.doneCurrent();
    return probe;
}

CGraphics::Path decide()
{
    // Set by tests and by users who know their machine better than the
    // probe does.
    const QByteArray setting = qgetenv("ZZVELMORA_GRAPHICS").trimmed().toLower();
    const bool forcedOpenGL = setting == "opengl";
    if (setting == "raster") {
        // Not even probed: no OpenGL driver gets loaded.
        qCDebug(lcGraphics, "raster (ZZVELMORA_GRAPHICS; OpenGL not probed)");
        return CGraphics::Raster;
    }
    if (!setting.isEmpty() && !forcedOpenGL) {
        std::fprintf(stderr,
                     "zzVelmora: ZZVELMORA_GRAPHICS must be opengl or raster, not \"%s\"; "
                     "choosing automatically\n",
                     qgetenv("ZZVELMORA_GRAPHICS").constData());
    }

    const Probe probe = probeOpenGL();
    if (!probe.usable) {
        qCDebug(lcGraphics, "raster (%sno usable OpenGL: %s)",
                forcedOpenGL ? "ZZVELMORA_GRAPHICS=opengl, but " : "",
                qPrintable(probe.problem));
        return CGraphics::Raster;
    }
    if (forcedOpenGL) {
        qCDebug(lcGraphics, "opengl (ZZVELMORA_GRAPHICS; renderer: %s)",
                qPrintable(probe.renderer));
        return CGraphics::OpenGL;
    }
    const CGraphics::Path path = CGraphics::isSoftwareRenderer(probe.renderer, probe.vendor)
        ? CGraphics::Raster
        : CGraphics::OpenGL;
    qCDebug(lcGraphics, "%s (renderer: %s)", path == CGraphics::OpenGL ? "opengl" : "raster",
            qPrintable(probe.renderer));
    return path;
}

} // namespace

CGraphics::Path CGraphics::path()
{
    if (!s_decided)
        setPath(decide());
    return s_path;
}

void CGraphics::setPath(const Path &path)
{
    s_path = path;
    s_decided = true;
    // Windows made from now on are plain raster windows on the raster path:
    // made ready for OpenGL children, they would load the OpenGL driver
    // (on X11, to choose their visual) without ever using it.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, path == Raster);
}

bool CGraphics::isSoftwareRenderer(const QString &renderer, const QString &vendor)
{
    // Mesa's llvmpipe, softpipe and swrast (whose renderer is named "Software
    // Rasterizer"), also under a layer such as zink or GLon12; Windows' own
    // OpenGL 1.1 and its Direct3D software rasterizer; SwiftShader; the
    // software renderer of Apple's OpenGL.
    static const char *const names[] = {
        "llvmpipe",
        "softpipe",
        "swrast",
        "software rasterizer",
        "gdi generic",
        "microsoft basic render driver",
        "swiftshader",
        "apple software renderer",
    };
    const QString both = renderer + QLatin1Char('\n') + vendor;
    for (const char *name : names) {
        if (both.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    }
    return false;
}
