#include "sessionbus.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>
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

// Opens the web links the program opens (the About dialog's) with the
// desktop's opener, xdg-open, which is the toolkit's first choice too, in
// the environment the user gave the program.
class UserEnvironmentOpener : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    void open(const QUrl &url)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QString::fromLatin1(kAddressVariable));
        QProcess opener;
        opener.setProgram(QStringLiteral("xdg-open"));
        opener.setArguments(QStringList(QString::fromLatin1(url.toEncoded())));
        opener.setProcessEnvironment(environment);
        if (opener.startDetached())
            return;
        // Without xdg-open, the toolkit's own way to another browser, in
        // this process's environment.
        const QString scheme = url.scheme();
        QDesktopServices::unsetUrlHandler(scheme);
        QDesktopServices::openUrl(url);
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
};

} // namespace

void SessionBus::keepToolkitOffWhenAbsent()
{
    if (sessionBusExists())
        return;
    qputenv(kAddressVariable, kNoBus);
    changedEnvironment = true;
}

void SessionBus::passUserEnvironmentOn()
{
    if (!changedEnvironment)
        return;
    UserEnvironmentOpener *opener = new UserEnvironmentOpener(QCoreApplication::instance());
    for (const char *scheme : { "http", "https" })
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), opener, "open");
}

#include "sessionbus_unix.moc"
