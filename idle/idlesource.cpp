/*
 * Supplies the default wait condition, readable input, which MutterIdle overrides.
 */
#include "idlesource.h"

#include <poll.h>

IdleSource::~IdleSource() = default;

short IdleSource::events() const
{
    return POLLIN;
}
