#include "render/cbandscheduler.h"
#include "render/csource.h"
#include "render/cwavekernel.h"
#include "render/qtvelmora.h"
#include "tests/support/qtvelmoraprobe.h"
#include "tests/support/cwavekernelprobe.h"
#include "tests/oracle/oraclerenderer.h"

#include "render/cgradient.h"
#include "render/ctable.h"

#include <QImage>
#include <QtTest>

#include <cmath>
#include <cstring>

// The fast renderer must give every pixel exactly the colour word that the
// straightforward one does, on every vector path this processor has, from
// the first frame to phases far beyond where a 32-bit table index ends.
class TestRenderExactness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void frames_data();
    void frames();
    void knifeEdges_data();
    void knifeEdges();

private:
    QString compareOnEveryPath(QtVelmora &view, const double &phase);

    QVector<CWaveKernel::Path> m_paths;
};

namespace {

// Debug builds with sanitizers run the reference many times slower.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif

// The phase after the given number of frames, lowered by 0.1 per frame as
// the view does it, so that the rounding builds up the same way.
double phaseAfter(const int &frames)
{
    double phase = 0.0;
    for (int i = 0; i < frames; ++i)
        phase -= 0.1;
    return phase;
}

// Where the truncated table index leaves 32 bits: -2^31 / 795.77...
constexpr double kEdge = -2698607.1;

// Every phase for the smaller frames; the largest, whose reference takes
// seconds, get one phase from each range (one alone in a slow build).
QVector<double> phasesFor(const int &pixels)
{
    if (pixels > 100000) {
        if (kSlowBuild)
            return { kEdge };
        return { phaseAfter(3), kEdge, -3e9 - 0.1 };
    }
    return {
        0.0, phaseAfter(1), phaseAfter(3), phaseAfter(57), phaseAfter(101), phaseAfter(1234),
        // The first frames index both signs; positive phases only one.
        123.4,
        kEdge + 12, kEdge, kEdge - 0.05, kEdge - 9,
        -3e9, -3e9 - 0.1, -3000000123.45,
        // Far beyond what the bracketed arithmetic takes on: the general path.
        -1e16, -2e16,
    };
}

QString describe(const QRgb &pixel)
{
    return QStringLiteral("0x%1").arg(pixel, 8, 16, QLatin1Char('0'));
}

// A view whose frame image has the given size, with the given number of
// sources placed reproducibly.
void prepare(QtVelmora &view, const int &width, const int &height, const int &sources)
{
    *view.image() = QImage(width, height, QImage::Format_RGB32);
    QtVelmoraProbe::setSourceCount(view, sources);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(static_cast<uint>(width * 7919 + height * 104729 + sources));
    QT_WARNING_POP
    for (const QSharedPointer<CSource> &source : view.sources())
        source->randomize();
}

// The colour of a source for table index i, wrapped into the table.
QRgb colorForIndex(const CSource &source, const qint64 &i)
{
    const QVector<double> &sines = source.table()->values();
    const qint64 size = sines.size();
    const double v = sines.at(static_cast<int>(((i % size) + size) % size));
    return source.gradient()->colorForSine(v);
}

// Phases at which a pixel's colour hangs on the exact IEEE operations: a
// renderer that rounds differently gives that pixel another colour. The
// search stops at the first phase it finds after "around".
//
// Division: r2 / scale differs in its last bit from r2 * (1 / scale), and
// the phase puts the table index's truncation between the two.
double divisionEdge(const CSource &source, const double &around, QPoint *pixel)
{
    const double scale = source.scale();
    const double indexScale = source.table()->indexScale();
    for (int y = source.y0(); y >= 0; --y) {
        for (int x = source.x0(); x >= 0; --x) {
            const double r2 = source.dx2(x) + source.dy2(y);
            const double q = r2 / scale;
            const double wrong = r2 * (1 / scale);
            if (q == wrong)
                continue;
            const double first = std::floor(indexScale * (q + around));
            for (double n = first; n < first + 2000; ++n) {
                double phase = n / indexScale - q;
                phase = std::nextafter(phase, -HUGE_VAL);
                phase = std::nextafter(phase, -HUGE_VAL);
                for (int step = 0; step < 80; ++step) {
                    phase = std::nextafter(phase, HUGE_VAL);
                    const double right = indexScale * (q + phase);
                    const double off = indexScale * (wrong + phase);
                    if (std::trunc(right) != std::trunc(off)
                        && source.color(phase, r2) != colorForIndex(source, qint64(off))) {
                        *pixel = QPoint(x, y);
                        return phase;
                    }
                }
            }
        }
    }
    return qQNaN();
}

// Product: at the source's centre the argument is the phase itself, and
// indexScale * phase rounds onto a whole number from the side of zero, so
// the exact product, or one fused with any later step, truncates to the
// next index toward zero.
double productEdge(const CSource &source, const double &around, QPoint *pixel)
{
    const double indexScale = source.table()->indexScale();
    *pixel = QPoint(source.x0(), source.y0());
    const double first = std::trunc(indexScale * around);
    for (double n = first; std::fabs(n - first) < 20000; n += around < 0 ? -1 : 1) {
        double phase = n / indexScale;
        for (int step = 0; step < 40; ++step) {
            phase = std::nextafter(phase, step < 20 ? -HUGE_VAL : HUGE_VAL);
            if (indexScale * phase != n)
                continue;
            const double residual = std::fma(indexScale, phase, -n);
            if (residual == 0 || (residual < 0) != (n > 0))
                continue;
            const qint64 exact = qint64(n) + (n > 0 ? -1 : 1);
            if (source.color(phase, 0.0) != colorForIndex(source, exact))
                return phase;
        }
    }
    return qQNaN();
}

} // namespace

void TestRenderExactness::initTestCase()
{
    for (const CWaveKernel::Path path :
         { CWaveKernel::Portable, CWaveKernel::Sse2, CWaveKernel::Avx2, CWaveKernel::Avx512 }) {
        if (CWaveKernel::isSupported(path))
            m_paths.append(path);
    }
    QStringList names;
    for (const CWaveKernel::Path path : qAsConst(m_paths))
        names.append(QString::fromLatin1(CWaveKernel::pathName(path)));
    qInfo("vector paths checked: %s", qPrintable(names.join(QStringLiteral(", "))));
}

void TestRenderExactness::cleanupTestCase()
{
    CWaveKernelProbe::setPath(CWaveKernel::bestPath());
}

void TestRenderExactness::frames_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("sources");
    QTest::addColumn<int>("bands");

    const QSize sizes[] = { { 240, 135 }, { 237, 131 }, { 17, 5 }, { 1, 1 }, { 1920, 1080 } };
    const int counts[] = { 1, 2, 20 };
    int bands = 0;
    for (const QSize &size : sizes) {
        for (const int count : counts) {
            // Band counts from 1 to 8, including more bands than rows.
            bands = bands % 8 + 1;
            QTest::addRow("%dx%d, %d sources, %d bands", size.width(), size.height(), count,
                          bands)
                << size.width() << size.height() << count << bands;
        }
    }
    // Narrow frames in one band: rows lie farther from a centre than any
    // column does, so row colours must not be borrowed from past a source's
    // last column.
    QTest::newRow("40x30, 20 sources, 1 band") << 40 << 30 << 20 << 1;
    QTest::newRow("24x100, 20 sources, 1 band") << 24 << 100 << 20 << 1;
}

void TestRenderExactness::frames()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, sources);
    QFETCH(int, bands);

    QtVelmora view;
    prepare(view, width, height, sources);
    QtVelmoraProbe::setBandCount(view, bands);
    for (const double phase : phasesFor(width * height)) {
        const QString error = compareOnEveryPath(view, phase);
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
    }
}

void TestRenderExactness::knifeEdges_data()
{
    QTest::addColumn<bool>("division");
    QTest::addColumn<int>("sources");
    QTest::addColumn<double>("around");

    QTest::newRow("division, 1 source, early frames") << true << 1 << -4.0;
    QTest::newRow("division, last of 2 sources, first frame") << true << 2 << 0.0;
    QTest::newRow("product, 1 source, positive phase") << false << 1 << 123.4;
    QTest::newRow("product, last of 2 sources, after 1234 frames") << false << 2 << -123.4;
    QTest::newRow("product, 1 source, far phase") << false << 1 << -3e9;
}

void TestRenderExactness::knifeEdges()
{
    QFETCH(bool, division);
    QFETCH(int, sources);
    QFETCH(double, around);

    QtVelmora view;
    prepare(view, 240, 135, sources);
    QtVelmoraProbe::setBandCount(view, 2);
    const CSource &source = *view.sources().last();
    QPoint pixel;
    const double phase = division ? divisionEdge(source, around, &pixel)
                                  : productEdge(source, around, &pixel);
    QVERIFY2(!qIsNaN(phase), "no knife-edge phase found");
    const QString error = compareOnEveryPath(view, phase);
    if (!error.isEmpty())
        QFAIL(qPrintable(error));
}

// Renders the frame at the phase with the straightforward renderer and
// through computeFrame() on every vector path; describes the first pixel
// that differs, if any.
QString TestRenderExactness::compareOnEveryPath(QtVelmora &view, const double &phase)
{
    const int width = view.image()->width();
    const int height = view.image()->height();
    // Only the phases far beyond 2^52 table steps may leave the bracketed
    // arithmetic: elsewhere the general path would pass this test unseen.
    const bool general = std::fabs(phase) > 1e15;
    for (int i = 0; i < view.bandCount(); ++i) {
        const QPair<int, int> band = CBandScheduler::bandRange(i, height, view.bandCount());
        for (const QSharedPointer<CSource> &source : view.sources()) {
            if (band.first < band.second
                && CWaveKernelProbe::isBracketed(*source, width, band.first, band.second, phase)
                    == general) {
                return QStringLiteral("phase %1, rows %2 to %3: the %4 path was taken")
                    .arg(phase, 0, 'g', 17)
                    .arg(band.first)
                    .arg(band.second)
                    .arg(general ? QStringLiteral("bracketed") : QStringLiteral("general"));
            }
        }
    }
    QImage expected(width, height, QImage::Format_RGB32);
    oracleRenderRows(expected.bits(), expected.bytesPerLine(), width, 0, height,
                     view.sources(), phase);
    for (const CWaveKernel::Path path : qAsConst(m_paths)) {
        if (!CWaveKernelProbe::setPath(path))
            return QStringLiteral("cannot choose a supported path");
        // A colour no source gives, to show any pixel left unwritten.
        view.image()->fill(0x5A5A5A5Au);
        QtVelmoraProbe::setPhase(view, phase);
        view.computeFrame();
        const QImage &actual = *view.image();
        for (int y = 0; y < height; ++y) {
            const QRgb *want = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
            const QRgb *got = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
            if (std::memcmp(want, got, sizeof(QRgb) * width) == 0)
                continue;
            int x = 0;
            while (want[x] == got[x])
                ++x;
            return QStringLiteral("path %1, phase %2: pixel (%3, %4) is %5, not %6")
                .arg(QLatin1String(CWaveKernel::pathName(path)))
                .arg(phase, 0, 'g', 17)
                .arg(x)
                .arg(y)
                .arg(describe(got[x]), describe(want[x]));
        }
    }
    return QString();
}

QTEST_MAIN(TestRenderExactness)
#include "testrenderexactness.moc"
