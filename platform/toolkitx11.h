#ifndef TOOLKITX11_H
#define TOOLKITX11_H

#include <xcb/xcb.h>

typedef struct _XDisplay Display;

// Shared by the X11 sources of this layer, and by no other file: the
// toolkit's own X11 resources, as its public X11 interface hands them out,
// or null where the toolkit does not run on X11 or is not running (yet, or
// any more). Working on the toolkit's display means working on whichever
// display DISPLAY or -display named.
namespace ToolkitX11 {

Display *display();
xcb_connection_t *connection();

// The name of that display, for connections of this layer's own to it.
const char *displayName();

} // namespace ToolkitX11

#endif // TOOLKITX11_H
