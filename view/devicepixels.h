#ifndef DEVICEPIXELS_H
#define DEVICEPIXELS_H

#include <QtGlobal>

// The device pixels that `logical` pixels come to at a device pixel ratio,
// rounded to the nearest as the toolkit rounds a window's size: what is
// drawn fills the window's buffer exactly, and a preview sized in device
// pixels covers its host.
inline int toDevicePixels(const int &logical, const qreal &ratio)
{
    return qRound(logical * ratio);
}

#endif // DEVICEPIXELS_H
