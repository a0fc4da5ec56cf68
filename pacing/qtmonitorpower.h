#ifndef QTMONITORPOWER_H
#define QTMONITORPOWER_H

#include "sharedinstance.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QSharedPointer>

class QTimer;

// Whether the monitor is lit, shared by every view of the process: a
// monitor that is powered down shows none of them. Where the display server
// must be asked (X11), it is asked once a second, and only while some view
// is exposed and so counts on the answer; where the system tells the windows
// that asked for it (Windows), its messages are read as they pass.
class QtMonitorPower : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // The one instance, created by its first user and gone with its last.
    static QSharedPointer<QtMonitorPower> instance() { return sharedInstance<QtMonitorPower>(); }
    ~QtMonitorPower() override;

    bool isOn() const { return m_on; }

    // A view whose window is exposed holds the instance; the display server
    // is polled only while one does. The first hold asks it at once, so that
    // the view knows whether to draw.
    void hold();
    void release();

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

signals:
    // The monitor went off or came on again.
    void changed();

private slots:
    void slotTimer();

private:
    friend QSharedPointer<QtMonitorPower> sharedInstance<QtMonitorPower>();
    QtMonitorPower();
    void setOn(const bool &on);

    bool m_canPoll;
    bool m_on;
    int m_holds;
    QTimer *m_poll;
};

#endif // QTMONITORPOWER_H
