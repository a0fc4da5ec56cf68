/* Stands in for libGL's glXChooseFBConfig, loaded before it with LD_PRELOAD,
 * to play an OpenGL driver that fails while the program asks for a context:
 * ZZVELMORA_TEST_GLX=hang never returns, =crash kills the calling process.
 * Only a process that asks for an OpenGL context calls it. */

#include <GL/glx.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

GLXFBConfig *glXChooseFBConfig(Display *display, int screen, const int *attributes, int *count)
{
    (void)display;
    (void)screen;
    (void)attributes;
    const char *mode = getenv("ZZVELMORA_TEST_GLX");
    if (mode && strcmp(mode, "crash") == 0)
        raise(SIGKILL);
    for (;;)
        pause();
    *count = 0;
    return NULL;
}
