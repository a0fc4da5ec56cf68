#include "app/qt1.h"
#include "dialogs/qtdialogsettings.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

#include <cstdio>

namespace {

// Opens one saver window on every screen, each covering its whole screen.
void showFullScreenWindows(QVector<QSharedPointer<Qt1>> &windows)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QScopedPointer<QDesktopWidget> desktop(new QDesktopWidget);
    const int count = qMax(1, desktop->screenCount());
    windows.resize(count);
    for (int i = 0; i < count; ++i) {
        windows[i] = QSharedPointer<Qt1>(new Qt1);
        windows[i]->move(desktop->screenGeometry(i).topLeft());
        windows[i]->showFullScreen();
    }
    QT_WARNING_POP
}

} // namespace

int main(int argc, char *argv[])
{
    QVector<QSharedPointer<Qt1>> windows;
    QScopedPointer<QApplication> application(new QApplication(argc, argv));
    const QStringList arguments = QCoreApplication::arguments();

    bool settingsMode = arguments.size() < 2;
    if (!settingsMode) {
        const QString mode = arguments.at(1).toLower();
        if (mode == QLatin1String("/s")) {
            showFullScreenWindows(windows);
        } else if (mode.size() >= 2 && mode.at(1) == QLatin1Char('c')) {
            settingsMode = true;
        } else {
            std::fprintf(stderr, "zzVelmora: the preview mode is not available in this build\n");
            return 1;
        }
    }
    // Not modal and without a parent: whatever follows the c is ignored.
    // Closing it closes the last window, which ends the event loop.
    QtDialogSettings *settings = nullptr;
    if (settingsMode) {
        settings = new QtDialogSettings;
        settings->show();
    }

    const int result = application->exec();
    delete settings;
    windows.clear();
    return result;
}
