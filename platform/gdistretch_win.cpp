/*
 * Stretches 32-bit images with GDI and tests whether GDI picks the source pixels the nearest rule
 * predicts. Drawing to a window and reading back from an off-screen bitmap go through the same
 * stretch helper, so what the check learns holds for the drawing call too. The check builds a
 * pattern, reads back one row and one column of its stretched form, and compares them with
 * computed indices. No state is kept between calls: each obtains and releases its own device
 * contexts.
 */
#include "gdistretch.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

int sourceIndex(const int &i, const int &n, const int &m)
{
    // The index at pixel i's centre, rounded down: with n = 2 and m = 5, pixels 0 and 1 give 0 and
    // pixels 2 to 4 give 1. The 64-bit product cannot overflow, and i < m keeps the result below
    // n.
    return static_cast<int>((2 * static_cast<long long>(i) + 1) * n / (2 * static_cast<long long>(m)));
}

// A top-down 32-bit bitmap of the given size.
BITMAPINFO bitmapInfo(const int &width, const int &height)
{
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height tells GDI that the first row in memory is the top one.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

bool stretchInto(HDC dc, const void *bits, const int &width, const int &height,
                 const int &targetWidth, const int &targetHeight, const int &widthError)
{
    const BITMAPINFO info = bitmapInfo(width, height);
    // The division truncates: at a width of 1920, an error of 34 adds nothing and 35 adds one
    // pixel.
    const int stretched =
        targetWidth + static_cast<int>(static_cast<long long>(targetWidth) * widthError / 65536);
    SetStretchBltMode(dc, COLORONCOLOR);
    return StretchDIBits(dc, 0, 0, stretched, targetHeight, 0, 0, width, height, bits, &info,
                         DIB_RGB_COLORS, SRCCOPY)
        != 0;
}

// The largest image the check's pattern tells apart: 12 bits for a column
// and 12 for a row, none of them black.
const int PatternLimit = 4095;

} // namespace

namespace GdiStretch {

bool draw(std::uintptr_t window, const void *bits, int width, int height, int targetWidth,
          int targetHeight, int widthError)
{
    HWND hwnd = reinterpret_cast<HWND>(window);
    // This also turns away a null handle, for which GetDC would return the whole screen's context.
    if (!IsWindow(hwnd))
        return false;
    HDC dc = GetDC(hwnd);
    if (!dc)
        return false;
    const bool drawn =
        stretchInto(dc, bits, width, height, targetWidth, targetHeight, widthError);
    ReleaseDC(hwnd, dc);
    return drawn;
}

bool read(const void *bits, int width, int height, int targetWidth, int targetHeight,
          int widthError, int columns, int rows, std::uint32_t *pixels)
{
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    // A bitmap compatible with the screen, as a window's pixels are.
    HDC memory = CreateCompatibleDC(screen);
    // Made from the screen's context, since a new memory context holds a monochrome bitmap and
    // would yield another.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, columns, rows);
    bool done = false;
    if (memory && bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        const bool stretched =
            stretchInto(memory, bits, width, height, targetWidth, targetHeight, widthError);
        GdiFlush();
        // GetDIBits requires that the bitmap not be selected into a context.
        SelectObject(memory, old);
        BITMAPINFO info = bitmapInfo(columns, rows);
        done = stretched
            && GetDIBits(memory, bitmap, 0, rows, pixels, &info, DIB_RGB_COLORS) == rows;
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return done;
}

bool check(int width, int height, int targetWidth, int targetHeight, int widthError,
           std::string *failure)
{
    if (width <= 0 || height <= 0 || targetWidth <= 0 || targetHeight <= 0) {
        *failure = "nothing to stretch";
        return false;
    }
    if (width > PatternLimit || height > PatternLimit) {
        *failure = "sizes too large to check";
        return false;
    }
    std::vector<std::uint32_t> pattern(static_cast<size_t>(width) * height);
    // Column 4 of row 2 becomes 0x3005: row + 1 above the low 12 bits, column + 1 in them.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pattern[static_cast<size_t>(y) * width + x] = (std::uint32_t(y + 1) << 12) | (x + 1);
    }
    std::vector<std::uint32_t> row(targetWidth);
    std::vector<std::uint32_t> column(targetHeight);
    if (!read(pattern.data(), width, height, targetWidth, targetHeight, widthError, targetWidth,
              1, row.data())
        || !read(pattern.data(), width, height, targetWidth, targetHeight, widthError, 1,
                 targetHeight, column.data())) {
        *failure = "the stretched pattern could not be read back";
        return false;
    }
    // The top byte is ignored, and an undrawn black pixel decodes to -1, which matches no index.
    const auto shows = [](const std::uint32_t &pixel, const int &x, const int &y) {
        return int(pixel & 0xFFF) - 1 == x && int((pixel >> 12) & 0xFFF) - 1 == y;
    };
    // Not 0 when shrinking: 1080 rows onto 360 start at image row 1.
    const int firstRow = sourceIndex(0, height, targetHeight);
    const int firstColumn = sourceIndex(0, width, targetWidth);
    for (int x = 0; x < targetWidth; ++x) {
        if (!shows(row[x], sourceIndex(x, width, targetWidth), firstRow)) {
            *failure = "GDI's stretch strays from the rule at column " + std::to_string(x);
            return false;
        }
    }
    for (int y = 0; y < targetHeight; ++y) {
        if (!shows(column[y], firstColumn, sourceIndex(y, height, targetHeight))) {
            *failure = "GDI's stretch strays from the rule at row " + std::to_string(y);
            return false;
        }
    }
    return true;
}

} // namespace GdiStretch
