#include "cgraphics.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QString>

#include <cstdio>

#ifdef Q_OS_UNIX
#include "platform/qtprobereaper.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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
class ForkedProbe
{
public:
    // A program that ends without asking for the path ends its probe too.
    ~ForkedProbe();

    void start(int &argc, char **argv);
    bool isStarted() const { return m_pid > 0; }
    // Waits for the answer, at most until the time limit counted from the
    // start. A probe that does not answer in time (a driver that hangs) is
    // killed and counts as no usable OpenGL: the saver must start, if only
    // on the raster path. Either way the probe is reaped once it has ended.
    Probe answer();

private:
    static constexpr int timeLimitMs = 5000;

    [[noreturn]] static void probe(int &argc, char **argv, const int &pipe);

    pid_t m_pid = -1;
    int m_pipe = -1;
    QElapsedTimer m_clock;
};

ForkedProbe s_forkedProbe;

ForkedProbe::~ForkedProbe()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(m_pipe);
}

// In the probe, the toolkit's messages go nowhere with the rest of its
// output; a fatal one, such as a display that cannot be opened, ends it
// without a core dump.
void exitOnFatal(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type == QtFatalMsg)
        std::_Exit(1);
}

// One line each: usable (0 or 1), renderer, vendor and problem.
void ForkedProbe::probe(int &argc, char **argv, const int &pipe)
{
    // It holds none of the saver's standard streams: whoever reads them to
    // their end would wait for it too.
    const int null = open("/dev/null", O_RDWR);
    for (int stream = 0; stream < 3 && null >= 0; ++stream)
        dup2(null, stream);
    // Orphaned, it still does not outlive the wait for it by long.
    alarm(2 * timeLimitMs / 1000);
    qInstallMessageHandler(exitOnFatal);
    // As main() asks for the views.
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QGuiApplication application(argc, argv);
    const Probe probe = probeOpenGL();
    const auto line = [](const QString &text) {
        QString flat = text;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return flat.toUtf8() + '\n';
    };
    const QByteArray answer = QByteArray(probe.usable ? "1\n" : "0\n") + line(probe.renderer)
        + line(probe.vendor) + line(probe.problem);
    for (int done = 0; done < answer.size();) {
        const ssize_t written = write(pipe, answer.constData() + done,
                                      size_t(answer.size() - done));
        if (written < 0 && errno != EINTR)
            break;
        done += int(qMax<ssize_t>(0, written));
    }
    // Whatever else it holds goes with its process.
    _exit(0);
}

void ForkedProbe::start(int &argc, char **argv)
{
    int ends[2];
    if (pipe(ends) != 0)
        return;
    m_clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        probe(argc, argv, ends[1]);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return;
    }
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    m_pid = pid;
    m_pipe = ends[0];
}

Probe ForkedProbe::answer()
{
    const int answerLines = 4;
    QByteArray text;
    bool closed = false;
    while (!closed && text.count('\n') < answerLines) {
        // Once the time is up, only what the probe has written already.
        const qint64 left = qMax<qint64>(0, timeLimitMs - m_clock.elapsed());
        pollfd readable = { m_pipe, POLLIN, 0 };
        const int ready = poll(&readable, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        const ssize_t got = read(m_pipe, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        closed = got <= 0;
        if (got > 0)
            text.append(buffer, int(got));
    }

    const QList<QByteArray> lines = text.split('\n');
    Probe probe;
    if (lines.size() > answerLines) {
        probe.usable = lines.at(0) == "1";
        probe.renderer = QString::fromUtf8(lines.at(1));
        probe.vendor = QString::fromUtf8(lines.at(2));
        probe.problem = QString::fromUtf8(lines.at(3));
    } else if (closed) {
        probe.problem = QStringLiteral("the probe ended without an answer");
    } else {
        kill(m_pid, SIGKILL);
        probe.problem = QStringLiteral("the probe gave no answer within %1 s")
                            .arg(timeLimitMs / 1000);
    }
    // The saver goes on while the probe's process is torn down, which takes
    // tens of milliseconds once the driver is loaded.
    new QtProbeReaper(m_pid, m_pipe, QCoreApplication::instance());
    m_pid = -1;
    m_pipe = -1;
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
    const Probe probe = s_forkedProbe.isStarted() ? s_forkedProbe.answer() : probeOpenGL();
#else
    const Probe probe = probeOpenGL();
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
    if (setting != "raster" && setting != "opengl")
        s_forkedProbe.start(argc, argv);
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
