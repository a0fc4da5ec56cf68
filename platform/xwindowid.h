#ifndef XWINDOWID_H
#define XWINDOWID_H

#include "nativewindow.h"

namespace XWindowId {

// X window ids are 29-bit values; 0 and anything larger cannot name a
// window, and must not reach a request as a truncated id.
inline bool isValid(const NativeWindow::Handle &handle)
{
    return handle != 0 && handle <= 0x1FFFFFFFu;
}

} // namespace XWindowId

#endif // XWINDOWID_H
