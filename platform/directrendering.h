#ifndef DIRECTRENDERING_H
#define DIRECTRENDERING_H

class QString;

// Whether OpenGL on the X11 display could draw with graphics hardware at
// all, asked of the display server without loading an OpenGL driver. A
// client reaches graphics hardware through one of the server's direct
// rendering extensions (DRI3, DRI2, the old DRI, or the server-side part of
// NVIDIA's and of AMD's former driver); a server that offers none of them
// (a virtual display, a remote desktop's server, a virtual machine's plain
// frame buffer) leaves its clients OpenGL drawn in software. Asking the
// driver itself would load it, which takes a few hundred milliseconds of
// processor time for Mesa's llvmpipe. Unix only.
namespace DirectRendering {

// True where the toolkit, started with these arguments, would open an X11
// display whose server offers no direct rendering, and nothing in the
// environment routes OpenGL some other way (a preloaded library that
// draws elsewhere, a driver or vendor library asked for by name, indirect
// rendering); *why then says so. False wherever that is not certain: a
// Wayland session, another platform or display asked for on the command
// line, a display that does not open.
bool ruledOut(int argc, char **argv, QString *why);

} // namespace DirectRendering

#endif // DIRECTRENDERING_H
