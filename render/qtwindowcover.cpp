#include "qtwindowcover.h"

#include "platform/windowcover.h"

#include <QSocketNotifier>
#include <QWeakPointer>

namespace {

QWeakPointer<QtWindowCover> s_instance;

} // namespace

QSharedPointer<QtWindowCover> QtWindowCover::instance()
{
    QSharedPointer<QtWindowCover> cover = s_instance.toStrongRef();
    if (!cover) {
        cover.reset(new QtWindowCover);
        s_instance = cover;
    }
    return cover;
}

QtWindowCover::QtWindowCover()
    : m_notifier(nullptr)
{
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
    WindowCover::watch(window);
    readQueuedReports();
}

void QtWindowCover::unwatch(const quintptr &window)
{
    WindowCover::unwatch(window);
    m_covered.remove(window);
    readQueuedReports();
}

void QtWindowCover::readQueuedReports()
{
    // Sending a request can read reports that arrived meanwhile off the
    // socket into the connection's own queue, where the socket notifier no
    // longer sees them: a window uncovered just then would stay paused. They
    // are taken from that queue as soon as the event loop is back.
    if (m_notifier)
        QMetaObject::invokeMethod(this, "slotSocketNotifier", Qt::QueuedConnection);
}

void QtWindowCover::slotSocketNotifier()
{
    bool changes = false;
    NativeWindow::Handle window = 0;
    bool covered = false;
    while (WindowCover::next(&window, &covered)) {
        if (covered == m_covered.contains(window))
            continue;
        if (covered)
            m_covered.insert(window);
        else
            m_covered.remove(window);
        changes = true;
    }
    if (changes)
        emit changed();
}
