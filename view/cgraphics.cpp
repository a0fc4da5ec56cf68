#include "cgraphics.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QString>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include "platform/directrendering.h"
#include "platform/forkedprobe.h"

#include <QGuiApplication>
#endif

Q_LOGGING_CATEGORY(lcGraphics, "zzvelmora.graphics", QtWarningMsg)

namespace {

bool s_decided = false;
CGraphics::Path s_path = CGraphics::Raster;

// What the machine's OpenGL offers the views: a desktop OpenGL context (the
// view draws with the fixed-function pipeline) that has framebuffer objects,
// the mark of an OpenGL recent enough for the texture formats the view
// uploads (OpenGL 1.2); Windows' own OpenGL 1.1 has none.
struct Probe
{
    bool usable = false;
    QString problem;
    QString renderer;
    QString vendor;
};

// The context and surface a probe makes: whoever holds them decides when
// they go.
struct ProbeContext
{
    QOpenGLContext context;
    QOffscreenSurface surface;
};

Probe probeOpenGL(ProbeContext &made)
{
    Probe probe;
    QOpenGLContext &context = made.context;
    if (!context.create()) {
        probe.problem = QStringLiteral("no OpenGL context");
        return probe;
    }
    if (context.isOpenGLES()) {
        probe.problem = QStringLiteral("OpenGL ES only");
        return probe;
    }
    QOffscreenSurface &surface = made.surface;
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
    return probe;
}

Probe probeInProcess()
{
    ProbeContext made;
    const Probe probe = probeOpenGL(made);
    made.context.doneCurrent();
    return probe;
}

// ZZVELMORA_GRAPHICS: set by tests and by users who know their machine
// better than the probe does.
QByteArray graphicsSetting()
{
    return qgetenv("ZZVELMORA_GRAPHICS").trimmed().toLower();
}

#ifdef Q_OS_UNIX
// The probe in a process of its own, forked while this one has no thread
// but its first and has not started the toolkit yet: the probe starts its
// own toolkit while this process starts its toolkit too, and the OpenGL
// driver it loads goes when it ends. Within one process the driver would
// stay: Mesa's software driver keeps LLVM mapped even once its display
// connection is closed and libGL unloaded, and the peak memory of loading it
// stays on the books anyway.
ForkedProbe s_forkedProbe;
// Why the probe runs in this process after all; empty where it need not.
QString s_probedInProcessBecause;

// The answer, one line each: usable (0 or 1), renderer, vendor and problem.
const int answerLines = 4;

QByteArray askOpenGL(int &argc, char **argv)
{
    Probe probe;
    // Where the display leaves nothing but OpenGL drawn in software, the
    // answer needs no driver: loading one would keep the saver's first
    // picture waiting for a few hundred milliseconds of processor time.
    if (!DirectRendering::ruledOut(argc, argv, &probe.problem)) {
        // As main() asks for the views.
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
        // Never destroyed: the copy ends as soon as it has written the
        // answer, and its application and context go with it. Destroying
        // them first held up the answer by tens of milliseconds (the toolkit
        // even loads fontconfig on the way out).
        new QGuiApplication(argc, argv);
        probe = probeOpenGL(*new ProbeContext);
    }
    const auto line = [](const QString &text) {
        QString flat = text;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return flat.toUtf8() + '\n';
    };
    return QByteArray(probe.usable ? "1\n" : "0\n") + line(probe.renderer)
        + line(probe.vendor) + line(probe.problem);
}

// A probe that does not answer in time (a driver that hangs), or ends
// without an answer, counts as no usable OpenGL: the saver must start, if
// only on the raster path.
Probe forkedProbeAnswer()
{
    QByteArray text;
    // The copy is reaped from the event loop, by a reaper that goes with the
    // application (or at once where there is none).
    const ForkedProbe::Outcome outcome =
        s_forkedProbe.answer(answerLines, &text, QCoreApplication::instance());
    Probe probe;
    if (outcome == ForkedProbe::Answered) {
        const QList<QByteArray> lines = text.split('\n');
        probe.usable = lines.at(0) == "1";
        probe.renderer = QString::fromUtf8(lines.at(1));
        probe.vendor = QString::fromUtf8(lines.at(2));
        probe.problem = QString::fromUtf8(lines.at(3));
    } else if (outcome == ForkedProbe::EndedWithoutAnswer) {
        probe.problem = QStringLiteral("the probe ended without an answer");
    } else {
        probe.problem = QStringLiteral("the probe gave no answer within %1 s")
                            .arg(s_forkedProbe.timeLimitMs() / 1000);
    }
    return probe;
}
#endif // Q_OS_UNIX

CGraphics::Path decide()
{
    const QByteArray setting = graphicsSetting();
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

#ifdef Q_OS_UNIX
    if (!s_probedInProcessBecause.isEmpty()) {
        qCDebug(lcGraphics, "OpenGL probed in this process: %s",
                qPrintable(s_probedInProcessBecause));
    }
    const Probe probe = s_forkedProbe.isStarted() ? forkedProbeAnswer() : probeInProcess();
#else
    const Probe probe = probeInProcess();
#endif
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

void CGraphics::startProbe(int &argc, char **argv)
{
#ifdef Q_OS_UNIX
    // Asked for, OpenGL loads its driver anyway: path() probes it then.
    const QByteArray setting = graphicsSetting();
    if (setting == "raster" || setting == "opengl")
        return;
    // The copy has only the thread that forks it: another thread's locks
    // (a preloaded library may start one) would stay taken in it for good.
    const int threads = ForkedProbe::threadCount();
    if (threads > 1) {
        s_probedInProcessBecause =
            QStringLiteral("the process had %1 threads at its start, and a copy forked "
                           "beside them could block for good on a lock one of them held")
                .arg(threads);
    } else if (!s_forkedProbe.start(argc, argv, askOpenGL)) {
        s_probedInProcessBecause =
            QStringLiteral("no copy could be forked (%1)").arg(qt_error_string(errno));
    }
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
#endif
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
