#include "nativewindow.h"

#include "toolkitx11.h"
#include "xwindowid.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QSet>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// This layer works on the toolkit's own X connection (all but the running
// flag, see there). So it talks to the display the toolkit opened, whether
// DISPLAY or -display named it, and its requests reach the server after the
// toolkit's: a window the toolkit has just created exists by the time it is
// reparented. Every request whose target may have vanished is a checked
// request: its error comes back with the reply instead of going to the
// toolkit's error handling, so a lost host is simply "not visible".
namespace {

// The toolkit's connection, or null where the toolkit does not run on X11
// or is not running (yet, or any more).
xcb_connection_t *connection()
{
    return ToolkitX11::connection();
}

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

bool toWindow(NativeWindow::Handle handle, xcb_window_t *window)
{
    if (!XWindowId::isValid(handle))
        return false;
    *window = static_cast<xcb_window_t>(handle);
    return true;
}

bool windowExists(xcb_connection_t *c, xcb_window_t window)
{
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error);
    std::free(error);
    std::free(reply);
    return reply != nullptr;
}

// An embedded window is destroyed together with its host, which may happen
// at any moment, and the toolkit does not take notice. The preview stops
// drawing by itself (it asks whether its window still exists before it
// shows anything), but the toolkit still unmaps and destroys the vanished
// window when the preview closes, and may have asked about it or drawn into
// it meanwhile; the server answers those requests with errors that the
// toolkit would print. So errors about an embedded window that is gone,
// about the windows above it that went with it, or about drawing into it,
// are dropped. Every event and every other error reaches the toolkit
// unchanged.
class LostWindowFilter : public QAbstractNativeEventFilter
{
public:
    void watch(xcb_window_t window) { m_windows.insert(window); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != 0)
            return false;
        const auto *error = static_cast<const xcb_generic_error_t *>(message);
        xcb_connection_t *c = connection();
        if (!c)
            return false;
        if (m_windows.contains(error->resource_id))
            return !windowExists(c, error->resource_id);
        // Now and then the toolkit walks up from an embedded window to the
        // root, through the host and the window manager's frame around it,
        // which may vanish halfway. Once an embedded window is gone, an error
        // about another window that is gone belongs to the same loss.
        if (error->error_code == XCB_WINDOW)
            return !windowExists(c, error->resource_id) && lostAny(c);
        // Painting without OpenGL, the toolkit copies each frame into the
        // window through a graphics context made for it; a context it asked
        // for on a window that had just gone was never made, and every later
        // use of it fails too.
        if (error->error_code == XCB_G_CONTEXT)
            return lostAny(c);
        return false;
    }

private:
    bool lostAny(xcb_connection_t *c) const
    {
        for (const xcb_window_t window : m_windows) {
            if (!windowExists(c, window))
                return true;
        }
        return false;
    }

    QSet<xcb_window_t> m_windows;
};

void watchForLoss(xcb_window_t window)
{
    // Lives as long as the process; a destroyed filter leaves the
    // application's list by itself, and installing it again is harmless.
    static LostWindowFilter s_filter;
    s_filter.watch(window);
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installNativeEventFilter(&s_filter);
}

} // namespace

namespace NativeWindow {

void setScreenSaverRunning(bool running)
{
    // On a short-lived connection of its own, which returns only once the
    // server has made the change. The flag is lowered last thing before the
    // process ends, at times at once (a fatal message ends it right after),
    // and the server drops the requests of a client that has gone before it
    // read them. A fatal message may also come on any thread, at a moment
    // when the toolkit's connection is in the middle of a request of its own.
    const char *displayName = ToolkitX11::displayName();
    if (!displayName)
        return;
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(displayName, &screenNumber);
    if (!xcb_connection_has_error(c)) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; screens.rem && i < screenNumber; ++i)
            xcb_screen_next(&screens);
        const xcb_atom_t atom = internAtom(c, "_SCREENSAVER_RUNNING");
        if (screens.rem && atom != XCB_ATOM_NONE) {
            const uint32_t value = running ? 1 : 0;
            std::free(xcb_request_check(
                c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, screens.data->root,
                                               atom, XCB_ATOM_CARDINAL, 32, 1, &value)));
        }
    }
    xcb_disconnect(c);
}

bool setParent(Handle child, Handle host)
{
    xcb_connection_t *c = connection();
    xcb_window_t childWindow;
    xcb_window_t hostWindow;
    if (!c || !toWindow(child, &childWindow) || !toWindow(host, &hostWindow))
        return false;
    xcb_void_cookie_t cookie = xcb_reparent_window_checked(c, childWindow, hostWindow, 0, 0);
    xcb_generic_error_t *error = xcb_request_check(c, cookie);
    std::free(error);
    if (error)
        return false;
    watchForLoss(childWindow);
    return true;
}

bool clientSize(Handle host, int *width, int *height)
{
    xcb_connection_t *c = connection();
    xcb_window_t window;
    if (!c || !toWindow(host, &window))
        return false;
    xcb_generic_error_t *error = nullptr;
    xcb_get_geometry_reply_t *reply =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error);
    std::free(error);
    if (!reply)
        return false;
    *width = reply->width;
    *height = reply->height;
    std::free(reply);
    return true;
}

bool exists(Handle window)
{
    xcb_connection_t *c = connection();
    xcb_window_t id;
    return c && toWindow(window, &id) && windowExists(c, id);
}

bool isVisible(Handle host)
{
    xcb_connection_t *c = connection();
    xcb_window_t window;
    if (!c || !toWindow(host, &window))
        return false;
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error);
    std::free(error);
    // The server reports "viewable" only when the window and every one of
    // its ancestors are mapped.
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

} // namespace NativeWindow
