#ifndef WAYLANDSESSION_H
#define WAYLANDSESSION_H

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

} // namespace WaylandSession

#endif // WAYLANDSESSION_H
