#ifndef GDISTRETCH_H
#define GDISTRETCH_H

#include <cstdint>
#include <string>

// The Windows half of ServerStretch: GDI stretches a small frame over a
// window with StretchDIBits in COLORONCOLOR mode, each window pixel taking
// one image pixel, none blended. Kept free of toolkit types so that it can
// be built and checked on its own.
//
// Images are 32-bit, top-down, rows of 4 * width bytes, blue first: a
// QImage in RGB32 as it lies in memory. `widthError` widens the stretched
// width by that many 65536ths of it; tests set it to make GDI stray.
namespace GdiStretch {

// Stretches the image (width x height) over `window`'s first targetWidth x
// targetHeight pixels. False where GDI drew nothing.
bool draw(std::uintptr_t window, const void *bits, int width, int height, int targetWidth,
          int targetHeight, int widthError);

// Stretches the image as draw() does into an off-screen bitmap made for the
// screen, of which GDI keeps the first `columns` x `rows` pixels, and reads
// those back into `pixels` (top-down, 32 bits each). False where it could
// not.
bool read(const void *bits, int width, int height, int targetWidth, int targetHeight,
          int widthError, int columns, int rows, std::uint32_t *pixels);

// Whether GDI stretches an image of width x height over targetWidth x
// targetHeight by the nearest rule (window pixel x shows image column
// floor((2x + 1) w / 2W), rows likewise): a pattern whose every column and
// row has its own colour is stretched and read back along the first row
// and the first column. Where not, `failure` says why.
bool check(int width, int height, int targetWidth, int targetHeight, int widthError,
           std::string *failure);

} // namespace GdiStretch

#endif // GDISTRETCH_H
