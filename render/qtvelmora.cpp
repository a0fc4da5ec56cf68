#include "qtvelmora.h"

#include "csource.h"
#include "ctablesin.h"
#include "qtrunnablevelmora.h"
#include "rgb.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QTime>

#include <algorithm>

namespace {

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
    const int w = frame.width();
    const int k = m_sources.size();
    const QSharedPointer<CSource> *sources = m_sources.constData();
    uchar *bits = const_cast<uchar *>(frame.constBits());
    const qptrdiff bytesPerLine = frame.bytesPerLine();

    for (int y = first; y < end; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(bits + y * bytesPerLine);
        for (int x = 0; x < w; ++x) {
            const CSource &s0 = *sources[0];
            QRgb pixel = s0.color(m_phase, s0.dx2(x) + s0.dy2(y));
            for (int j = 1; j < k; ++j) {
                const CSource &s = *sources[j];
                pixel = averageRgb(pixel, s.color(m_phase, s.dx2(x) + s.dy2(y)));
            }
            row[x] = pixel;
        }
    }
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
