#ifndef WAYLANDIDLE_H
#define WAYLANDIDLE_H

#include "idlesource.h"

#include <cstdint>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

// The Wayland compositor's own idle notification: ext_idle_notifier_v1
// where offered (KWin, newer wlroots compositors), else KWin's older
// org_kde_kwin_idle (the only one sway 1.7 has). The compositor tells the
// idle period's start and end, and leaves out the time an idle inhibitor
// (a video playing) keeps the session awake, where it honours inhibitors.
class WaylandIdle : public IdleSource
{
public:
    WaylandIdle() = default;
    ~WaylandIdle() override;
    WaylandIdle(const WaylandIdle &) = delete;
    WaylandIdle &operator=(const WaylandIdle &) = delete;

    Opened open() override;
    bool watch(const unsigned &afterMs, Listener *listener) override;
    const char *name() const override;

    int fd() const override;
    bool dispatch(const bool &readable) override;

private:
    static void onGlobal(void *self, wl_registry *registry, uint32_t name,
                         const char *interface, uint32_t version);
    static void onGlobalRemove(void *self, wl_registry *registry, uint32_t name);
    static void onIdled(void *self, ext_idle_notification_v1 *notification);
    static void onResumed(void *self, ext_idle_notification_v1 *notification);
    static void onKdeIdle(void *self, org_kde_kwin_idle_timeout *timeout);
    static void onKdeResumed(void *self, org_kde_kwin_idle_timeout *timeout);

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    ext_idle_notifier_v1 *m_notifier = nullptr;
    ext_idle_notification_v1 *m_notification = nullptr;
    org_kde_kwin_idle *m_kdeIdle = nullptr;
    org_kde_kwin_idle_timeout *m_kdeTimeout = nullptr;
    Listener *m_listener = nullptr;
};

#endif // WAYLANDIDLE_H
