#ifndef X11IDLE_H
#define X11IDLE_H

#include "idlesource.h"

#include <cstdint>

struct xcb_connection_t;

// The X server's own idle time: the SYNC extension's IDLETIME counter, with
// two alarms the server raises itself, one as the idle time reaches the
// delay and one as input sets it back. The server wakes the watcher; the
// watcher never asks.
class X11Idle : public IdleSource
{
public:
    X11Idle() = default;
    ~X11Idle() override;
    X11Idle(const X11Idle &) = delete;
    X11Idle &operator=(const X11Idle &) = delete;

    Opened open() override;
    bool watch(const unsigned &afterMs, Listener *listener) override;
    const char *name() const override { return "the X server's idle time"; }

    int fd() const override;
    bool dispatch(const bool &readable) override;

private:
    uint32_t createAlarm(const int &testType, const int64_t &value);

    xcb_connection_t *m_connection = nullptr;
    uint8_t m_syncEventBase = 0;
    uint32_t m_idleTime = 0;
    uint32_t m_idleAlarm = 0;
    uint32_t m_activeAlarm = 0;
    bool m_idle = false;
    Listener *m_listener = nullptr;
};

#endif // X11IDLE_H
