#ifndef WINDOWCOVER_H
#define WINDOWCOVER_H

#include "nativewindow.h"

// How much of a window other windows cover, as the X server reports it
// without a compositing manager (one that composites makes every window
// count as uncovered). The toolkit does not ask the server for it, and
// cannot be made to without changing the event mask it keeps on its
// windows; so this process asks on a connection of its own, whose mask is
// its own. Elsewhere than on X11 nothing is reported.
namespace WindowCover {

// None: every pixel of the window can be seen (where it lies on the screen
// and inside its parent); Part: some can; Whole: none.
enum class Coverage { None, Part, Whole };

// Opens that connection to the display the toolkit uses, once; returns
// the file descriptor to wait on for reports, or -1 where there is none.
int open();

// Asks for reports about `window` (a change of mask on the own connection
// only), or no more. Reports come once the window is mapped. Sending the
// request may read reports that have come in meanwhile off the connection,
// after which its file descriptor no longer tells of them: call next()
// until it returns false afterwards.
void watch(NativeWindow::Handle window);
void unwatch(NativeWindow::Handle window);

// Takes the next report off the connection without waiting. Returns false
// when none is left; otherwise names the window and how much of it is
// covered.
bool next(NativeWindow::Handle *window, Coverage *coverage);

} // namespace WindowCover

#endif // WINDOWCOVER_H
