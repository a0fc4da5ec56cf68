#include "qtmonitorpower.h"

#include "platform/monitorpower.h"

#include <QCoreApplication>
#include <QTimer>

QtMonitorPower::QtMonitorPower()
    : m_canPoll(MonitorPower::canPoll())
    , m_on(true)
    , m_holds(0)
    , m_poll(new QTimer(this))
{
    // The display server has no event for a change of power level; once a
    // second is soon enough for a monitor that takes seconds to light up.
    m_poll->setInterval(1000);
    connect(m_poll, SIGNAL(timeout()), this, SLOT(slotTimer()));
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installNativeEventFilter(this);
}

QtMonitorPower::~QtMonitorPower() = default;

void QtMonitorPower::hold()
{
    if (m_holds++ > 0 || !m_canPoll)
        return;
    // Only the view that asks is exposed, and it reads the answer next; the
    // others need not hear of it.
    m_on = MonitorPower::pollIsOn();
    m_poll->start();
}

void QtMonitorPower::release()
{
    if (m_holds > 0 && --m_holds == 0)
        m_poll->stop();
}

bool QtMonitorPower::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    bool on = true;
    if (eventType == "windows_generic_MSG" && MonitorPower::readMessage(message, &on))
        setOn(on);
    // Only read: the system's default handling goes on.
    return false;
}

void QtMonitorPower::slotTimer()
{
    setOn(MonitorPower::pollIsOn());
}

void QtMonitorPower::setOn(const bool &on)
{
    if (on == m_on)
        return;
    m_on = on;
    emit changed();
}
