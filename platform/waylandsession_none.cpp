/*
 * Answers as if no compositor were there, and keeps no state.
 */
#include "waylandsession.h"

WaylandSession::Compositor WaylandSession::probe()
{
    return Compositor::None;
}

void WaylandSession::useLayerShell()
{
}

bool WaylandSession::usesLayerShell()
{
    // False even after useLayerShell(), which records nothing here.
    return false;
}

void WaylandSession::makeOverlay(QWindow *, QScreen *)
{
}

bool WaylandSession::showFullScreenOn(unsigned long, const QRect &)
{
    return false;
}
