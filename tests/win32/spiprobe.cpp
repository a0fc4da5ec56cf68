// Prints the system's screen-saver-running flag as another program of the
// same session reads it: 1 while a saver runs, 0 otherwise.

#include <windows.h>

#include <cstdio>

int main()
{
    BOOL running = FALSE;
    if (!SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0))
        return 1;
    std::printf("%d\n", running ? 1 : 0);
    return 0;
}
