// The band scheduler on its own: frames rendered on the calling thread and
// on pool workers, threads that the system refuses, new sizes and band
// counts while the workers wait, and many frames in a row. Built with
// ThreadSanitizer too (scripts/test).
#include "render/cbandscheduler.h"
#include "render/csource.h"
#include "render/cwaveframe.h"
#include "render/cwavekernel.h"
#include "render/qtvelmora.h"
#include "tests/support/qtvelmoraprobe.h"

#include <QImage>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <thread>

namespace {

// How many of the next threads the system refuses; -1 refuses them all.
std::atomic<int> s_refusals(0);

} // namespace

// Stands in for the system's thread creation, as when its thread limit is
// reached: the toolkit's pool then only warns, and still reports its worker
// as started. The executable's own definition comes before the C library's
// (or a sanitizer's), which it calls for every thread it lets through.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                              void *(*start)(void *), void *argument)
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    int left = s_refusals.load();
    while (left != 0) {
        if (left < 0 || s_refusals.compare_exchange_weak(left, left - 1))
            return EAGAIN;
    }
    return next(thread, attributes, start, argument);
}

class TestCBandScheduler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void bandRange_data();
    void bandRange();
    void frames_data();
    void frames();
    void workersComeLater_data();
    void workersComeLater();
    void stopPendingEndsTheWait_data();
    void stopPendingEndsTheWait();

private:
    // Sources for frames of the size, and an image of that size to render.
    void resize(const QSize &size);
    // Renders a frame at the phase through the scheduler; the first pixel
    // that differs from one kernel's rendering of the whole image, if any.
    QString renderAndCompare(CBandScheduler &scheduler, const int &bands, const double &phase);

    QScopedPointer<QWidget> m_parent;
    // Only the owner of the sources: its own frames are never computed.
    QtVelmora *m_view = nullptr;
    QImage m_image;
    QImage m_expected;
    CWaveKernel m_kernel;
};

void TestCBandScheduler::init()
{
    m_parent.reset(new QWidget);
    m_view = new QtVelmora(m_parent.data());
    QtVelmoraProbe::setSourceCount(*m_view, 7);
}

void TestCBandScheduler::cleanup()
{
    s_refusals = 0;
    CBandScheduler::setStopPending(nullptr);
    m_parent.reset();
}

void TestCBandScheduler::resize(const QSize &size)
{
    *m_view->image() = QImage(size, QImage::Format_RGB32);
    for (const QSharedPointer<CSource> &source : m_view->sources())
        source->randomize();
    m_image = QImage(size, QImage::Format_RGB32);
    m_expected = QImage(size, QImage::Format_RGB32);
}

QString TestCBandScheduler::renderAndCompare(CBandScheduler &scheduler, const int &bands,
                                             const double &phase)
{
    // A word no source gives, to show any pixel left unwritten.
    std::memset(m_image.bits(), 0x5A, static_cast<size_t>(m_image.sizeInBytes()));
    scheduler.render(CWaveFrame::describe(m_image, m_view->sources(), phase), bands);
    // Without a band the image keeps what it held.
    std::memset(m_expected.bits(), 0x5A, static_cast<size_t>(m_expected.sizeInBytes()));
    if (bands > 0)
        m_kernel.renderRows(CWaveFrame::describe(m_expected, m_view->sources(), phase), 0,
                            m_expected.height());
    for (int y = 0; y < m_image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(m_image.constScanLine(y));
        const QRgb *expected = reinterpret_cast<const QRgb *>(m_expected.constScanLine(y));
        for (int x = 0; x < m_image.width(); ++x) {
            if (row[x] != expected[x])
                return QStringLiteral("%1x%2 in %3 bands, phase %4: pixel (%5, %6) is %7, not %8")
                    .arg(m_image.width()).arg(m_image.height()).arg(bands).arg(phase)
                    .arg(x).arg(y).arg(row[x], 8, 16).arg(expected[x], 8, 16);
        }
    }
    return QString();
}

void TestCBandScheduler::bandRange_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("h");

    const int counts[] = { 1, 2, 3, 6, 7, 8, 16, 64 };
    const int heights[] = { 0, 1, 3, 7, 96, 135, 180, 1080, 1081 };
    for (const int n : counts) {
        for (const int h : heights)
            QTest::addRow("%d bands, %d rows", n, h) << n << h;
    }
}

void TestCBandScheduler::bandRange()
{
    // Band after band from the first row, none overlapping the next and no
    // row left out, and no band more than one row taller than another.
    QFETCH(int, n);
    QFETCH(int, h);
    int next = 0;
    int lowest = h;
    int tallest = 0;
    for (int i = 0; i < n; ++i) {
        const QPair<int, int> band = CBandScheduler::bandRange(i, h, n);
        QCOMPARE(band.first, next);
        QVERIFY2(band.second >= band.first, qPrintable(QString::number(i)));
        lowest = std::min(lowest, band.second - band.first);
        tallest = std::max(tallest, band.second - band.first);
        next = band.second;
    }
    QCOMPARE(next, h);
    QVERIFY2(tallest - lowest <= 1, qPrintable(QStringLiteral("%1 to %2 rows").arg(lowest).arg(tallest)));
}

void TestCBandScheduler::frames_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("refusals");
    // Steps in turn, each a size and a band count, several frames each.
    QTest::addColumn<QVector<QSize>>("sizes");
    QTest::addColumn<QVector<int>>("bands");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("workers");

    const QVector<QSize> one{ QSize(40, 30) };
    const QVector<QSize> resized{ QSize(40, 30), QSize(57, 41), QSize(17, 3), QSize(3, 1),
                                  QSize(40, 30) };
    const QVector<int> rebanded{ 4, 4, 8, 2, 64 };
    QTest::newRow("one processor: no worker") << 1 << 0 << one << QVector<int>{ 4 } << 3 << 0;
    QTest::newRow("as many bands as threads") << 3 << 0 << one << QVector<int>{ 3 } << 3 << 2;
    QTest::newRow("more bands than threads") << 3 << 0 << one << QVector<int>{ 7 } << 3 << 2;
    QTest::newRow("no band") << 3 << 0 << one << QVector<int>{ 0 } << 3 << 0;
    QTest::newRow("every thread refused") << 3 << -1 << one << QVector<int>{ 4 } << 3 << 0;
    QTest::newRow("new sizes and bands while workers wait")
        << 3 << 0 << resized << rebanded << 3 << 2;
    QTest::newRow("new sizes and bands, every thread refused")
        << 3 << -1 << resized << rebanded << 3 << 0;
    // Small frames: what counts is how often the threads meet.
    QTest::newRow("many frames") << 2 << 0 << QVector<QSize>{ QSize(48, 27) }
                                 << QVector<int>{ 2 } << 500 << 1;
}

void TestCBandScheduler::frames()
{
    QFETCH(int, threads);
    QFETCH(int, refusals);
    QFETCH(QVector<QSize>, sizes);
    QFETCH(QVector<int>, bands);
    QFETCH(int, frames);
    QFETCH(int, workers);

    s_refusals = refusals;
    CBandScheduler scheduler(threads);
    double phase = -12.5;
    for (int step = 0; step < sizes.size(); ++step) {
        resize(sizes.at(step));
        for (int i = 0; i < frames; ++i, phase -= 0.1) {
            const QString error = renderAndCompare(scheduler, bands.at(step), phase);
            if (!error.isEmpty())
                QFAIL(qPrintable(error));
        }
    }
    // A thread that comes late still comes: they are all waited for here.
    QTRY_COMPARE_WITH_TIMEOUT(scheduler.readyWorkers(), workers, 30000);
    if (refusals < 0)
        QVERIFY(scheduler.workers() > 0);
    else
        QCOMPARE(scheduler.workers(), workers);
}

void TestCBandScheduler::workersComeLater_data()
{
    QTest::addColumn<int>("refusals");
    QTest::newRow("the first thread refused") << 1;
    // The third try needs a task beyond the two bands: the refused threads
    // hold the first two.
    QTest::newRow("the first two refused") << 2;
}

void TestCBandScheduler::workersComeLater()
{
    QFETCH(int, refusals);
    s_refusals = refusals;
    CBandScheduler scheduler(2);
    resize(QSize(48, 20));
    double phase = 0.0;
    // Frames at the saver's pace until the worker has come (the tries are
    // seconds apart), and one more with it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (scheduler.readyWorkers() == 0 && std::chrono::steady_clock::now() < deadline) {
        const QString error = renderAndCompare(scheduler, 2, phase -= 0.1);
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    QCOMPARE(scheduler.readyWorkers(), 1);
    QCOMPARE(scheduler.workers(), refusals + 1);
    const QString error = renderAndCompare(scheduler, 2, phase -= 0.1);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestCBandScheduler::stopPendingEndsTheWait_data()
{
    QTest::addColumn<int>("answersTrueAt");
    QTest::newRow("pending at once") << 1;
    QTest::newRow("pending at the third ask") << 3;
    QTest::newRow("never pending") << 0;
}

void TestCBandScheduler::stopPendingEndsTheWait()
{
    // No thread comes, so the first frame would wait the whole time a
    // thread may take to come, asking in short slices whether to stop.
    QFETCH(int, answersTrueAt);
    s_refusals = -1;
    int asked = 0;
    CBandScheduler::setStopPending([&asked, answersTrueAt] {
        return ++asked == answersTrueAt;
    });
    CBandScheduler scheduler(2);
    resize(QSize(30, 20));
    const QString error = renderAndCompare(scheduler, 2, -1.0);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (answersTrueAt > 0)
        QCOMPARE(asked, answersTrueAt);
    else
        QVERIFY2(asked > 1, qPrintable(QString::number(asked)));
    // Later frames do not wait.
    const int before = asked;
    QVERIFY(renderAndCompare(scheduler, 2, -1.1).isEmpty());
    QCOMPARE(asked, before);
}

QTEST_MAIN(TestCBandScheduler)
#include "testcbandscheduler.moc"
