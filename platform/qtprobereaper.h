#ifndef QTPROBEREAPER_H
#define QTPROBEREAPER_H

#include <QObject>

#include <sys/types.h>

class QSocketNotifier;

// Reaps a child process once it has ended, told by its end of a pipe
// closing, without holding up the program meanwhile: even a ForkedProbe's
// copy that ends with _exit takes milliseconds to be unmapped once it has
// loaded a driver. A child still there when this object goes (with its
// parent, the application for the probe) is killed first. Unix only.
class QtProbeReaper : public QObject
{
    Q_OBJECT

public:
    // Takes over pipe, the reading end of a pipe whose writing end only the
    // child holds.
    QtProbeReaper(const pid_t &pid, const int &pipe, QObject *parent = nullptr);
    ~QtProbeReaper() override;

    // Waits for the child pid, which has ended or been killed, and closes
    // pipe; both are -1 afterwards.
    static void reap(pid_t &pid, int &pipe);

private slots:
    void slotReadable();

private:

    pid_t m_pid;
    int m_pipe;
    QSocketNotifier *m_notifier;
};

#endif // QTPROBEREAPER_H
