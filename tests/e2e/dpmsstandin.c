/* Stands in for the DPMS calls of libXext, loaded before it with
 * LD_PRELOAD: no virtual X server has the extension, so a test of the
 * monitor's power state tells the program through this library instead.
 * The server "has" the extension and is capable; the power level is read
 * afresh on every call from the file named by ZZVELMORA_TEST_DPMS, whose
 * first word is on, standby, suspend or off (anything else, or no file,
 * reads as on). */

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

Bool DPMSQueryExtension(Display *display, int *event_base, int *error_base)
{
    (void)display;
    *event_base = 0;
    *error_base = 0;
    return True;
}

Bool DPMSCapable(Display *display)
{
    (void)display;
    return True;
}

Status DPMSInfo(Display *display, CARD16 *power_level, BOOL *state)
{
    (void)display;
    /* Read with plain system calls: the program is asked to poll once a
     * second while it shows nothing, and this library should add no more to
     * that than a round trip to the server would. */
    char word[16] = "";
    const char *path = getenv("ZZVELMORA_TEST_DPMS");
    const int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0) {
        const ssize_t length = read(fd, word, sizeof(word) - 1);
        word[length > 0 ? length : 0] = '\0';
        close(fd);
        word[strcspn(word, " \t\n")] = '\0';
    }
    *state = True;
    if (strcmp(word, "standby") == 0)
        *power_level = DPMSModeStandby;
    else if (strcmp(word, "suspend") == 0)
        *power_level = DPMSModeSuspend;
    else if (strcmp(word, "off") == 0)
        *power_level = DPMSModeOff;
    else
        *power_level = DPMSModeOn;
    return 1;
}
