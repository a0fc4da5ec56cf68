// Tells every top-level window that the monitors changed, with the two
// messages Windows broadcasts when a monitor is switched on or off:
// WM_DISPLAYCHANGE (the primary monitor's depth and resolution) and
// WM_SETTINGCHANGE for the work area. Wine 8 updates its list of monitors
// when the X server's outputs change, but sends neither message, so the
// tests send them after each change.

#include <windows.h>

int main()
{
    // The resolution in device pixels, whatever the desktop's scale.
    SetProcessDPIAware();
    HDC screen = GetDC(nullptr);
    const int depth = screen ? GetDeviceCaps(screen, BITSPIXEL) : 32;
    if (screen)
        ReleaseDC(nullptr, screen);
    const LPARAM size = MAKELPARAM(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_DISPLAYCHANGE, WPARAM(depth), size, SMTO_ABORTIFHUNG,
                        5000, &result);
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0, SMTO_ABORTIFHUNG,
                        5000, &result);
    return 0;
}
