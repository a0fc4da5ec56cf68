// Checks the GDI stretch of the raster path against the nearest rule, pixel
// by pixel: in an off-screen bitmap at every size of the table, and in a real
// window. Needs no toolkit: it is cross-built and run on its own.

#include "platform/gdistretch.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

int g_passed = 0;
int g_failed = 0;

void check(bool ok, const std::string &what)
{
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
    ++(ok ? g_passed : g_failed);
}

int sourceIndex(int i, int n, int m)
{
    return static_cast<int>((2 * static_cast<long long>(i) + 1) * n / (2 * static_cast<long long>(m)));
}

// An image whose every pixel differs from each of its neighbours.
std::vector<std::uint32_t> pattern(int width, int height)
{
    std::vector<std::uint32_t> image(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image[static_cast<size_t>(y) * width + x] =
                (std::uint32_t(x % 256) << 16) | (std::uint32_t(y % 256) << 8) | ((x + y) % 2 ? 0xFF : 0);
        }
    }
    return image;
}

// The first pixel of a picture of W x H that the rule does not give, as
// text; empty where there is none.
std::string firstDifference(const std::vector<std::uint32_t> &image, int width, int height,
                            const std::uint32_t *picture, int W, int H)
{
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const std::uint32_t wanted = image[static_cast<size_t>(sourceIndex(y, height, H)) * width
                                               + sourceIndex(x, width, W)] & 0xFFFFFF;
            const std::uint32_t shown = picture[static_cast<size_t>(y) * W + x] & 0xFFFFFF;
            if (shown != wanted) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d) shows %06x, not %06x", x, y,
                              unsigned(shown), unsigned(wanted));
                return text;
            }
        }
    }
    return std::string();
}

struct Size
{
    const char *name;
    int width, height, targetWidth, targetHeight;
};

// The view's image sizes at 96 dpi over those windows.
const Size kSizes[] = {
    {"1920x1080, 8 times", 240, 135, 1920, 1080},
    {"1366x768, 6.02 times", 227, 128, 1366, 768},
    {"1280x1024, 7.03 and 7.01 times", 182, 146, 1280, 1024},
    {"3840x2160, 16 times", 240, 135, 3840, 2160},
    {"preview 151x97, 1 time", 151, 97, 151, 97},
    {"preview 289x193, 2.01 times", 144, 96, 289, 193},
    {"626x350, 3.01 times", 208, 116, 626, 350},
};

// The check's answer is the whole picture's: exact where every pixel is the
// rule's, not exact where any is not.
void testCheckAgainstWholePicture()
{
    for (const Size &s : kSizes) {
        std::string failure;
        const bool exact = GdiStretch::check(s.width, s.height, s.targetWidth, s.targetHeight, 0,
                                             &failure);
        const std::vector<std::uint32_t> image = pattern(s.width, s.height);
        std::vector<std::uint32_t> picture(static_cast<size_t>(s.targetWidth) * s.targetHeight);
        const bool read = GdiStretch::read(image.data(), s.width, s.height, s.targetWidth,
                                           s.targetHeight, 0, s.targetWidth, s.targetHeight,
                                           picture.data());
        check(read, std::string(s.name) + ": the stretched picture reads back");
        if (!read)
            continue;
        const std::string difference = firstDifference(image, s.width, s.height, picture.data(),
                                                       s.targetWidth, s.targetHeight);
        std::printf("  %s: GDI's stretch %s%s%s\n", s.name, exact ? "exact" : "not exact",
                    exact ? "" : ": ", failure.c_str());
        if (exact != difference.empty())
            std::printf("  whole picture: %s\n", difference.empty() ? "exact" : difference.c_str());
        check(exact == difference.empty(), std::string(s.name) + ": the check agrees with the whole picture");
    }
}

void testStrayingStretchFails()
{
    // A stretch 1/16 wider than the window strays: the check says so.
    std::string failure;
    check(!GdiStretch::check(144, 96, 289, 193, 4096, &failure) && !failure.empty(),
          "a stretch that strays is not exact");
    std::printf("  %s\n", failure.c_str());
}

const wchar_t kWindowClass[] = L"zzVelmoraStretchWindow";

void processEvents()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// What a window's client area shows, read back through its device context.
std::vector<std::uint32_t> windowPixels(HWND window, int width, int height)
{
    std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * height);
    HDC dc = GetDC(window);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    if (GetDIBits(memory, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS) != height)
        pixels.clear();
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, dc);
    return pixels;
}

void testWindow()
{
    // The frame stretched into a shown window, as the view draws it.
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);
    // Within the test's 1024x768 display.
    const Size sizes[] = {
        {"preview 288x192, 2 times", 144, 96, 288, 192},
        {"1012x700, 5.01 and 5 times", 202, 140, 1012, 700},
        {"preview 289x193, 2.01 times", 144, 96, 289, 193},
    };
    int windows = 0;
    for (const Size &s : sizes) {
        std::string failure;
        if (!GdiStretch::check(s.width, s.height, s.targetWidth, s.targetHeight, 0, &failure)) {
            std::printf("SKIP: %s in a window (GDI's stretch not exact there: %s)\n", s.name,
                        failure.c_str());
            continue;
        }
        ++windows;
        HWND window = CreateWindowExW(WS_EX_TOPMOST, kWindowClass, L"stretch", WS_POPUP | WS_VISIBLE,
                                      0, 0, s.targetWidth, s.targetHeight, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        processEvents();
        const std::vector<std::uint32_t> image = pattern(s.width, s.height);
        const bool drawn = GdiStretch::draw(reinterpret_cast<std::uintptr_t>(window), image.data(),
                                            s.width, s.height, s.targetWidth, s.targetHeight, 0);
        GdiFlush();
        check(drawn, std::string(s.name) + ": drawn into a window");
        const std::vector<std::uint32_t> shown = windowPixels(window, s.targetWidth, s.targetHeight);
        const std::string difference = shown.empty() ? std::string("nothing read back")
            : firstDifference(image, s.width, s.height, shown.data(), s.targetWidth, s.targetHeight);
        if (!difference.empty())
            std::printf("  %s\n", difference.c_str());
        check(difference.empty(), std::string(s.name) + ": the window shows the rule's picture");
        DestroyWindow(window);
        processEvents();
    }
    check(windows > 0, "some size stretched exactly into a window");
    check(!GdiStretch::draw(0, nullptr, 1, 1, 1, 1, 0), "no window, nothing drawn");
}

} // namespace

int main()
{
    testCheckAgainstWholePicture();
    testStrayingStretchFails();
    testWindow();
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
