#include "windowcover.h"

// Windows tells a window it is covered only through its painting, which the
// toolkit handles; nothing to report here.
namespace WindowCover {

int open()
{
    return -1;
}

void watch(NativeWindow::Handle)
{
}

void unwatch(NativeWindow::Handle)
{
}

bool next(NativeWindow::Handle *, Coverage *)
{
    return false;
}

} // namespace WindowCover
