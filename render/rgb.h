#ifndef RGB_H
#define RGB_H

#include <QRgb>

// Per-channel floor of the mean of two colours. Masking off each channel's
// lowest bit before the shift keeps the halves from spilling into the
// channel below, so all three channels are done in one word.
inline QRgb averageRgb(const QRgb &a, const QRgb &b)
{
    return ((a & b) & 0x00FFFFFFu) + (((a ^ b) & 0x00FEFEFEu) >> 1);
}

// Linear blend of the red, green and blue of two colours, each channel
// truncated toward zero and kept to its low 8 bits.
QRgb lerpRgb(const QRgb &a, const QRgb &b, const double &f);

#endif // RGB_H
