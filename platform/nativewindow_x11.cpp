#include "nativewindow.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// The toolkit keeps its own X connection to itself, so this layer opens one
// of its own. Every request whose target may have vanished is a checked
// request: its error comes back with the reply instead of going to a global
// error handler, so a lost host is simply "not visible".
namespace {

xcb_connection_t *connection(int *screenNumber = nullptr)
{
    static int s_screen = 0;
    static xcb_connection_t *s_connection = [] {
        xcb_connection_t *c = xcb_connect(nullptr, &s_screen);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return static_cast<xcb_connection_t *>(nullptr);
        }
        return c;
    }();
    if (screenNumber)
        *screenNumber = s_screen;
    return s_connection;
}

xcb_window_t rootWindow(xcb_connection_t *c, int screenNumber)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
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

// X window ids are 29-bit values; anything larger cannot name a window.
bool toWindow(NativeWindow::Handle handle, xcb_window_t *window)
{
    if (handle == 0 || handle > 0x1FFFFFFFu)
        return false;
    *window = static_cast<xcb_window_t>(handle);
    return true;
}

} // namespace

namespace NativeWindow {

void setScreenSaverRunning(bool running)
{
    int screenNumber = 0;
    xcb_connection_t *c = connection(&screenNumber);
    if (!c)
        return;
    const xcb_window_t root = rootWindow(c, screenNumber);
    const xcb_atom_t atom = internAtom(c, "_SCREENSAVER_RUNNING");
    if (root == XCB_WINDOW_NONE || atom == XCB_ATOM_NONE)
        return;
    const uint32_t value = running ? 1 : 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(c);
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
    return error == nullptr;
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
