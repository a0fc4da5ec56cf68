/* Both sides of a Wayland session's idleness, for the tests in real
 * compositors.
 *
 * Usage: idleclient inhibit
 *   What a video player does: a window shown on the first output that holds
 *   an idle inhibitor (zwp_idle_inhibit_manager_v1). Prints "inhibiting" once
 *   the compositor has shown the window with the inhibitor in place, and
 *   keeps both until the end of its input.
 * Usage: idleclient watch ext|kde MILLISECONDS
 *   What an idle daemon does: asks for idle notifications after MILLISECONDS
 *   without input, through ext_idle_notifier_v1 (ext) or org_kde_kwin_idle
 *   (kde), and prints "idle" and "resumed" as they come, until the end of
 *   its input. Prints "watching" once the compositor has the request. */

#define _GNU_SOURCE

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

/* Filled in by global() during the first roundtrip in main. A pointer stays NULL when the
   compositor does not advertise that interface, so inhibit() and watch() each check the ones they
   need before using them. */
static struct wl_compositor *compositor;
static struct wl_shm *shm;
static struct wl_seat *seat;
static struct xdg_wm_base *wm_base;
static struct zwp_idle_inhibit_manager_v1 *inhibit_manager;
static struct ext_idle_notifier_v1 *ext_notifier;
static struct org_kde_kwin_idle *kde_idle;

static void fail(const char *message)
{
    fprintf(stderr, "idleclient: %s\n", message);
    exit(1);
}

/* Flushed at once, because stdout into a pipe is fully buffered and a test waiting for the word
   would otherwise not see it until exit. */
static void say(const char *word)
{
    printf("%s\n", word);
    fflush(stdout);
}

static void global(void *data, struct wl_registry *registry, uint32_t name,
                   const char *interface, uint32_t version)
{
    (void)data;
    (void)version;
    /* Everything is bound at version 1, which any advertised global supports, so the version needs
       no check. Only the first seat is kept; a further one matches no branch and is ignored. */
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 1);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    else if (strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0)
        inhibit_manager = wl_registry_bind(registry, name,
                                           &zwp_idle_inhibit_manager_v1_interface, 1);
    else if (strcmp(interface, ext_idle_notifier_v1_interface.name) == 0)
        ext_notifier = wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1);
    else if (strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
        kde_idle = wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = { global, global_remove };

/* --- inhibit ---------------------------------------------------------- */

enum { WIDTH = 320, HEIGHT = 240 };

static struct wl_surface *surface;
static struct wl_buffer *buffer;
/* Set at the first configure, so that the buffer is attached only once. */
static int configured;
/* Set by frame_done(); ends the waiting loop in inhibit(). */
static int shown;

static void ping(void *data, struct xdg_wm_base *base, uint32_t serial)
{
    (void)data;
    /* The pong must carry the ping's serial. Pings also come after inhibit() has returned and are
       then answered from the loop in main; a client that stays silent may be treated as hung. */
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = { ping };

/* xdg-shell forbids attaching a buffer before the first configure has been acknowledged, so the
   content is attached here and not in inhibit(). Later configures are only acknowledged and
   committed: the surface keeps its buffer. */
static void surface_configure(void *data, struct xdg_surface *xdg_surface, uint32_t serial)
{
    (void)data;
    xdg_surface_ack_configure(xdg_surface, serial);
    if (!configured) {
        configured = 1;
        wl_surface_attach(surface, buffer, 0, 0);
        wl_surface_damage(surface, 0, 0, WIDTH, HEIGHT);
    }
    wl_surface_commit(surface);
}

static const struct xdg_surface_listener xdg_surface_listener = { surface_configure };

/* The suggested size is ignored, so the window stays at WIDTH by HEIGHT. The listener still needs
   a function here, since libwayland aborts on an event whose handler is NULL. */
static void toplevel_configure(void *data, struct xdg_toplevel *toplevel, int32_t width,
                               int32_t height, struct wl_array *states)
{
    (void)data;
    (void)toplevel;
    (void)width;
    (void)height;
    (void)states;
}

/* A request to close is ignored: the window has to last until standard input ends. */
static void toplevel_close(void *data, struct xdg_toplevel *toplevel)
{
    (void)data;
    (void)toplevel;
}

static const struct xdg_toplevel_listener toplevel_listener = {
    .configure = toplevel_configure,
    .close = toplevel_close,
};

/* The compositor asks for the next frame only of a surface it shows. */
static void frame_done(void *data, struct wl_callback *callback, uint32_t time)
{
    (void)data;
    (void)time;
    /* A frame callback fires once. No further one is requested, so this runs a single time. */
    wl_callback_destroy(callback);
    shown = 1;
}

static const struct wl_callback_listener frame_listener = { frame_done };

/* A buffer of one solid colour in shared memory. */
static struct wl_buffer *solid_buffer(uint32_t argb)
{
    /* Four bytes a pixel: 320 * 4 = 1280 bytes a row, and 1280 * 240 = 307200 bytes in all. */
    const int stride = WIDTH * 4, size = stride * HEIGHT;
    int fd = memfd_create("idleclient", MFD_CLOEXEC);
    /* A new memfd is empty; without the ftruncate, writing through the mapping would raise SIGBUS. */
    if (fd < 0 || ftruncate(fd, size) < 0)
        fail("no shared memory");
    /* MAP_SHARED, so that the pixels land in the file the compositor maps too; a private mapping
       would keep them in this process. */
    uint32_t *pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        fail("cannot map shared memory");
    for (int i = 0; i < WIDTH * HEIGHT; ++i)
        pixels[i] = argb;
    /* Drops only this process's view; the pixels stay in the file. */
    munmap(pixels, size);
    struct wl_shm_pool *pool = wl_shm_create_pool(shm, fd, size);
    struct wl_buffer *result = wl_shm_pool_create_buffer(pool, 0, WIDTH, HEIGHT, stride,
                                                         WL_SHM_FORMAT_XRGB8888);
    /* The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
       request was queued, so both can go before anything has been flushed. */
    wl_shm_pool_destroy(pool);
    close(fd);
    return result;
}

/* Returns only after the first frame callback. The window and its inhibitor are deliberately not
   destroyed here: they live until main disconnects. */
static void inhibit(struct wl_display *display)
{
    if (!compositor || !shm || !wm_base)
        fail("the compositor offers no wl_compositor, wl_shm or xdg_wm_base");
    if (!inhibit_manager)
        fail("the compositor offers no zwp_idle_inhibit_manager_v1");
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);
    surface = wl_compositor_create_surface(compositor);
    buffer = solid_buffer(0xff808080);
    struct xdg_surface *xdg_surface = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xdg_surface, &xdg_surface_listener, NULL);
    struct xdg_toplevel *toplevel = xdg_surface_get_toplevel(xdg_surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_title(toplevel, "idle inhibitor");
    /* Created before the first commit, so the inhibitor is already in place when the window
       appears. */
    zwp_idle_inhibit_manager_v1_create_inhibitor(inhibit_manager, surface);
    /* A frame request takes effect with the next commit, so it has to come before the one below. */
    wl_callback_add_listener(wl_surface_frame(surface), &frame_listener, NULL);
    /* This commit carries no buffer. It completes the initial setup and makes the compositor send
       the first configure, which surface_configure() answers with the content. */
    wl_surface_commit(surface);
    /* Each dispatch sends the queued requests, blocks for events and runs their handlers, which is
       how the configure and then the frame callback get handled. */
    while (!shown)
        if (wl_display_dispatch(display) < 0)
            fail("the connection to the compositor broke");
    say("inhibiting");
}

/* --- watch -------------------------------------------------------------- */

static void ext_idled(void *data, struct ext_idle_notification_v1 *notification)
{
    (void)data;
    (void)notification;
    say("idle");
}

static void ext_resumed(void *data, struct ext_idle_notification_v1 *notification)
{
    (void)data;
    (void)notification;
    say("resumed");
}

static const struct ext_idle_notification_v1_listener ext_listener = { ext_idled, ext_resumed };

static void kde_idled(void *data, struct org_kde_kwin_idle_timeout *timeout)
{
    (void)data;
    (void)timeout;
    say("idle");
}

static void kde_resumed(void *data, struct org_kde_kwin_idle_timeout *timeout)
{
    (void)data;
    (void)timeout;
    say("resumed");
}

static const struct org_kde_kwin_idle_timeout_listener kde_listener = { kde_idled,
                                                                        kde_resumed };

/* Both protocols end in the same "idle" and "resumed" lines, so a test reads them alike. Only the
   interface that was asked for has to exist. */
static void watch(struct wl_display *display, const char *protocol, unsigned milliseconds)
{
    if (!seat)
        fail("the compositor offers no seat");
    if (strcmp(protocol, "ext") == 0) {
        if (!ext_notifier)
            fail("the compositor offers no ext_idle_notifier_v1");
        /* The listener is attached before any further event is dispatched, so no notification can
           be missed. Note the argument order: the timeout comes before the seat here, after it in
           the KDE call. */
        ext_idle_notification_v1_add_listener(
            ext_idle_notifier_v1_get_idle_notification(ext_notifier, milliseconds, seat),
            &ext_listener, NULL);
    } else if (strcmp(protocol, "kde") == 0) {
        if (!kde_idle)
            fail("the compositor offers no org_kde_kwin_idle");
        org_kde_kwin_idle_timeout_add_listener(
            org_kde_kwin_idle_get_idle_timeout(kde_idle, seat, milliseconds), &kde_listener,
            NULL);
    } else {
        fail("the protocol is ext or kde");
    }
    /* Once the roundtrip returns, the compositor has processed the request, so "watching" is not
       printed too early. */
    if (wl_display_roundtrip(display) < 0)
        fail("the connection to the compositor broke");
    say("watching");
}

int main(int argc, char **argv)
{
    /* The argument count is part of the test, so argv[2] and argv[3] are read only when they
       exist. Wrong usage exits with 2, every fail() with 1. */
    const int inhibiting = argc == 2 && strcmp(argv[1], "inhibit") == 0;
    const int watching = argc == 4 && strcmp(argv[1], "watch") == 0;
    if (!inhibiting && !watching) {
        fprintf(stderr, "usage: idleclient inhibit | idleclient watch ext|kde MILLISECONDS\n");
        return 2;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (!display)
        fail("cannot connect to the compositor");
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    /* Delivers the globals announced at startup, so the pointers are settled before either mode
       checks them. */
    wl_display_roundtrip(display);
    if (inhibiting)
        inhibit(display);
    else
        watch(display, argv[2], (unsigned)strtoul(argv[3], NULL, 10));

    /* Events until the end of standard input. */
    struct pollfd fds[2] = { { wl_display_get_fd(display), POLLIN, 0 }, { 0, POLLIN, 0 } };
    for (;;) {
        /* prepare_read refuses while events are still queued. Dispatching them first keeps poll
           from sleeping on events that have already been read from the socket. */
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        /* Sends what the handlers queued, such as pongs and acknowledgements, before a sleep that
           has no time limit. */
        wl_display_flush(display);
        if (poll(fds, 2, -1) < 0) {
            /* Every successful prepare_read must be paired with a read or a cancel. */
            wl_display_cancel_read(display);
            fail("poll failed");
        }
        /* Reading only moves events into the queue; their handlers run in the dispatch_pending
           below. */
        if (fds[0].revents & POLLIN) {
            if (wl_display_read_events(display) < 0)
                fail("the connection to the compositor broke");
        } else {
            wl_display_cancel_read(display);
        }
        /* Dispatching comes first in the condition, so events that arrived together with a hangup
           are still printed before the failure. */
        if (wl_display_dispatch_pending(display) < 0 || (fds[0].revents & (POLLERR | POLLHUP)))
            fail("the connection to the compositor broke");
        /* Tests for any event, not just POLLIN: closing the write end of a pipe may report POLLHUP
           alone. The read then returns 0 and ends the loop. Bytes that do arrive are thrown away,
           since only the end of input matters. */
        if (fds[1].revents) {
            char scrap[256];
            if (read(0, scrap, sizeof scrap) <= 0)
                break;
        }
    }
    /* Closing the connection makes the compositor drop the window, the inhibitor or the idle
       request. */
    wl_display_disconnect(display);
    return 0;
}
