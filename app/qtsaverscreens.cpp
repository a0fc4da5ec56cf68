#include "qtsaverscreens.h"

#include "qt1.h"

#include "platform/waylandsession.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

// How soon a window is checked against its screen after it moved or changed
// state, and for how long after a change of screens.
const int settleInterval = 250;
const qint64 settlePeriod = 5000;

} // namespace

QtSaverScreens::QtSaverScreens(QObject *parent)
    : QObject(parent)
    , m_updateTimer(new QTimer(this))
    , m_settleTimer(new QTimer(this))
{
    m_updateTimer->setSingleShot(true);
    m_updateTimer->setInterval(0);
    connect(m_updateTimer, SIGNAL(timeout()), this, SLOT(slotTimerUpdate()));
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(settleInterval);
    connect(m_settleTimer, SIGNAL(timeout()), this, SLOT(slotTimerSettle()));
}

QtSaverScreens::~QtSaverScreens()
{
    m_windows.clear();
    m_retired.clear();
}

void QtSaverScreens::start()
{
    connect(qGuiApp, SIGNAL(screenAdded(QScreen*)), this, SLOT(slotScreenAdded(QScreen*)));
    connect(qGuiApp, SIGNAL(screenRemoved(QScreen*)), this,
            SLOT(slotScreenRemoved(QScreen*)));
    // The screens there are at start, in the toolkit's order.
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        open(screen);
    // Still a window, where there is no screen to put it on yet.
    if (m_windows.isEmpty())
        open(nullptr);
    // The window manager may place a new window elsewhere than it asked.
    settle();
}

void QtSaverScreens::slotScreenAdded(QScreen *screen)
{
    m_added.append(screen);
    m_updateTimer->start();
}

void QtSaverScreens::slotScreenRemoved(QScreen *screen)
{
    m_added.removeAll(screen);
    for (int i = 0; i < m_windows.size(); ++i) {
        if (m_windows.at(i).screen == screen) {
            QSharedPointer<Qt1> window = m_windows.takeAt(i).window;
            // Hidden, not closed (see the class comment), before the toolkit
            // moves the windows left on the screen elsewhere.
            window->hide();
            m_retired.append(window);
            break;
        }
    }
    m_updateTimer->start();
    settle();
}

void QtSaverScreens::slotScreenGeometryChanged()
{
    // A layer surface anchored to every edge follows its output by itself.
    if (WaylandSession::usesLayerShell())
        return;
    QScreen *screen = qobject_cast<QScreen *>(sender());
    for (const SaverWindow &saverWindow : qAsConst(m_windows)) {
        if (screen && saverWindow.screen == screen)
            place(saverWindow.window.data(), screen);
    }
    settle();
}

void QtSaverScreens::slotTimerUpdate()
{
    m_retired.clear();
    const QVector<QPointer<QScreen>> added = m_added;
    m_added.clear();
    for (const QPointer<QScreen> &screen : added) {
        if (!screen)
            continue;
        bool adopted = false;
        for (SaverWindow &saverWindow : m_windows) {
            if (!saverWindow.screen) {
                saverWindow.screen = screen;
                follow(screen);
                place(saverWindow.window.data(), screen);
                adopted = true;
                break;
            }
        }
        if (!adopted)
            open(screen);
    }
    settle();
}

bool QtSaverScreens::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::Show:
        // The window manager has acted on a window: look again, once the
        // burst of its events has come in.
        if (m_settling.isValid() && m_settling.elapsed() < settlePeriod
            && !m_settleTimer->isActive())
            m_settleTimer->start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void QtSaverScreens::slotTimerSettle()
{
    if (!m_settling.isValid() || m_settling.elapsed() >= settlePeriod)
        return;
    bool misplaced = false;
    for (const SaverWindow &saverWindow : qAsConst(m_windows)) {
        if (saverWindow.screen && !isPlaced(saverWindow.window.data(), saverWindow.screen)) {
            place(saverWindow.window.data(), saverWindow.screen);
            misplaced = true;
        }
    }
    // Asked again while a window is out of place, in case the window manager
    // answers the request with nothing the filter sees.
    if (misplaced)
        m_settleTimer->start();
}

void QtSaverScreens::open(QScreen *screen)
{
    SaverWindow saverWindow;
    saverWindow.screen = screen;
    saverWindow.window = QSharedPointer<Qt1>(new Qt1);
    saverWindow.window->installEventFilter(this);
    m_windows.append(saverWindow);
    if (WaylandSession::usesLayerShell()) {
        saverWindow.window->setEndsOnOutsideClose(false);
        if (screen)
            follow(screen);
        place(saverWindow.window.data(), screen);
    } else if (screen) {
        follow(screen);
        place(saverWindow.window.data(), screen);
    } else {
        saverWindow.window->showFullScreen();
    }
}

void QtSaverScreens::follow(QScreen *screen)
{
    connect(screen, SIGNAL(geometryChanged(QRect)), this,
            SLOT(slotScreenGeometryChanged()));
}

void QtSaverScreens::settle()
{
    m_settling.start();
    if (!m_settleTimer->isActive())
        m_settleTimer->start();
}

bool QtSaverScreens::isPlaced(Qt1 *window, QScreen *screen)
{
    // The compositor places and sizes a layer surface on its output.
    if (WaylandSession::usesLayerShell())
        return true;
    return window->isFullScreen() && window->geometry() == screen->geometry();
}

void QtSaverScreens::place(Qt1 *window, QScreen *screen)
{
    if (WaylandSession::usesLayerShell()) {
        // A layer surface's output is fixed when it is made: a window that
        // goes onto another output gets a surface of its own there.
        if (window->isVisible())
            window->hide();
        window->winId();
        window->windowHandle()->setScreen(screen);
        WaylandSession::makeOverlay(window->windowHandle(), screen);
        if (screen)
            window->resize(screen->size());
        window->show();
        return;
    }
    // The window manager makes a window full-screen on the output the
    // window is on, so the window goes onto its screen, at that screen's
    // whole geometry, before it asks for full screen. A window already
    // full-screen is moved along with its screen the same way.
    window->winId();
    window->windowHandle()->setScreen(screen);
    window->setGeometry(screen->geometry());
    window->showFullScreen();
    // Under XWayland a compositor may put the window on another output all
    // the same, and take a command to move it (the settle checks repeat
    // this until the window is in place).
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        WaylandSession::showFullScreenOn(window->winId(), screen->geometry());
}
