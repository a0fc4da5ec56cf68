#ifndef SERVERSTRETCHPROBE_H
#define SERVERSTRETCHPROBE_H

#include "platform/serverstretch.h"

#include <QImage>
#include <QSize>
#include <QVector>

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
        const QVector<QImage> pictures = ServerStretch::grab({ image }, target, wholly);
        return pictures.isEmpty() ? QImage() : pictures.first();
    }
    // What it shows after each of `frames`, drawn one after another with
    // nothing waited for between them.
    static QVector<QImage> grabEach(const QVector<QImage> &frames, const QSize &target,
                                    const bool &wholly)
    {
        return ServerStretch::grab(frames, target, wholly);
    }
    // Whether frames go to the server in requests, as where it cannot read
    // this process's shared memory; the server's check is not repeated.
    static void refuseSharedMemory(const bool &refuse)
    {
        ServerStretch::refuseSharedMemory(refuse);
    }
};

#endif // SERVERSTRETCHPROBE_H
