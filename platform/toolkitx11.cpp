#include "toolkitx11.h"

#include <QGuiApplication>
#include <QLatin1String>
#include <qpa/qplatformnativeinterface.h>

void *ToolkitX11::resource(const char *name)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return native ? native->nativeResourceForIntegration(name) : nullptr;
}
