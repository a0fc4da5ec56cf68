#include "qtwindowcover.h"

#include <QSocketNotifier>
#include <QTimer>

QtWindowCover::QtWindowCover()
    : m_notifier(nullptr)
    , m_drain(new QTimer(this))
{
    m_drain->setSingleShot(true);
    m_drain->setInterval(0);
    connect(m_drain, SIGNAL(timeout()), this, SLOT(slotSocketNotifier()));
    // Reports come on a connection of their own, only when a window's
    // coverage changes: nothing wakes the process in between.
    const int fd = WindowCover::open();
    if (fd >= 0) {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, SIGNAL(activated(int)), this, SLOT(slotSocketNotifier()));
    }
}

void QtWindowCover::watch(const quintptr &window)
{
    if (m_watchers[window]++ > 0)
        return;
    WindowCover::watch(window);
    drainSoon();
}

void QtWindowCover::unwatch(const quintptr &window)
{
    const QHash<quintptr, int>::iterator watchers = m_watchers.find(window);
    if (watchers == m_watchers.end() || --watchers.value() > 0)
        return;
    m_watchers.erase(watchers);
    WindowCover::unwatch(window);
    m_coverage.remove(window);
    drainSoon();
}

void QtWindowCover::drainSoon()
{
    // Sending the request may have read reports that had come in meanwhile
    // off the connection; they wait in the connection's own queue, where the
    // notifier does not see them, so the queue is emptied once the caller is
    // done. Not at once: a report handled now would reach the views in the
    // middle of their own changes.
    m_drain->start();
}

void QtWindowCover::slotSocketNotifier()
{
    bool changes = false;
    NativeWindow::Handle window = 0;
    WindowCover::Coverage coverage = WindowCover::Coverage::None;
    while (WindowCover::next(&window, &coverage)) {
        // A report may still come about a window no longer watched.
        if (!m_watchers.contains(window))
            continue;
        const bool wasCovered = isCovered(window);
        m_coverage.insert(window, coverage);
        changes = changes || isCovered(window) != wasCovered;
    }
    if (changes)
        emit changed();
}
