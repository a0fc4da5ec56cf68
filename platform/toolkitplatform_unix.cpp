#include "toolkitplatform.h"

#include "waylandsession.h"

#include <QByteArray>
#include <QtGlobal>

#include <xcb/xcb.h>

const char *ToolkitPlatform::optionValue(int argc, char **argv, const char *name)
{
    const QByteArray single = QByteArray("-") + name;
    const QByteArray twice = QByteArray("--") + name;
    for (int i = 1; i + 1 < argc; ++i) {
        if (single == argv[i] || twice == argv[i])
            return argv[i + 1];
    }
    return nullptr;
}

namespace {

bool x11DisplayOpens(const char *name)
{
    xcb_connection_t *connection = xcb_connect(name, nullptr);
    const bool opens = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opens;
}

bool isGnome()
{
    return qgetenv("XDG_CURRENT_DESKTOP").toLower().contains("gnome");
}

} // namespace

ToolkitPlatform::Choice ToolkitPlatform::choose(Use use, int argc, char **argv)
{
    Choice choice;
    if (optionValue(argc, argv, "platform") || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return choice;
    const char *x11Display = optionValue(argc, argv, "display");
    if (use == Use::Preview || x11Display) {
        choice.platform = "xcb";
        // A preview without an X11 display has nothing to draw in, as for
        // a handle that names no window.
        if (use == Use::Preview)
            choice.runnable = x11DisplayOpens(x11Display);
        return choice;
    }
    const QByteArray session = qgetenv("XDG_SESSION_TYPE");
    if (!session.isEmpty() && session != "wayland")
        return choice;
    const WaylandSession::Compositor compositor = WaylandSession::probe();
    if (compositor == WaylandSession::Compositor::None)
        return choice;
    if (use == Use::Dialog && isGnome() && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        choice.platform = "xcb";
        return choice;
    }
    if (use == Use::FullScreen && compositor == WaylandSession::Compositor::LayerShell)
        WaylandSession::useLayerShell();
    choice.platform = "wayland";
    return choice;
}
