/*
 * Gets idle notifications from the Wayland compositor through one of two protocols and passes them
 * to a Listener. open() connects and collects the seat and the idle globals, and watch() then asks
 * for a notification after a given delay. From there the caller polls fd() and calls dispatch(),
 * and the Listener is called from inside dispatch(). open() must have returned Ready before
 * watch() is used, and the Listener must outlive the watching.
 */
#include "waylandidle.h"

#include "ext-idle-notify-v1-client.h"
#include "kde-idle-client.h"

#include <wayland-client.h>

#include <cstring>

// Goes from the newest objects back to the display, because each proxy belongs to the connection
// and must be destroyed before it is closed. The tests cover an open() that stopped halfway and
// the protocol that was not chosen.
WaylandIdle::~WaylandIdle()
{
    if (m_notification)
        ext_idle_notification_v1_destroy(m_notification);
    if (m_notifier)
        ext_idle_notifier_v1_destroy(m_notifier);
    if (m_kdeTimeout)
        org_kde_kwin_idle_timeout_release(m_kdeTimeout);
    if (m_kdeIdle)
        org_kde_kwin_idle_destroy(m_kdeIdle);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

IdleSource::Opened WaylandIdle::open()
{
    // A null name makes libwayland take WAYLAND_DISPLAY, or wayland-0 where that is unset.
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return Absent;
    // Static because libwayland keeps the pointer and does not copy the table. The same holds for
    // the listeners in watch().
    static const wl_registry_listener listener = { onGlobal, onGlobalRemove };
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    // The compositor announces its globals before it answers the roundtrip, so onGlobal() has run
    // for each of them when this returns. Only then do null members mean that something is not
    // offered.
    if (wl_display_roundtrip(m_display) < 0) {
        m_why = "the Wayland compositor does not answer";
        return Unable;
    }
    if (!m_notifier && !m_kdeIdle) {
        // GNOME's Mutter is such a compositor; it answers on the bus.
        m_why = "the Wayland compositor offers no idle protocol (ext_idle_notifier_v1 or "
                "org_kde_kwin_idle)";
        return Unable;
    }
    if (!m_seat) {
        m_why = "the Wayland compositor has no seat";
        return Unable;
    }
    return Ready;
}

// The choice matches the one in watch() and is settled only after open() has seen the globals.
const char *WaylandIdle::name() const
{
    return m_notifier ? "the compositor's ext_idle_notifier_v1"
                      : "the compositor's org_kde_kwin_idle";
}

void WaylandIdle::onGlobal(void *self, wl_registry *registry, uint32_t name,
                           const char *interface, uint32_t)
{
    WaylandIdle *idle = static_cast<WaylandIdle *>(self);
    // Version 1 of each is all the watcher needs. The first seat is the
    // session's: compositors with several are rare, and idle there is the
    // whole session's anyway.
    if (strcmp(interface, wl_seat_interface.name) == 0 && !idle->m_seat) {
        idle->m_seat = static_cast<wl_seat *>(
            wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
        idle->m_notifier = static_cast<ext_idle_notifier_v1 *>(
            wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    } else if (strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
        idle->m_kdeIdle = static_cast<org_kde_kwin_idle *>(
            wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    }
}

// Does nothing but has to exist, because libwayland aborts the process when an event meets a null
// listener entry.
void WaylandIdle::onGlobalRemove(void *, wl_registry *, uint32_t)
{
}

bool WaylandIdle::watch(const unsigned &afterMs, Listener *listener)
{
    // Set before the request goes out, since the handlers use it unchecked.
    m_listener = listener;
    // Where the compositor offers both protocols, only the ext one is used, so an idle period is
    // not reported twice. The else branch relies on open() having found m_kdeIdle.
    if (m_notifier) {
        static const ext_idle_notification_v1_listener notificationListener = { onIdled,
                                                                               onResumed };
        m_notification = ext_idle_notifier_v1_get_idle_notification(m_notifier, afterMs, m_seat);
        ext_idle_notification_v1_add_listener(m_notification, &notificationListener, this);
    } else {
        static const org_kde_kwin_idle_timeout_listener timeoutListener = { onKdeIdle,
                                                                           onKdeResumed };
        m_kdeTimeout = org_kde_kwin_idle_get_idle_timeout(m_kdeIdle, m_seat, afterMs);
        org_kde_kwin_idle_timeout_add_listener(m_kdeTimeout, &timeoutListener, this);
    }
    // The request sits in the client's buffer until it is flushed. Without this the caller would
    // poll for events the compositor was never asked to send.
    return wl_display_flush(m_display) >= 0;
}

void WaylandIdle::onIdled(void *self, ext_idle_notification_v1 *)
{
    static_cast<WaylandIdle *>(self)->m_listener->idleBegan();
}

void WaylandIdle::onResumed(void *self, ext_idle_notification_v1 *)
{
    static_cast<WaylandIdle *>(self)->m_listener->idleEnded();
}

void WaylandIdle::onKdeIdle(void *self, org_kde_kwin_idle_timeout *)
{
    static_cast<WaylandIdle *>(self)->m_listener->idleBegan();
}

void WaylandIdle::onKdeResumed(void *self, org_kde_kwin_idle_timeout *)
{
    static_cast<WaylandIdle *>(self)->m_listener->idleEnded();
}

int WaylandIdle::fd() const
{
    return wl_display_get_fd(m_display);
}

bool WaylandIdle::dispatch(const bool &readable)
{
    // Reads only what is there and never waits: the watcher's poll does the
    // waiting, for the signals too. Every event read is handled before the
    // next poll, so the queue is empty when prepare_read is asked.
    bool ok = true;
    // A successful prepare_read must be followed by a read or a cancel, and read_events() is that
    // read. It only queues the events.
    if (readable && wl_display_prepare_read(m_display) == 0)
        ok = wl_display_read_events(m_display) >= 0;
    // Here the handlers run, and the flush sends what they may have requested. After the first
    // failure the remaining steps are skipped.
    ok = ok && wl_display_dispatch_pending(m_display) >= 0 && wl_display_flush(m_display) >= 0;
    if (!ok)
        m_why = "the Wayland compositor has gone";
    return ok;
}
