/*
 * Answers every command line with the defaults: no platform named, runnable.
 */
#include "toolkitplatform.h"

ToolkitPlatform::Choice ToolkitPlatform::choose(const CommandLine &)
{
    return Choice();
}
