#ifndef TOOLKITX11_H
#define TOOLKITX11_H

// Shared by the X11 sources of this layer, and by no other file.
namespace ToolkitX11 {

// One of the toolkit's own X11 resources, as its platform interface names
// them ("connection", "display", "rootwindow"), or null where the toolkit
// does not run on X11 or is not running (yet, or any more). Working on the
// toolkit's display means working on whichever display DISPLAY or -display
// named.
void *resource(const char *name);

} // namespace ToolkitX11

#endif // TOOLKITX11_H
