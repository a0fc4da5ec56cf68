#ifndef QTWINDOWCOVER_H
#define QTWINDOWCOVER_H

#include <QObject>
#include <QSet>
#include <QSharedPointer>

class QSocketNotifier;

// Which of the views' windows are wholly covered by other windows, shared
// by every view of the process (WindowCover tells, where the window system
// does). A covered window shows nothing, though the toolkit still counts it
// as exposed: a screen locker's window over the saver, for instance.
class QtWindowCover : public QObject
{
    Q_OBJECT

public:
    // The one instance, created by its first user and gone with its last.
    static QSharedPointer<QtWindowCover> instance();

    void watch(const quintptr &window);
    void unwatch(const quintptr &window);
    bool isCovered(const quintptr &window) const { return m_covered.contains(window); }

signals:
    // Some window was covered or uncovered.
    void changed();

private slots:
    void slotSocketNotifier();

private:
    QtWindowCover();
    void readQueuedReports();

    QSocketNotifier *m_notifier;
    QSet<quintptr> m_covered;
};

#endif // QTWINDOWCOVER_H
