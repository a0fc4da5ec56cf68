#ifndef QTSIGNALWATCHER_H
#define QTSIGNALWATCHER_H

#include <QObject>

class QSocketNotifier;

// Ends the event loop when the system asks the program to stop with SIGTERM
// or SIGINT, as screen-saver daemons stop a saver, so that main's teardown
// still removes every window. Those that come before the signals are handed
// to the event loop (SignalPipe::handToEventLoop: by the first saver window,
// Qt1, in full screen; by main as it shows the preview or the settings
// dialog), with no window yet, end the process at once. The loop's result
// is 128 plus the signal's number, the code a shell gives a process that
// such a signal ended.
// With frame statistics on (ZZVELMORA_STATS), SIGUSR1 prints them.
// Where the system has no such signals (Windows) it does nothing.
class QtSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit QtSignalWatcher(QObject *parent = nullptr);

    // In full-screen mode the screen-saver-running flag is up, and the
    // windows are deleted without a close event that would lower it.
    void setLowersScreenSaverFlag(const bool &lowers);

private slots:
    void slotSocketNotifier();

private:
    QSocketNotifier *m_notifier;
    bool m_lowersFlag;
};

#endif // QTSIGNALWATCHER_H
