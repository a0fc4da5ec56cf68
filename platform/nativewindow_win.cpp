#include "nativewindow.h"

#include <windows.h>

namespace {

HWND toWindow(NativeWindow::Handle handle)
{
    return reinterpret_cast<HWND>(handle);
}

} // namespace

namespace NativeWindow {

void setScreenSaverRunning(bool running)
{
    // The flag lives only for this session: no profile update, no broadcast.
    SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, running ? TRUE : FALSE, nullptr, 0);
}

bool setParent(Handle child, Handle host)
{
    // A null parent would hand the window to the desktop, which is not
    // what embedding into a host means.
    if (child == 0 || host == 0 || !IsWindow(toWindow(host)))
        return false;
    // A window moved into another one must be a child window first: a popup
    // keeps no parent of its own (GetParent names its owner instead) and may
    // take the activation away from the window it is shown in.
    HWND window = toWindow(child);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    SetWindowLongPtrW(window, GWL_STYLE, (style & ~LONG_PTR(WS_POPUP)) | WS_CHILD);
    if (!SetParent(window, toWindow(host)))
        return false;
    // The system keeps the frame it computed from the old style until it is
    // told that the frame changed; nothing else about the window moves.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

bool clientSize(Handle host, int *width, int *height)
{
    RECT rect;
    if (!GetClientRect(toWindow(host), &rect))
        return false;
    // A client rectangle always starts at (0, 0).
    *width = rect.right;
    *height = rect.bottom;
    return true;
}

bool exists(Handle window)
{
    return IsWindow(toWindow(window)) != FALSE;
}

bool isVisible(Handle host)
{
    // True only while the window and all its ancestors have the visible
    // style; a destroyed window or a handle that names none reads false.
    return IsWindowVisible(toWindow(host)) != FALSE;
}

} // namespace NativeWindow
