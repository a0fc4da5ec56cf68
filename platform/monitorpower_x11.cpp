#include "monitorpower.h"

#include "toolkitx11.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

// Asked on the toolkit's own display connection, like the rest of this
// layer: the display the toolkit opened, whether DISPLAY or -display named
// it, and no second connection to keep.
namespace {

Display *display()
{
    return ToolkitX11::display();
}

} // namespace

namespace MonitorPower {

bool canPoll()
{
    Display *d = display();
    int eventBase = 0;
    int errorBase = 0;
    return d && DPMSQueryExtension(d, &eventBase, &errorBase) && DPMSCapable(d);
}

bool pollIsOn()
{
    Display *d = display();
    if (!d)
        return true;
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (!DPMSInfo(d, &level, &enabled))
        return true;
    // A monitor forced into a power-saving mode reports it even where the
    // timeouts are disabled.
    return level == DPMSModeOn;
}

Registration watch(NativeWindow::Handle)
{
    return nullptr;
}

void unwatch(Registration)
{
}

bool readMessage(const void *, bool *)
{
    return false;
}

} // namespace MonitorPower
