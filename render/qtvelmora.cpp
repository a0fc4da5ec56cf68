/*
 * Hands the image, sources and phase to the band scheduler for each frame, then steps the phase.
 * The constructor builds the sine table before the sources that receive its pointer, and a resize
 * randomizes the sources and computes a frame at once.
 */
#include "qtvelmora.h"

#include "cbandscheduler.h"
#include "cframestatistics.h"
#include "csource.h"
#include "ctablesin.h"
#include "cwaveframe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QThread>
#include <QTime>

namespace {

// Needs the application object, so a view must be created and destroyed while it exists.
QString settingsPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/zzVelmora.ini");
}

} // namespace

QtVelmora::QtVelmora(QWidget *parent)
    : QtWidget(parent)
    , m_bands(QThread::idealThreadCount())
    , m_phase(0.0)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(static_cast<uint>(QTime::currentTime().msecsSinceStartOfDay()));
    QT_WARNING_POP

    m_table.reset(new CTableSin);

    // The remainder is 0 to 19, so adding one rules out an empty list.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const int count = qrand() % 20 + 1;
    QT_WARNING_POP
    m_sources.resize(count);
    for (int i = 0; i < count; ++i)
        m_sources[i] = QSharedPointer<CSource>(new CSource(this, m_table.data()));

    m_scheduler.reset(new CBandScheduler(QThread::idealThreadCount()));

    loadSettings();
}

QtVelmora::~QtVelmora()
{
    // The sources were handed the table's raw pointer, so they are released before it.
    m_sources.clear();
    saveSettings();
    m_scheduler.reset();
    m_table.reset();
}

void QtVelmora::computeFrame()
{
    // Read once, so a change during the frame cannot report a timer that was never started.
    const bool counted = CFrameStatistics::isEnabled();
    QElapsedTimer timer;
    if (counted)
        timer.start();

    // The bands write the image through its constant bits: a sharer would
    // see its pixels change.
    Q_ASSERT(image()->isDetached());
    m_scheduler->render(CWaveFrame::describe(*image(), m_sources, m_phase), m_bands);
    // Stepped after rendering: the first frame uses 0.0, the second -0.1.
    m_phase -= 0.1;

    if (counted)
        CFrameStatistics::add(timer.nsecsElapsed(), image()->width(), image()->height(),
                              m_sources.size());
}

void QtVelmora::resizeEvent(QResizeEvent *event)
{
    // The base class goes first because, once OpenGL is initialized, it replaces image() through
    // resizeGL().
    QtWidget::resizeEvent(event);
    for (const QSharedPointer<CSource> &source : qAsConst(m_sources))
        source->randomize();
    computeFrame();
}

void QtVelmora::loadSettings()
{
    const QString path = settingsPath();
    if (QFile::exists(path)) {
        QSettings settings(path, QSettings::IniFormat);
    }
}

void QtVelmora::saveSettings()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
}
