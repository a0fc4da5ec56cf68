/* A stand-in for the window that a settings page or a screen-saver daemon
 * hands to the preview: a plain window of a known size, driven by the
 * end-to-end tests through standard input.
 *
 * Usage: hostwindow WIDTH HEIGHT [cover]
 * Prints the window's id in decimal once it is shown, then reads commands,
 * one a line, and answers each with "done" once the X server has it:
 *   resize WIDTH HEIGHT | map | unmap | destroy
 * map also raises the window above its siblings. Ends at the end of its input.
 *
 * With "cover" the window is one that the window manager leaves alone
 * (override-redirect), at the top left corner of the screen: mapped, it goes
 * over every other window there at once, a full-screen one too, the way a
 * screen locker's window does. */

#include <xcb/xcb.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void fail(const char *message)
{
    fprintf(stderr, "hostwindow: %s\n", message);
    exit(1);
}

/* Waits until the server has handled every request sent so far. */
static void sync_with_server(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
}

static void drain_events(xcb_connection_t *c)
{
    xcb_generic_event_t *event;
    while ((event = xcb_poll_for_event(c)) != NULL)
        free(event);
}

/* Asks for the window to be shown until it is. A window manager that is still
 * starting up may take a map request and never act on it; asked again once a
 * second, it shows the window as soon as it is ready. */
static void wait_until_mapped(xcb_connection_t *c, xcb_window_t window)
{
    struct pollfd server = { xcb_get_file_descriptor(c), POLLIN, 0 };
    for (;;) {
        xcb_map_window(c, window);
        xcb_flush(c);
        do {
            xcb_generic_event_t *event;
            while ((event = xcb_poll_for_event(c)) != NULL) {
                const int mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
                    && ((xcb_map_notify_event_t *)event)->window == window;
                free(event);
                if (mapped)
                    return;
            }
            if (xcb_connection_has_error(c))
                fail("lost the connection to the X server");
        } while (poll(&server, 1, 1000) != 0);
    }
}

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4 || (argc == 4 && strcmp(argv[3], "cover") != 0))
        fail("usage: hostwindow WIDTH HEIGHT [cover]");
    const int cover = argc == 4;
    const int width = atoi(argv[1]);
    const int height = atoi(argv[2]);
    if (width < 1 || height < 1 || width > 10000 || height > 10000)
        fail("WIDTH and HEIGHT must be between 1 and 10000");

    int screen_number = 0;
    xcb_connection_t *c = xcb_connect(NULL, &screen_number);
    if (xcb_connection_has_error(c))
        fail("cannot open the display");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem && i < screen_number; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        fail("no such screen");
    xcb_screen_t *screen = it.data;

    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = { screen->white_pixel, (uint32_t)cover,
                                XCB_EVENT_MASK_STRUCTURE_NOTIFY };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, (uint16_t)width,
                      (uint16_t)height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    static const char title[] = "preview host";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    wait_until_mapped(c, window);

    printf("%u\n", (unsigned)window);
    fflush(stdout);

    /* Events that arrive meanwhile are of no interest; they are read with
     * each answer and dropped. */
    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        int w = 0;
        int h = 0;
        if (sscanf(line, "resize %d %d", &w, &h) == 2 && w > 0 && h > 0) {
            const uint32_t size[] = { (uint32_t)w, (uint32_t)h };
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                 size);
        } else if (strcmp(line, "map\n") == 0) {
            const uint32_t above[] = { XCB_STACK_MODE_ABOVE };
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, above);
            xcb_map_window(c, window);
        } else if (strcmp(line, "unmap\n") == 0) {
            xcb_unmap_window(c, window);
        } else if (strcmp(line, "destroy\n") == 0) {
            xcb_destroy_window(c, window);
        } else {
            fail("unknown command");
        }
        sync_with_server(c);
        drain_events(c);
        if (xcb_connection_has_error(c))
            fail("lost the connection to the X server");
        printf("done\n");
        fflush(stdout);
    }
    xcb_disconnect(c);
    return 0;
}
