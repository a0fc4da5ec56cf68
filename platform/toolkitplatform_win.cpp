#include "toolkitplatform.h"

ToolkitPlatform::Choice ToolkitPlatform::choose(Use, int, char **)
{
    return Choice();
}
