#include "toolkitplatform.h"

#include "commandline.h"
#include "waylandsession.h"

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <QtGlobal>

#include <xcb/xcb.h>

namespace {

bool x11DisplayOpens(const QByteArray &name)
{
    xcb_connection_t *connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(),
                                               nullptr);
    const bool opens = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opens;
}

bool isGnome()
{
    return qgetenv("XDG_CURRENT_DESKTOP").toLower().contains("gnome");
}

// The saver's windows as layer surfaces, on Wayland, where the compositor
// offers them and the user named no shell integration.
bool layerShellFor(const CommandLine &commandLine, const WaylandSession::Compositor &compositor)
{
    return commandLine.mode() == CommandLine::FullScreen
        && compositor == WaylandSession::Compositor::LayerShell
        && qEnvironmentVariableIsEmpty("QT_WAYLAND_SHELL_INTEGRATION");
}

// The folders the toolkit looks in for its plugins before an application
// exists: QT_PLUGIN_PATH first, then its own.
QStringList pluginFolders()
{
    QStringList folders;
    const QStringList fromEnvironment =
        QString::fromLocal8Bit(qgetenv("QT_PLUGIN_PATH")).split(QLatin1Char(':'));
    for (const QString &folder : fromEnvironment) {
        if (!folder.isEmpty())
            folders << folder;
    }
    folders << QLibraryInfo::location(QLibraryInfo::PluginsPath);
    return folders;
}

} // namespace

bool ToolkitPlatform::waylandPlatformIn(const QStringList &pluginFolders)
{
    for (const QString &folder : pluginFolders) {
        const QDir platforms(folder + QStringLiteral("/platforms"));
        if (!platforms.entryList({ QStringLiteral("libqwayland-*.so") }, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

QByteArray ToolkitPlatform::named(const CommandLine &commandLine)
{
    QByteArray platforms = commandLine.toolkitOption("platform");
    if (platforms.isEmpty())
        platforms = qgetenv("QT_QPA_PLATFORM");
    const int end = platforms.indexOf(';');
    const QByteArray first = end < 0 ? platforms : platforms.left(end);
    const int options = first.indexOf(':');
    return (options < 0 ? first : first.left(options)).trimmed();
}

ToolkitPlatform::Choice ToolkitPlatform::choose(const CommandLine &commandLine)
{
    Choice choice;
    const CommandLine::Mode mode = commandLine.mode();
    const QByteArray userPlatform = named(commandLine);
    if (!userPlatform.isEmpty()) {
        // The toolkit connects where the probe does, to WAYLAND_DISPLAY or
        // the usual socket.
        if (mode == CommandLine::FullScreen && userPlatform.startsWith("wayland"))
            choice.layerShell = layerShellFor(commandLine, WaylandSession::probe());
        return choice;
    }
    const QByteArray x11Display = commandLine.toolkitOption("display");
    if (mode == CommandLine::Preview || !x11Display.isEmpty()) {
        choice.platform = "xcb";
        // A preview without an X11 display has nothing to draw in, as for
        // a handle that names no window.
        if (mode == CommandLine::Preview)
            choice.runnable = x11DisplayOpens(x11Display);
        return choice;
    }
    const QByteArray session = qgetenv("XDG_SESSION_TYPE");
    const bool waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (session == "x11" || (!waylandDisplay && session != "wayland"))
        return choice;
    const WaylandSession::Compositor compositor = WaylandSession::probe();
    if (compositor == WaylandSession::Compositor::None)
        return choice;
    if (mode == CommandLine::Settings && isGnome() && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        choice.platform = "xcb";
        return choice;
    }
    // The toolkit's Wayland platform is a package of its own that a system
    // may leave out; the saver then runs on XWayland rather than not at all.
    if (!waylandPlatformIn(pluginFolders())) {
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            choice.platform = "xcb";
        return choice;
    }
    choice.layerShell = layerShellFor(commandLine, compositor);
    choice.platform = "wayland";
    return choice;
}
