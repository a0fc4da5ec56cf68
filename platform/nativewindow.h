#ifndef NATIVEWINDOW_H
#define NATIVEWINDOW_H

#include <cstdint>

// The few native window-system operations a screen saver needs beyond what
// the toolkit offers. The interface is kept free of toolkit types so that
// each platform half can be built and tested on its own.
namespace NativeWindow {

// A native window handle: an HWND on Windows, an X11 window id elsewhere.
using Handle = std::uintptr_t;

// Raises or lowers the system-wide "screen saver is running" flag. Returns
// once the system has the change, so the process may end right after; may be
// called on any thread.
void setScreenSaverRunning(bool running);

// Makes `child` a child window of `host`. Returns false if that failed.
// The child goes when its host is destroyed, at any moment. The toolkit does
// not notice: the caller asks exists() before it shows anything in the
// child. Errors about the vanished child are not reported.
bool setParent(Handle child, Handle host);

// Reads the size of `host`'s client area. Returns false, leaving the
// outputs untouched, when `host` names no window.
bool clientSize(Handle host, int *width, int *height);

// True while `window` names a window, shown or not. Cheap enough to ask
// before every frame.
bool exists(Handle window);

// True while `host` is shown on screen: it and all its ancestors are
// mapped. A handle that names no window, or a destroyed one, is not visible.
bool isVisible(Handle host);

} // namespace NativeWindow

#endif // NATIVEWINDOW_H
