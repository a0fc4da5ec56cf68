/*
 * Gathers what decides whether a view can be seen and runs its timer accordingly. Events from the
 * view and its top-level window, and changed() from the shared power and cover objects, all end in
 * startOrStopTick(), which works out the state afresh. followWindow() and forgetWindow() keep the
 * registrations tied to the current native window.
 */
#include "qtframegate.h"

#include "qtmonitorpower.h"
#include "qtwindowcover.h"

#include "platform/monitorpower.h"

#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

QtFrameGate::QtFrameGate(QWidget *view, QTimer *tick)
    : QObject(view)
    , m_view(view)
    , m_tick(tick)
    , m_power(QtMonitorPower::instance())
    , m_cover(QtWindowCover::instance())
    , m_handle(0)
    , m_holdsPower(false)
    , m_powerRegistration(nullptr)
{
    m_tick->stop();
    m_view->installEventFilter(this);
    connect(m_power.data(), SIGNAL(changed()), this, SLOT(slotChanged()));
    connect(m_cover.data(), SIGNAL(changed()), this, SLOT(slotChanged()));
    // A view that is already shown sends no further Show event, so its window is picked up here.
    followWindow();
}

QtFrameGate::~QtFrameGate()
{
    // The view is being destroyed, its timer perhaps already gone: only
    // the registrations are undone here.
    forgetWindow();
    if (m_holdsPower)
        m_power->release();
}

bool QtFrameGate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::ParentChange:
        case QEvent::WinIdChange:
            followWindow();
            break;
        case QEvent::Hide:
            startOrStopTick();
            break;
        default:
            break;
        }
    } else if (watched == m_window) {
        // The toolkit records the new exposure before it sends the event.
        if (event->type() == QEvent::Expose)
            startOrStopTick();
        else if (event->type() == QEvent::PlatformSurface
                 && static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
                     == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            // The native handle is about to become invalid, so whatever is registered under it
            // must go now.
            forgetWindow();
            startOrStopTick();
        }
    }
    return QObject::eventFilter(watched, event);
}

void QtFrameGate::slotChanged()
{
    startOrStopTick();
}

void QtFrameGate::followWindow()
{
    QWindow *window = m_view->window()->windowHandle();
    if (window != m_window) {
        forgetWindow();
        m_window = window;
        if (m_window) {
            m_window->installEventFilter(this);
            m_handle = static_cast<quintptr>(m_window->winId());
            m_powerRegistration = MonitorPower::watch(m_handle);
            m_cover->watch(m_handle);
        }
    }
    // Needed even if the window is the same, because a Show changes whether the view is visible.
    startOrStopTick();
}

void QtFrameGate::forgetWindow()
{
    MonitorPower::unwatch(m_powerRegistration);
    m_powerRegistration = nullptr;
    if (m_handle)
        m_cover->unwatch(m_handle);
    // The handle is kept from the time of watch(), so unwatch() gets the same value even if the
    // QWindow is already gone.
    m_handle = 0;
    if (m_window)
        m_window->removeEventFilter(this);
    // Clearing this makes the next followWindow() register again, even when the same QWindow comes
    // back with a new native window.
    m_window = nullptr;
}

void QtFrameGate::startOrStopTick()
{
    const bool seen = m_window && m_window->isExposed() && m_view->isVisible()
        && !m_cover->isCovered(m_handle);
    // Acts only on a change, so each hold() is matched by one release(). A monitor that is off
    // does not end the hold, since polling must go on to notice it lighting up.
    if (seen != m_holdsPower) {
        m_holdsPower = seen;
        if (seen)
            m_power->hold();
        else
            m_power->release();
    }
    if (!m_tick)
        return;
    // Read after hold(), which may just have refreshed the answer.
    const bool run = seen && m_power->isOn();
    // start() on a running QTimer begins its interval again, so frequent events would keep putting
    // off the next frame without this test.
    if (run && !m_tick->isActive())
        m_tick->start();
    else if (!run && m_tick->isActive())
        m_tick->stop();
}
