#ifndef CGRAPHICS_H
#define CGRAPHICS_H

#include <QLoggingCategory>

class QString;

// Reports how frames reach the screen; off unless enabled, for example with
// QT_LOGGING_RULES="zzvelmora.graphics.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcGraphics)

// How the image views of this process put their frames on the screen.
// OpenGL drawn by graphics hardware is the cheapest way; OpenGL drawn in
// software costs far more than the toolkit's own raster painting, which the
// views use there and wherever OpenGL is missing.
class CGraphics
{
public:
    enum Path { OpenGL, Raster };

    // The path for views created from now on. Decided at the first call, from
    // ZZVELMORA_GRAPHICS (opengl or raster) or else from a probe of the
    // machine's OpenGL, and reported once under lcGraphics.
    static Path path();
    // Sets the path for views created from now on; tests show both.
    static void setPath(const Path &path);

    // Called early in main(), after the stop signals are caught
    // (SignalPipe::open), before the application object and while the
    // process has no other thread, with the arguments the application will
    // get: the copy below starts the toolkit on the platform that will draw.
    // Where the path is to be chosen
    // automatically, the probe loads the OpenGL driver, which would stay
    // loaded for nothing wherever the choice is raster; on Unix the probe
    // therefore runs in a forked process of its own, alongside this
    // process's start, and path() takes its answer. On an X11 display that
    // offers no direct rendering the copy answers raster without loading a
    // driver at all (DirectRendering). Where the process has
    // another thread already (a preloaded library may start one), a copy
    // could block for good on that thread's locks: path() then probes in
    // this process and says why under lcGraphics. Windows cannot fork: a
    // copy of the program could only be started once the toolkit is up, and
    // would add its whole start to the saver's; there, as without this call
    // (in tests), path() probes in this process.
    static void startProbe(int &argc, char **argv);

    // Whether the OpenGL implementation named by its GL_RENDERER and
    // GL_VENDOR strings draws in software.
    static bool isSoftwareRenderer(const QString &renderer, const QString &vendor);
};

#endif // CGRAPHICS_H
