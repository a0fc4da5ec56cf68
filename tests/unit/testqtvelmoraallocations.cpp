// The wave view computes frame after frame without touching the heap: every
// band keeps its working memory. This executable replaces the global
// allocation functions, C's and C++'s, with counting ones, so that an
// allocation anywhere in the process during a frame, in the toolkit too,
// is seen.
#include "render/csource.h"
#include "render/qtvelmora.h"
#include "tests/support/qtvelmoraprobe.h"
#include "view/cnearestscaler.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORA_SANITIZED 1
#endif
#endif

namespace {
std::atomic<long> s_allocations(0);
// Keeps the compiler from leaving out an allocation that the test makes.
int *volatile s_kept = nullptr;
} // namespace

// The sanitizers bring allocators of their own, which must stay in place.
#if defined(__GLIBC__) && !defined(VELMORA_SANITIZED)
#define VELMORA_COUNTS_MALLOC 1
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);

void *malloc(size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

void *memalign(size_t alignment, size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void **pointer, size_t alignment, size_t size)
{
    *pointer = memalign(alignment, size);
    return *pointer ? 0 : ENOMEM;
}
}
#endif

#ifndef VELMORA_SANITIZED
// C++'s allocations; the other forms of operator new all end here.
void *operator new(size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *pointer = std::malloc(size ? size : 1))
        return pointer;
    throw std::bad_alloc();
}

void operator delete(void *pointer) noexcept
{
    std::free(pointer);
}

void operator delete(void *pointer, size_t) noexcept
{
    std::free(pointer);
}
#endif

class TestQtVelmoraAllocations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void steadyFrames_data();
    void steadyFrames();
    void steadyPictures_data();
    void steadyPictures();
};

namespace {

// What a step costs in allocations, counted over the whole process. With
// plain malloc interposed, operator new counts twice.
template <typename Step>
long allocationsOf(const Step &step)
{
    const long before = s_allocations.load();
    step();
    return s_allocations.load() - before;
}

} // namespace

void TestQtVelmoraAllocations::initTestCase()
{
#ifdef VELMORA_SANITIZED
    QSKIP("the sanitizers' allocators cannot be replaced by counting ones");
#endif
    // The counters see what they must, from the program's code and from
    // inside the toolkit.
    QVERIFY(allocationsOf([] { s_kept = new int(1); }) >= 1);
    delete s_kept;
    QVERIFY(allocationsOf([] { QVector<int> v(1000); }) >= 1);
    QVERIFY(allocationsOf([] { QImage image(64, 64, QImage::Format_RGB32); }) >= 1);
}

void TestQtVelmoraAllocations::steadyFrames_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("sources");
    QTest::addColumn<int>("bands");
    QTest::addColumn<double>("phase");

    QTest::newRow("full HD image, 20 sources, 2 bands") << QSize(240, 135) << 20 << 2 << -2500.0;
    QTest::newRow("1 source, 1 band") << QSize(240, 135) << 1 << 1 << 0.0;
    QTest::newRow("more bands than threads") << QSize(237, 131) << 5 << 7 << -123.4;
    QTest::newRow("more bands than rows") << QSize(17, 5) << 3 << 8 << 0.0;
    QTest::newRow("large image") << QSize(1920, 1080) << 20 << 2 << -2500.0;
    QTest::newRow("far phase, general path") << QSize(240, 135) << 20 << 2 << -1e16;
}

void TestQtVelmoraAllocations::steadyFrames()
{
    QFETCH(QSize, size);
    QFETCH(int, sources);
    QFETCH(int, bands);
    QFETCH(double, phase);

    QtVelmora view;
    *view.image() = QImage(size, QImage::Format_RGB32);
    QtVelmoraProbe::setSourceCount(view, sources);
    for (const QSharedPointer<CSource> &source : view.sources())
        source->randomize();
    QtVelmoraProbe::setBandCount(view, bands);
    QtVelmoraProbe::setPhase(view, phase);
    // The first frames may allocate: band tasks, pool threads, working memory.
    view.computeFrame();
    view.computeFrame();

    const long allocations = allocationsOf([&view] {
        for (int i = 0; i < 25; ++i)
            view.computeFrame();
    });
    QCOMPARE(allocations, 0L);

    // A new image size may allocate once, and then no more.
    *view.image() = QImage(size.width() + 3, size.height() + 2, QImage::Format_RGB32);
    for (const QSharedPointer<CSource> &source : view.sources())
        source->randomize();
    view.computeFrame();
    QCOMPARE(allocationsOf([&view] { view.computeFrame(); }), 0L);
}

void TestQtVelmoraAllocations::steadyPictures_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("window");

    QTest::newRow("full HD, 8 times") << QSize(240, 135) << QSize(1920, 1080);
    QTest::newRow("not a whole number of times") << QSize(227, 128) << QSize(1366, 768);
    QTest::newRow("smaller than the image") << QSize(240, 135) << QSize(100, 50);
}

void TestQtVelmoraAllocations::steadyPictures()
{
    // The raster path's share of a frame, stretching the image over the
    // window, allocates nothing either once it has its tables.
    QFETCH(QSize, image);
    QFETCH(QSize, window);
    QImage frame(image, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    QImage target(window, QImage::Format_RGB32);
    QPainter painter(&target);
    CNearestScaler scaler;
    scaler.paint(painter, frame, window, 0, window.height());
    scaler.paint(painter, frame, window, 0, window.height());

    const long allocations = allocationsOf([&] {
        for (int i = 0; i < 25; ++i)
            scaler.paint(painter, frame, window, 0, window.height());
    });
    QCOMPARE(allocations, 0L);
    painter.end();
    QCOMPARE(target.pixel(window.width() - 1, window.height() - 1), QColor(Qt::darkCyan).rgb());
}

QTEST_MAIN(TestQtVelmoraAllocations)
#include "testqtvelmoraallocations.moc"
