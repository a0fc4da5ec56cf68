#ifndef SERVERSTRETCHPROBE_H
#define SERVERSTRETCHPROBE_H

#include "platform/serverstretch.h"

#include <QImage>
#include <QSize>

// What tests set and ask of the display server's stretch and the program
// never does: they make it stray from the rule, and read back what it draws.
class ServerStretchProbe
{
public:
    // Every transform sent to the server from now on has its scale off by
    // `error` in 16.16 fixed point, as a server whose arithmetic strays would
    // show it; every pair of sizes is checked again.
    static void skewScale(const int &error)
    {
        ServerStretch::s_scaleError = error;
        ServerStretch::forgetChecks();
    }
    // What the server draws of `image` over a window of `target` device
    // pixels, read back from an off-screen picture: with rows copied down as
    // into a window wholly seen, or every row stretched.
    static QImage grab(const QImage &image, const QSize &target, const bool &wholly)
    {
        return ServerStretch::grab(image, target, wholly);
    }
};

#endif // SERVERSTRETCHPROBE_H
