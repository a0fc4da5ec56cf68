// firstframe RESULT-FILE COMMAND [ARGUMENT...]
//
// Runs COMMAND in its own place (it keeps this process's id, so the caller
// can measure and end it as if it had started it itself) and times how long
// it takes to show its first frame: the moment the middle of the screen first
// shows a colour other than black and white. An empty virtual screen shows
// its black and white weave there, and the saver's window is black until its
// first frame is drawn. A watcher forked before the command starts writes the
// milliseconds from the start to that moment into RESULT-FILE, or "none" when
// nothing shows within 30 s. Only for virtual X displays.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

bool showsColour(Display *display)
{
    const int side = 16;
    const Window root = DefaultRootWindow(display);
    const int x = DisplayWidth(display, DefaultScreen(display)) / 2 - side / 2;
    const int y = DisplayHeight(display, DefaultScreen(display)) / 2 - side / 2;
    XImage *image = XGetImage(display, root, x, y, side, side, AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool colour = false;
    for (int row = 0; row < side && !colour; ++row) {
        for (int column = 0; column < side && !colour; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row) & 0xffffff;
            colour = pixel != 0 && pixel != 0xffffff;
        }
    }
    XDestroyImage(image);
    return colour;
}

// The watcher: polls the middle of the screen every 2 ms.
int watch(const char *resultFile, double start)
{
    Display *display = XOpenDisplay(nullptr);
    std::FILE *result = std::fopen(resultFile, "w");
    if (!result)
        return 1;
    const double deadline = start + 30;
    bool shown = false;
    while (display && !shown && seconds() < deadline) {
        shown = showsColour(display);
        if (!shown)
            usleep(2000);
    }
    if (shown)
        std::fprintf(result, "%.1f\n", 1000 * (seconds() - start));
    else
        std::fprintf(result, "none\n");
    std::fclose(result);
    if (display)
        XCloseDisplay(display);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: firstframe RESULT-FILE COMMAND [ARGUMENT...]\n");
        return 2;
    }
    {
        // The command must not find the screen showing colour already.
        Display *display = XOpenDisplay(nullptr);
        if (!display) {
            std::fprintf(stderr, "firstframe: no display\n");
            return 2;
        }
        const bool busy = showsColour(display);
        XCloseDisplay(display);
        if (busy) {
            std::fprintf(stderr, "firstframe: the middle of the screen already shows colour\n");
            return 2;
        }
    }
    const double start = seconds();
    // Forked twice, so that the watcher is no child of the command's.
    const pid_t middle = fork();
    if (middle < 0) {
        std::perror("firstframe: fork");
        return 2;
    }
    if (middle == 0) {
        const pid_t watcher = fork();
        if (watcher == 0)
            _exit(watch(argv[1], start));
        _exit(watcher < 0 ? 1 : 0);
    }
    int status = 0;
    if (waitpid(middle, &status, 0) != middle || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "firstframe: cannot start the watcher\n");
        return 2;
    }
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "firstframe: cannot run %s: %s\n", argv[2], std::strerror(errno));
    return 127;
}
