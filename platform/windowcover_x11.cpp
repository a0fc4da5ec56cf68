#include "windowcover.h"

#include "toolkitx11.h"
#include "xwindowid.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

xcb_connection_t *s_connection = nullptr;

// Sets this connection's event mask on the window; the toolkit's own stays.
void selectEvents(NativeWindow::Handle window, uint32_t mask)
{
    if (!s_connection || !XWindowId::isValid(window))
        return;
    xcb_change_window_attributes(s_connection, static_cast<xcb_window_t>(window),
                                 XCB_CW_EVENT_MASK, &mask);
    xcb_flush(s_connection);
}

} // namespace

namespace WindowCover {

int open()
{
    if (!s_connection) {
        const char *displayName = ToolkitX11::displayName();
        if (!displayName)
            return -1;
        // The display the toolkit opened, whether DISPLAY or -display named
        // it. Kept for the life of the process, like the toolkit's own.
        xcb_connection_t *c = xcb_connect(displayName, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return -1;
        }
        s_connection = c;
    }
    return xcb_get_file_descriptor(s_connection);
}

void watch(NativeWindow::Handle window)
{
    selectEvents(window, XCB_EVENT_MASK_VISIBILITY_CHANGE);
}

void unwatch(NativeWindow::Handle window)
{
    // The window may be gone already; the error that brings is dropped
    // with the other errors in next().
    selectEvents(window, XCB_EVENT_MASK_NO_EVENT);
}

bool next(NativeWindow::Handle *window, Coverage *coverage)
{
    if (!s_connection)
        return false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(s_connection)) {
        const bool visibility = (event->response_type & 0x7f) == XCB_VISIBILITY_NOTIFY;
        if (visibility) {
            const auto *notify = reinterpret_cast<xcb_visibility_notify_event_t *>(event);
            *window = notify->window;
            *coverage = notify->state == XCB_VISIBILITY_FULLY_OBSCURED ? Coverage::Whole
                : notify->state == XCB_VISIBILITY_PARTIALLY_OBSCURED   ? Coverage::Part
                                                                       : Coverage::None;
        }
        std::free(event);
        if (visibility)
            return true;
    }
    return false;
}

} // namespace WindowCover
