#ifndef SERVERSTRETCH_H
#define SERVERSTRETCH_H

#include "nativewindow.h"

#include <QScopedPointer>

class QImage;
class QSize;
class QString;
template <typename T>
class QVector;

// A small frame stretched over a window by the display server itself: the
// X server through its RENDER extension (a transform with the nearest
// filter), Windows through GDI (StretchDIBits, colour on colour). The
// process then hands over the small frame alone each time and keeps no
// full-size picture; the server's stretch costs it about what copying a
// full-size picture from the process would.
//
// The picture must be the one the nearest rule gives, target pixel x
// showing image column floor((2x + 1) w / 2W), rows likewise. A server's
// arithmetic can stray from that at ratios that are not whole, so every
// pair of sizes is checked on the server once for the process before it is
// used (isExact()). GUI thread only.
class ServerStretch
{
public:
    ServerStretch();
    ~ServerStretch();

    // Whether the display server here can stretch frames at all: X11 with
    // RENDER, or Windows; not Wayland, where compositors filter scaled
    // buffers as they like and nothing can be read back.
    static bool isAvailable();

    // Whether the display server can stretch an image of `image` pixels
    // over a window of `target` device pixels exactly by the nearest rule.
    // Asked of the server at the first call for a pair of sizes, and
    // remembered for the process. On that first call `why` (if given)
    // receives a sentence on the answer; it is left empty after.
    static bool isExact(const QSize &image, const QSize &target, QString *why = nullptr);

    // Stretches a 32-bit RGB image over `window`, sized `target` in device
    // pixels, where isExact() said yes. False where nothing was drawn (no
    // such server, or sizes it was not found exact for). A window that is
    // gone takes the drawing with it quietly.
    //
    // Where every pixel of the window is seen (`wholly`), the X server
    // stretches only the first target row of each image row and copies it
    // down the window: copying costs it about half what its nearest-filter
    // stretch does. A window not wholly seen has rows that copying cannot
    // read, so it is stretched row by row.
    bool draw(const NativeWindow::Handle &window, const QImage &image, const QSize &target,
              const bool &wholly);

private:
    friend class ServerStretchProbe;

    // The server's objects for one window and image size, made by draw().
    struct Resources;
    QScopedPointer<Resources> m_resources;

    // What draw() would show in a window of `target` device pixels after
    // each of `frames` in turn, drawn one after another into an off-screen
    // picture and read back; none where it would draw nothing. For tests,
    // also of windows larger than the screen.
    static QVector<QImage> grab(const QVector<QImage> &frames, const QSize &target,
                                const bool &wholly);

    // Added to the scale of every transform sent to the server. Tests set it
    // to make the server's stretch stray from the rule.
    static int s_scaleError;
    // Forgets every pair of sizes checked so far; for tests.
    static void forgetChecks();
    // Tests send frames in requests, as to a server that cannot read this
    // process's shared memory.
    static void refuseSharedMemory(const bool &refuse);
};

#endif // SERVERSTRETCH_H
