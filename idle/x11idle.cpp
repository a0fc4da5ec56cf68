#include "x11idle.h"

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

X11Idle::~X11Idle()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

IdleSource::Opened X11Idle::open()
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return Absent;
    }
    const xcb_query_extension_reply_t *sync = xcb_get_extension_data(m_connection, &xcb_sync_id);
    if (!sync || !sync->present) {
        m_why = "the X server has no SYNC extension";
        return Unable;
    }
    m_syncEventBase = sync->first_event;
    // The extension must be initialised before it is used.
    free(xcb_sync_initialize_reply(m_connection, xcb_sync_initialize(m_connection, 3, 1),
                                   nullptr));
    xcb_sync_list_system_counters_reply_t *counters = xcb_sync_list_system_counters_reply(
        m_connection, xcb_sync_list_system_counters(m_connection), nullptr);
    if (counters) {
        // Each entry is a counter (4 bytes), its resolution (8), the name's
        // length (2) and the name, padded to 4 bytes. Walked by hand: xcb's
        // own iterator (1.15) leaves the padding out and reads garbage from
        // the second entry on.
        const uint8_t *entry = reinterpret_cast<const uint8_t *>(
            xcb_sync_list_system_counters_counters_iterator(counters).data);
        const uint8_t *end = reinterpret_cast<const uint8_t *>(counters + 1)
            + counters->length * 4;
        for (uint32_t i = 0; i < counters->counters_len && entry + 14 <= end; ++i) {
            uint32_t counter;
            uint16_t length;
            memcpy(&counter, entry, 4);
            memcpy(&length, entry + 12, 2);
            if (entry + 14 + length > end)
                break;
            if (length == 8 && memcmp(entry + 14, "IDLETIME", 8) == 0)
                m_idleTime = counter;
            entry += (14 + length + 3) & ~size_t(3);
        }
        free(counters);
    }
    if (!m_idleTime) {
        m_why = "the X server has no IDLETIME counter";
        return Unable;
    }
    return Ready;
}

uint32_t X11Idle::createAlarm(const int &testType, const int64_t &value)
{
    const uint32_t alarm = xcb_generate_id(m_connection);
    xcb_sync_create_alarm_value_list_t values = {};
    values.counter = m_idleTime;
    values.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
    values.value.hi = static_cast<int32_t>(value >> 32);
    values.value.lo = static_cast<uint32_t>(value & 0xffffffffu);
    values.testType = static_cast<uint32_t>(testType);
    // A transition alarm with no delta stays armed after it fires: each
    // idle period fires each alarm once.
    values.events = 1;
    xcb_sync_create_alarm_aux(m_connection, alarm,
                              XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE
                                  | XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA
                                  | XCB_SYNC_CA_EVENTS,
                              &values);
    return alarm;
}

bool X11Idle::watch(const unsigned &afterMs, Listener *listener)
{
    m_listener = listener;
    // Idle: the counter rises through the delay. Back: it falls below the
    // delay, which only input does (it falls to 0), so the second alarm
    // fires once per idle period rather than on every key.
    m_idleAlarm = createAlarm(XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION, afterMs);
    m_activeAlarm = createAlarm(XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION, int64_t(afterMs) - 1);
    // A transition that happened before the alarms existed fires neither:
    // a session idle for longer already is idle now.
    xcb_sync_query_counter_reply_t *counter = xcb_sync_query_counter_reply(
        m_connection, xcb_sync_query_counter(m_connection, m_idleTime), nullptr);
    const bool idleAlready = counter
        && (int64_t(counter->counter_value.hi) << 32 | counter->counter_value.lo) >= afterMs;
    free(counter);
    if (idleAlready) {
        m_idle = true;
        m_listener->idleBegan();
    }
    return xcb_flush(m_connection) > 0;
}

int X11Idle::fd() const
{
    return xcb_get_file_descriptor(m_connection);
}

bool X11Idle::dispatch(const bool &)
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == m_syncEventBase + XCB_SYNC_ALARM_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_sync_alarm_notify_event_t *>(event);
            if (notify->alarm == m_idleAlarm && !m_idle) {
                m_idle = true;
                m_listener->idleBegan();
            } else if (notify->alarm == m_activeAlarm && m_idle) {
                m_idle = false;
                m_listener->idleEnded();
            }
        }
        free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        m_why = "the X server has gone";
        return false;
    }
    return true;
}
