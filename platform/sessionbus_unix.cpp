#include "sessionbus.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QFileInfo>
#include <QtGlobal>

#include <sys/stat.h>

namespace {

const char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// An address of a kind the bus library does not know: connecting fails at
// once, and nothing is started.
const char kNoBus[] = "disabled:";

bool changedEnvironment = false;

// The bus library's own ways to a session bus other than starting one: the
// address in the environment, or the user's bus in the runtime folder.
bool sessionBusExists()
{
    if (!qEnvironmentVariableIsEmpty(kAddressVariable))
        return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return false;
    struct stat status;
    return ::stat((runtime + "/bus").constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

} // namespace

void SessionBus::keepToolkitOffWhenAbsent()
{
    if (sessionBusExists())
        return;
    qputenv(kAddressVariable, kNoBus);
    changedEnvironment = true;
}

void SessionBus::restoreEnvironment()
{
    if (!changedEnvironment)
        return;
    // The toolkit makes its session bus connection once and keeps it, failed
    // or not; asked now, while the address still leads nowhere, it never
    // tries again, whenever a part of it asks later.
    QDBusConnection::sessionBus();
    qunsetenv(kAddressVariable);
    changedEnvironment = false;
}
