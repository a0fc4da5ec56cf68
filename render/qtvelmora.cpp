#include "qtvelmora.h"

#include "csource.h"
#include "ctablesin.h"
#include "cwavekernel.h"
#include "qtrunnablevelmora.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QTime>

#include <algorithm>
#include <cstdio>

namespace {

QString settingsPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/zzVelmora.ini");
}

// Frame times of every view of the process, kept only when the environment
// variable ZZVELMORA_STATS is set (and not 0), and printed to stderr when
// the program ends. A normal run measures and prints nothing.
struct FrameStatistics
{
    static FrameStatistics &instance()
    {
        static FrameStatistics statistics;
        return statistics;
    }

    ~FrameStatistics()
    {
        if (!enabled)
            return;
        if (frames == 0) {
            std::fprintf(stderr, "zzVelmora: 0 frames computed\n");
            return;
        }
        std::fprintf(stderr, "zzVelmora: %lld frames computed, mean %.3f ms, worst %.3f ms\n",
                     frames, totalNs / 1e6 / frames, worstNs / 1e6);
    }

    bool enabled = !qEnvironmentVariableIsEmpty("ZZVELMORA_STATS")
        && qgetenv("ZZVELMORA_STATS") != "0";
    long long frames = 0;
    qint64 totalNs = 0;
    qint64 worstNs = 0;
};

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

    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const int count = qrand() % 20 + 1;
    QT_WARNING_POP
    m_sources.resize(count);
    for (int i = 0; i < count; ++i)
        m_sources[i] = QSharedPointer<CSource>(new CSource(this, m_table.data()));

    m_pool.reset(new QThreadPool(this));

    loadSettings();
}

QtVelmora::~QtVelmora()
{
    m_sources.clear();
    saveSettings();
    m_pool.reset();
    m_table.reset();
}

QPair<int, int> QtVelmora::bandRange(const int &i, const int &h, const int &n)
{
    return qMakePair((i * h) / n, ((i + 1) * h) / n);
}

void QtVelmora::computeFrame()
{
    FrameStatistics &statistics = FrameStatistics::instance();
    QElapsedTimer timer;
    if (statistics.enabled)
        timer.start();

    const int h = image()->height();
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_pendingBands = std::max(0, m_bands);
    }
    for (int i = 0; i < m_bands; ++i) {
        const QPair<int, int> band = bandRange(i, h, m_bands);
        m_pool->start(new QtRunnableVelmora(this, band.first, band.second), 0);
    }
    // Blocks until every band of this frame is done, keeping the pool's
    // threads for the next frame.
    std::unique_lock<std::mutex> lock(m_frameMutex);
    m_frameDone.wait(lock, [this] { return m_pendingBands == 0; });
    lock.unlock();
    m_phase -= 0.1;

    if (statistics.enabled) {
        const qint64 ns = timer.nsecsElapsed();
        ++statistics.frames;
        statistics.totalNs += ns;
        statistics.worstNs = std::max(statistics.worstNs, ns);
    }
}

void QtVelmora::renderBand(const int &first, const int &end)
{
    renderRows(first, end);
    std::lock_guard<std::mutex> lock(m_frameMutex);
    if (--m_pendingBands == 0)
        m_frameDone.notify_one();
}

void QtVelmora::renderRows(const int &first, const int &end)
{
    // Read through a const reference: a non-const access could detach the
    // image while other bands are writing into it.
    const QImage &frame = *image();
    uchar *bits = const_cast<uchar *>(frame.constBits());
    // Every pixel is what source 0's color() gives, averaged in index order
    // with every further source's (averageRgb), computed the fast way.
    CWaveKernel::renderRows(bits, frame.bytesPerLine(), frame.width(), first, end, m_sources,
                            m_phase);
}

void QtVelmora::setSourceCount(const int &count)
{
    const int old = m_sources.size();
    m_sources.resize(std::max(0, count));
    for (int i = old; i < m_sources.size(); ++i)
        m_sources[i] = QSharedPointer<CSource>(new CSource(this, m_table.data()));
}

void QtVelmora::resizeEvent(QResizeEvent *event)
{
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
