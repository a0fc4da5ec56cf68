#include "qtsignalwatcher.h"

#include "platform/nativewindow.h"
#include "platform/signalpipe.h"
#include "render/cframestatistics.h"

#include <QCoreApplication>
#include <QSocketNotifier>

QtSignalWatcher::QtSignalWatcher(QObject *parent)
    : QObject(parent)
    , m_notifier(nullptr)
    , m_lowersFlag(false)
{
    // Where frames are counted, SIGUSR1 prints the count so far.
    const int pipe = SignalPipe::open(CFrameStatistics::isEnabled());
    if (pipe < 0)
        return;
    m_notifier = new QSocketNotifier(pipe, QSocketNotifier::Read, this);
    connect(m_notifier, SIGNAL(activated(int)), this, SLOT(slotSocketNotifier()));
}

void QtSignalWatcher::setLowersScreenSaverFlag(const bool &lowers)
{
    m_lowersFlag = lowers;
}

void QtSignalWatcher::slotSocketNotifier()
{
    const int number = SignalPipe::take();
    if (number == 0)
        return;
    if (SignalPipe::asksForStatistics(number)) {
        CFrameStatistics::print();
        return;
    }
    if (m_lowersFlag)
        NativeWindow::setScreenSaverRunning(false);
    // Ends nested loops too, such as that of an open About dialog.
    QCoreApplication::exit(128 + number);
}
