#include "directrendering.h"

#include "commandline.h"
#include "toolkitplatform.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace {

// The toolkit's X11 platform would run on the display DISPLAY names: xcb
// named as the platform, or none named and no Wayland session around; no
// other display asked for.
bool toolkitOnDefaultX11Display(const CommandLine &commandLine)
{
    if (!commandLine.toolkitOption("display").isEmpty()
        || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    const QByteArray platform = ToolkitPlatform::named(commandLine);
    if (!platform.isEmpty())
        return platform == "xcb";
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qgetenv("XDG_SESSION_TYPE") != "wayland";
}

// Something in the environment sends OpenGL past the server's extensions: a
// preloaded library (one that renders on another display's graphics card,
// say), a driver or vendor library chosen by name, or indirect rendering.
bool openGLRoutedElsewhere()
{
    static const char *const variables[] = {
        "LD_PRELOAD",
        "LIBGL_ALWAYS_INDIRECT",
        "GALLIUM_DRIVER",
        "MESA_LOADER_DRIVER_OVERRIDE",
        "__GLX_VENDOR_LIBRARY_NAME",
    };
    for (const char *variable : variables) {
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    }
    return false;
}

} // namespace

bool DirectRendering::ruledOut(int argc, char **argv, QString *why)
{
    if (!toolkitOnDefaultX11Display(CommandLine(argc, argv)) || openGLRoutedElsewhere())
        return false;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    static const char *const extensions[] = {
        "DRI3", "DRI2", "XFree86-DRI", "NV-GLX", "ATIFGLRXDRI",
    };
    constexpr int count = int(sizeof extensions / sizeof *extensions);
    // Asked all at once: one round trip to the server.
    xcb_query_extension_cookie_t cookies[count];
    for (int i = 0; i < count; ++i) {
        cookies[i] = xcb_query_extension(connection, uint16_t(std::strlen(extensions[i])),
                                         extensions[i]);
    }
    bool offered = false;
    bool answered = true;
    for (int i = 0; i < count; ++i) {
        xcb_query_extension_reply_t *reply =
            xcb_query_extension_reply(connection, cookies[i], nullptr);
        if (!reply)
            answered = false;
        else if (reply->present)
            offered = true;
        std::free(reply);
    }
    xcb_disconnect(connection);
    if (!answered || offered)
        return false;
    *why = QStringLiteral("the X11 display offers no direct rendering (DRI3, DRI2 or a "
                          "vendor's GLX), only OpenGL drawn in software");
    return true;
}
