#include "toolkitx11.h"

#include <QX11Info>

#include <X11/Xlib.h>

// QX11Info asks the running toolkit, whatever its platform: on another
// platform it could answer with something of that platform's own.
Display *ToolkitX11::display()
{
    return QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
}

xcb_connection_t *ToolkitX11::connection()
{
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

const char *ToolkitX11::displayName()
{
    Display *d = display();
    return d ? DisplayString(d) : nullptr;
}
