#ifndef MONITORPOWER_H
#define MONITORPOWER_H

#include "nativewindow.h"

// Whether the monitor is lit. X11 tells it only when asked (the DPMS
// extension sends no event), so it is polled there; Windows tells each
// window that asks for it with a message. Free of toolkit types, like the
// rest of this layer.
namespace MonitorPower {

// Whether the display server can tell the monitor's power level at all,
// which is only worth polling where it can: X11 with a DPMS-capable
// server. A server without the extension, every virtual one among them,
// never powers a monitor down that the program could know of. False on
// Windows, where no polling is needed.
bool canPoll();

// Asks the display server, in one round trip, whether the monitor is on.
// Standby, suspend and off all count as off. True wherever canPoll() is
// false.
bool pollIsOn();

// An opaque token for a window's request to hear of power changes.
using Registration = void *;

// Asks the system to tell `window` whenever the display turns off, on or is
// dimmed (Windows). Returns what unwatch() takes, or null where there is
// nothing to register (X11, or a failure).
Registration watch(NativeWindow::Handle window);
void unwatch(Registration registration);

// If `message` (a native window message: an MSG on Windows) tells of a
// change in the display's power state, stores whether the display still
// shows a picture (on or dimmed) in `*on` and returns true. Otherwise
// returns false and leaves `*on` alone.
bool readMessage(const void *message, bool *on);

} // namespace MonitorPower

#endif // MONITORPOWER_H
