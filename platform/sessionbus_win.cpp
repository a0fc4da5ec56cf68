/*
 * Does nothing in either call, leaving environment and link handling untouched.
 */
#include "sessionbus.h"

void SessionBus::keepToolkitOffWhenAbsent()
{
}

void SessionBus::passUserEnvironmentOn()
{
}
