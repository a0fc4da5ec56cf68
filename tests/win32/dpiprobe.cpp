// Prints the system's dots per inch as a program that declares itself aware
// of them sees it (96 at 100 %, 144 at 150 %), so that a test can check that
// a setting of the prefix took effect.

#include <windows.h>

#include <cstdio>

int main()
{
    SetProcessDPIAware();
    HDC screen = GetDC(nullptr);
    if (!screen)
        return 1;
    std::printf("%d\n", GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
    return 0;
}
