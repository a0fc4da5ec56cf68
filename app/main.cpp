#include "app/qt2.h"
#include "app/qtsaverscreens.h"
#include "app/qtsignalwatcher.h"
#include "dialogs/qtdialogsettings.h"
#include "platform/commandline.h"
#include "platform/heapsettings.h"
#include "platform/sessionbus.h"
#include "platform/signalpipe.h"
#include "platform/toolkitplatform.h"
#include "platform/waylandsession.h"
#include "render/cbandscheduler.h"
#include "view/cgraphics.h"
#include "view/qtglcontext.h"

#include <QApplication>
#include <QScopedPointer>
#include <QStringList>
#include <QSurfaceFormat>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

QtMessageHandler defaultMessageHandler = nullptr;
// Set once the full-screen windows are about to raise the running flag.
bool lowersScreenSaverFlagOnFatal = false;

// The toolkit aborts after a fatal message, for instance when there is no
// display to open or no platform plugin to load. Started that way, a screen
// saver should say so and fail with an exit code, not crash and dump core.
// A full-screen saver that ends this way must not leave the system believing
// that a screen saver still runs.
void exitOnFatalMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    defaultMessageHandler(type, context, message);
    if (type != QtFatalMsg)
        return;
    // Returns once the display has the change, whichever thread the message
    // came on: ending the process right after cannot lose it.
    if (lowersScreenSaverFlagOnFatal)
        NativeWindow::setScreenSaverRunning(false);
    std::_Exit(1);
}

// The window to draw the preview in. A settings page names it after the mode
// argument, as a signed decimal number that becomes 0 when it is not one (and
// so names no window). Screen-saver daemons on X11 start a saver with -root
// alone and name their window in XSCREENSAVER_WINDOW instead, in hexadecimal
// with 0x or in decimal. Returns false when no window is named at all.
bool previewHost(const QStringList &arguments, NativeWindow::Handle *host)
{
    if (arguments.size() > 1) {
        // Sign-extended, as window handles are widened on 64-bit Windows.
        *host = static_cast<NativeWindow::Handle>(
            static_cast<std::intptr_t>(arguments.at(1).toInt(nullptr, 10)));
        return true;
    }
    const QString variable = qEnvironmentVariable("XSCREENSAVER_WINDOW").trimmed();
    const bool hex = variable.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    bool ok = false;
    const qulonglong value = hex ? variable.mid(2).toULongLong(&ok, 16)
                                 : variable.toULongLong(&ok, 10);
    if (!ok || value == 0 || value > std::numeric_limits<NativeWindow::Handle>::max())
        return false;
    *host = static_cast<NativeWindow::Handle>(value);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // A daemon may stop the saver at any moment, also while it starts. Until
    // a window is about to be shown, a stop signal ends the process on the
    // spot, and with it the probe's copy: nothing is on the screen yet.
    SignalPipe::open(false);
    // The first frame waits up to a second for the pool's threads; a stop
    // signal that comes meanwhile should not wait with it.
    CBandScheduler::setStopPending(&SignalPipe::stopRequested);
    // While the process has no other thread, and before the OpenGL probe
    // forks: its copy starts the toolkit too.
    SessionBus::keepToolkitOffWhenAbsent();
    // Read once, for the platform and the mode alike.
    const CommandLine commandLine(argc, argv);
    const CommandLine::Mode mode = commandLine.mode();
    NativeWindow::Handle host = 0;
    if (mode == CommandLine::Preview && !previewHost(commandLine.arguments(), &host)) {
        std::fprintf(stderr,
                     "zzVelmora: no window to draw the preview in; start it as "
                     "\"zzVelmora.scr /p WINDOW-ID\", or with XSCREENSAVER_WINDOW "
                     "set, or as \"zzVelmora.scr /s\" for full screen\n");
        return 2;
    }
    const ToolkitPlatform::Choice platform = ToolkitPlatform::choose(commandLine);
    // A preview that cannot run ends as one whose window is gone.
    if (!platform.runnable)
        return 0;
    // The chosen platform goes to the toolkit on its command line, where
    // programs this one starts (a browser for a link) do not inherit it.
    std::vector<char *> toolkitArguments(argv, argv + argc);
    char platformOption[] = "-platform";
    if (platform.platform) {
        toolkitArguments.push_back(platformOption);
        toolkitArguments.push_back(const_cast<char *>(platform.platform));
    }
    toolkitArguments.push_back(nullptr);
    int toolkitArgumentCount = static_cast<int>(toolkitArguments.size()) - 1;
    // The probe's copy starts the toolkit with the same arguments, so it asks
    // OpenGL of the platform that will draw.
    CGraphics::startProbe(toolkitArgumentCount, toolkitArguments.data());
    // Read by the toolkit's Wayland platform as it starts; after the fork,
    // as the copy makes no window.
    if (platform.layerShell)
        WaylandSession::useLayerShell();
    applyHeapSettings();
    QScopedPointer<QtSaverScreens> saverScreens;
    QtDialogSettings *settings = nullptr;
    Qt2 *preview = nullptr;
    defaultMessageHandler = qInstallMessageHandler(exitOnFatalMessage);
    // The view draws with the fixed-function pipeline, which only desktop
    // OpenGL has; on Windows the toolkit could otherwise pick an OpenGL ES
    // translation layer or its software fallback.
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    // Before the first window: the views' windows take their format from
    // the default one.
    QSurfaceFormat::setDefaultFormat(QtGLContext::windowFormat());
    QScopedPointer<QApplication> application(
        new QApplication(toolkitArgumentCount, toolkitArguments.data()));
    SessionBus::passUserEnvironmentOn();
    // Takes the stop signals over from the first window on.
    QScopedPointer<QtSignalWatcher> signalWatcher(new QtSignalWatcher);

    if (mode == CommandLine::FullScreen) {
        signalWatcher->setLowersScreenSaverFlag(true);
        lowersScreenSaverFlagOnFatal = true;
        // Saver windows come and go with their screens; only input or a
        // stop signal ends the saver.
        QApplication::setQuitOnLastWindowClosed(false);
        // The probe's answer is waited for here, where a stop still ends
        // the process at once. The first saver window takes the signals
        // over as it raises the running flag (Qt1).
        CGraphics::path();
        saverScreens.reset(new QtSaverScreens);
        saverScreens->start();
    } else if (mode == CommandLine::Preview) {
        preview = new Qt2(host);
        // A handle that names no window leaves nothing to draw in: the
        // preview ends at once, and shows no window of its own meanwhile.
        if (!preview->isEmbedded()) {
            delete preview;
            return 0;
        }
        SignalPipe::handToEventLoop();
        preview->show();
    } else {
        // Not modal and without a parent: whatever follows the c is
        // ignored. Closing it closes the last window, which ends the event
        // loop.
        settings = new QtDialogSettings;
        SignalPipe::handToEventLoop();
        settings->show();
    }

    const int result = application->exec();
    delete settings;
    delete preview;
    saverScreens.reset();
    signalWatcher.reset();
    return result;
}
