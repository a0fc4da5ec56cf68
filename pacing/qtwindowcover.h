#ifndef QTWINDOWCOVER_H
#define QTWINDOWCOVER_H

#include "platform/windowcover.h"
#include "sharedinstance.h"

#include <QHash>
#include <QObject>
#include <QSharedPointer>

class QSocketNotifier;
class QTimer;

// Which of the views' windows are wholly covered by other windows, and which
// are wholly seen, shared by every view of the process (WindowCover tells,
// where the window system does). A covered window shows nothing, though the
// toolkit still counts it as exposed: a screen locker's window over the
// saver, for instance.
class QtWindowCover : public QObject
{
    Q_OBJECT

public:
    // The one instance, created by its first user and gone with its last.
    static QSharedPointer<QtWindowCover> instance() { return sharedInstance<QtWindowCover>(); }

    // Every view in a window watches it, and the reports about it go on
    // until the last one has stopped watching.
    void watch(const quintptr &window);
    void unwatch(const quintptr &window);
    bool isCovered(const quintptr &window) const
    {
        return m_coverage.value(window, WindowCover::Coverage::None)
            == WindowCover::Coverage::Whole;
    }
    // Reported with every pixel seen; a window nothing was heard of yet is
    // not.
    bool isWhollySeen(const quintptr &window) const
    {
        return m_coverage.value(window, WindowCover::Coverage::Part) == WindowCover::Coverage::None;
    }

signals:
    // Some window was covered or uncovered.
    void changed();

private slots:
    void slotSocketNotifier();

private:
    friend QSharedPointer<QtWindowCover> sharedInstance<QtWindowCover>();
    QtWindowCover();

    // Takes what asking for reports read off the connection.
    void drainSoon();

    QSocketNotifier *m_notifier;
    QTimer *m_drain;
    // How many views watch each window.
    QHash<quintptr, int> m_watchers;
    // The last report about each watched window.
    QHash<quintptr, WindowCover::Coverage> m_coverage;
};

#endif // QTWINDOWCOVER_H
