/* Input for the tests under KWin, which has no input devices of its own when
 * it runs on its virtual backend: events sent through its fake-input
 * protocol, as a remote-control program would send them.
 *
 * Usage: fakeinput
 * Prints "ready" once KWin has taken the device, then reads commands, one a
 * line, and answers each with "done" once KWin has handled it:
 *   key CODE         a key pressed and released (a Linux input key code)
 *   press CODE | release CODE
 *   button CODE      a pointer button pressed and released (BTN_LEFT: 272)
 *   move DX DY       the pointer moved by DX, DY
 *   wheel DELTA      the vertical wheel turned
 * Ends at the end of its input.
 *
 * One process for a whole test: KWin adds a keyboard to the seat when the
 * device comes, and a client that binds that keyboard only after a key went
 * by would never see that key. */

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static struct org_kde_kwin_fake_input *fake_input;

static void fail(const char *message)
{
    fprintf(stderr, "fakeinput: %s\n", message);
    exit(1);
}

static void global(void *data, struct wl_registry *registry, uint32_t name,
                   const char *interface, uint32_t version)
{
    (void)data;
    /* Key events came with version 4. */
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = { global, global_remove };

enum { RELEASED = 0, PRESSED = 1 };

/* Carries out one command line; returns 0 if it was not understood. */
static int command(const char *line)
{
    unsigned code;
    double dx, dy;
    if (sscanf(line, "key %u", &code) == 1) {
        org_kde_kwin_fake_input_keyboard_key(fake_input, code, PRESSED);
        org_kde_kwin_fake_input_keyboard_key(fake_input, code, RELEASED);
    } else if (sscanf(line, "press %u", &code) == 1) {
        org_kde_kwin_fake_input_keyboard_key(fake_input, code, PRESSED);
    } else if (sscanf(line, "release %u", &code) == 1) {
        org_kde_kwin_fake_input_keyboard_key(fake_input, code, RELEASED);
    } else if (sscanf(line, "button %u", &code) == 1) {
        org_kde_kwin_fake_input_button(fake_input, code, PRESSED);
        org_kde_kwin_fake_input_button(fake_input, code, RELEASED);
    } else if (sscanf(line, "move %lf %lf", &dx, &dy) == 2) {
        org_kde_kwin_fake_input_pointer_motion(fake_input, wl_fixed_from_double(dx),
                                               wl_fixed_from_double(dy));
    } else if (sscanf(line, "wheel %lf", &dy) == 1) {
        org_kde_kwin_fake_input_axis(fake_input, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                     wl_fixed_from_double(dy));
    } else {
        return 0;
    }
    return 1;
}

int main(void)
{
    struct wl_display *display = wl_display_connect(NULL);
    if (!display)
        fail("cannot connect to the compositor");
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake_input)
        fail("the compositor offers no org_kde_kwin_fake_input of version 4");
    org_kde_kwin_fake_input_authenticate(fake_input, "zzVelmora tests", "input for the tests");
    if (wl_display_roundtrip(display) < 0)
        fail("the compositor refused the device");
    printf("ready\n");
    fflush(stdout);

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        if (!command(line)) {
            fprintf(stderr, "fakeinput: not understood: %s", line);
            printf("error\n");
        } else if (wl_display_roundtrip(display) < 0) {
            fail("the connection to the compositor broke");
        } else {
            printf("done\n");
        }
        fflush(stdout);
    }
    org_kde_kwin_fake_input_destroy(fake_input);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
