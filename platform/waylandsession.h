#ifndef WAYLANDSESSION_H
#define WAYLANDSESSION_H

class QRect;
class QScreen;
class QWindow;

// What a Wayland compositor offers this program, and the saver's windows as
// layer surfaces where it offers those. Built without Wayland support, it
// finds no compositor and makes no layer surface.
namespace WaylandSession {

enum class Compositor {
    // No compositor answers where WAYLAND_DISPLAY points (or at wayland-0).
    None,
    // One answers, with ordinary windows only: full-screen toplevels.
    Toplevels,
    // One answers and offers the layer shell (zwlr_layer_shell_v1).
    LayerShell,
};

// Connects to the compositor, asks it once for the interfaces it offers, and
// disconnects. Called before the application exists.
Compositor probe();

// Makes every window the toolkit shows from now on a layer surface. Only
// before the application exists: the toolkit reads its shell integration
// once, for the whole process.
void useLayerShell();

// True once useLayerShell() was called.
bool usesLayerShell();

// Makes `window`, not yet shown, a surface of the overlay layer on `screen`'s
// output, over every edge of it, with the keyboard to itself.
void makeOverlay(QWindow *window, QScreen *screen);

// Under XWayland: asks a compositor that takes commands on a socket of its
// own (sway, through SWAYSOCK) to show the X11 window `window` full screen on
// the output at `geometry`, in the compositor's layout. Such a compositor
// puts every new X11 window on the output that has the focus, whatever the
// window asks for. Returns false where there is no such compositor, no
// output there, or no such window (yet). Asked on the GUI thread: a call
// waits for the compositor at most half a second, and a compositor that
// once did not answer in that time is not asked again.
bool showFullScreenOn(unsigned long window, const QRect &geometry);

} // namespace WaylandSession

#endif // WAYLANDSESSION_H
