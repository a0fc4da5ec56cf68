#ifndef MUTTERIDLE_H
#define MUTTERIDLE_H

#include "idlesource.h"

#include <cstdint>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

// GNOME's idle time, on Wayland and X11 alike: Mutter's idle monitor on the
// session bus fires a watch after the idle delay and another on the user's
// next input. Before the saver starts, GNOME's session manager is asked
// whether anything inhibits idleness; where it runs, the removal of an
// inhibitor is watched too.
class MutterIdle : public IdleSource
{
public:
    MutterIdle() = default;
    ~MutterIdle() override;
    MutterIdle(const MutterIdle &) = delete;
    MutterIdle &operator=(const MutterIdle &) = delete;

    Opened open() override;
    bool watch(const unsigned &afterMs, Listener *listener) override;
    const char *name() const override { return "GNOME's idle monitor"; }

    int fd() const override;
    short events() const override;
    int timeoutMs() const override;
    bool dispatch(const bool &readable) override;
    bool isInhibited() override;

    // GNOME's own blank delay (org.gnome.desktop.session idle-delay) in
    // seconds, 0 for never; -1 where it cannot be read.
    static long blankDelaySeconds();

private:
    // The bus library's callbacks (their error type cannot be declared
    // ahead), handing each signal to the member below.
    friend struct MutterIdleSignals;
    void watchFired(const uint32_t &id);
    void inhibitorRemoved();
    void ownerChanged(const char *name, const char *newOwner);
    bool addIdleWatch();
    bool addUserActiveWatch();

    sd_bus *m_bus = nullptr;
    sd_bus_slot *m_watchFired = nullptr;
    sd_bus_slot *m_inhibitorRemoved = nullptr;
    sd_bus_slot *m_ownerChanged = nullptr;
    Listener *m_listener = nullptr;
    unsigned m_afterMs = 0;
    uint32_t m_idleWatch = 0;
    uint32_t m_activeWatch = 0;
};

#endif // MUTTERIDLE_H
