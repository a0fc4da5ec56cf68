#include "render/qtvelmora.h"
#include "render/cwaveframe.h"
#include "render/qtrunnablevelmora.h"
#include "tests/support/qtvelmoraprobe.h"
#include "render/csource.h"
#include "render/rgb.h"
#include "tests/oracle/oraclerenderer.h"

#include <QImage>
#include <QThread>
#include <QtTest>

#include <cstring>

namespace {

const double kIndexScale = 795.7747154594767;

QString bandsText(const int &h, const int &n)
{
    QStringList bands;
    for (int i = 0; i < n; ++i) {
        const QPair<int, int> band = QtVelmora::bandRange(i, h, n);
        bands << QStringLiteral("%1-%2").arg(band.first).arg(band.second);
    }
    return bands.join(QLatin1Char(' '));
}

} // namespace

class TestQtVelmora : public QObject
{
    Q_OBJECT

private slots:
    void average_data();
    void average();
    void bandRange_data();
    void bandRange();
    void bandTask_data();
    void bandTask();
    void construction();
    void frame_data();
    void frame();
    void noBand_data();
    void noBand();
    void phaseAfterThreeFrames();
    void singleSource();
};

void TestQtVelmora::average_data()
{
    QTest::addColumn<QVector<QRgb>>("colors");
    QTest::addColumn<QRgb>("result");

    QTest::newRow("rounds down per channel")
        << QVector<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 1)} << QRgb(0x007F7F80);
    QTest::newRow("no carry between channels")
        << QVector<QRgb>{qRgb(16, 32, 48), qRgb(64, 80, 96)} << QRgb(0x00283848);
    QTest::newRow("red, green, blue in turn")
        << QVector<QRgb>{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}
        << QRgb(0x003F3F7F);
    QTest::newRow("equal colours lose the top byte")
        << QVector<QRgb>{QRgb(0xFF123456), QRgb(0xFF123456)} << QRgb(0x00123456);
}

void TestQtVelmora::average()
{
    QFETCH(QVector<QRgb>, colors);
    QFETCH(QRgb, result);
    QRgb pixel = colors.first();
    for (int i = 1; i < colors.size(); ++i)
        pixel = averageRgb(pixel, colors.at(i));
    QCOMPARE(pixel, result);
}

void TestQtVelmora::bandRange_data()
{
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("bands");

    QTest::newRow("3 rows, 8 bands") << 3 << 8 << "0-0 0-0 0-1 1-1 1-1 1-2 2-2 2-3";
    QTest::newRow("135 rows, 8 bands")
        << 135 << 8 << "0-16 16-33 33-50 50-67 67-84 84-101 101-118 118-135";
    QTest::newRow("1080 rows, 6 bands")
        << 1080 << 6 << "0-180 180-360 360-540 540-720 720-900 900-1080";
    QTest::newRow("one band") << 7 << 1 << "0-7";
}

void TestQtVelmora::bandRange()
{
    QFETCH(int, h);
    QFETCH(int, n);
    QFETCH(QString, bands);
    QCOMPARE(bandsText(h, n), bands);
}

void TestQtVelmora::bandTask_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("end");
    QTest::newRow("rows inside") << 3 << 7;
    QTest::newRow("no row") << 4 << 4;
    QTest::newRow("rows past the last") << 8 << 20;
    QTest::newRow("rows before the first") << -3 << 2;
}

void TestQtVelmora::bandTask()
{
    QFETCH(int, first);
    QFETCH(int, end);
    QWidget parent;
    QtVelmora view(&parent);
    *view.image() = QImage(24, 10, QImage::Format_RGB32);
    for (const QSharedPointer<CSource> &source : view.sources())
        source->randomize();
    view.image()->fill(0x00ABCDEF);
    const QImage viewBefore = view.image()->copy();

    // A frame of its own, described apart from the view's image and phase:
    // the task renders from the description and from nothing else.
    QImage image(24, 10, QImage::Format_RGB32);
    CWaveFrame frame = CWaveFrame::describe(image, view.sources(), 0.0);
    QtRunnableVelmora task(&frame, first, end);
    // It reads the description anew each time it runs.
    for (const double phase : { -123.4, 2.5 }) {
        // A word no source gives (fill() would make it opaque).
        std::memset(image.bits(), 0x5A, static_cast<size_t>(image.sizeInBytes()));
        frame.phase = phase;
        task.run();
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            const bool inBand = y >= first && y < end;
            for (int x = 0; x < image.width(); ++x) {
                if (row[x] != (inBand ? oraclePixel(view.sources(), phase, x, y) : 0x5A5A5A5Au))
                    ++wrong;
            }
        }
        QCOMPARE(wrong, 0);
    }
    QCOMPARE(*view.image(), viewBefore);
    QCOMPARE(view.phase(), 0.0);
}

void TestQtVelmora::construction()
{
    QWidget parent;
    const QtVelmora view(&parent);
    QCOMPARE(view.phase(), 0.0);
    QCOMPARE(view.bandCount(), QThread::idealThreadCount());
    QVERIFY(view.sources().size() >= 1);
    QVERIFY(view.sources().size() <= 20);
}

void TestQtVelmora::frame_data()
{
    QTest::addColumn<int>("bands");
    QTest::newRow("1") << 1;
    QTest::newRow("3") << 3;
    QTest::newRow("7") << 7;
    QTest::newRow("more bands than rows") << 64;
}

void TestQtVelmora::frame()
{
    QFETCH(int, bands);
    QWidget parent;
    QtVelmora view(&parent);
    *view.image() = QImage(40, 30, QImage::Format_RGB32);
    for (const QSharedPointer<CSource> &source : view.sources())
        source->randomize();
    view.image()->fill(0x00ABCDEF);
    QtVelmoraProbe::setBandCount(view, bands);
    QtVelmoraProbe::setPhase(view, -1.5);

    view.computeFrame();

    // Every row once, in the frame's phase; the phase falls only afterwards.
    QCOMPARE(view.phase(), -1.5 - 0.1);
    QtVelmoraProbe::setPhase(view, -1.5);
    const QImage &image = *view.image();
    int different = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] != oraclePixel(view.sources(), view.phase(), x, y))
                ++different;
        }
    }
    QCOMPARE(different, 0);
}

void TestQtVelmora::noBand_data()
{
    QTest::addColumn<int>("bands");
    QTest::newRow("0") << 0;
    QTest::newRow("-1") << -1;
}

void TestQtVelmora::noBand()
{
    QFETCH(int, bands);
    QWidget parent;
    QtVelmora view(&parent);
    view.image()->fill(0x00123456);
    const QImage before = view.image()->copy();
    QtVelmoraProbe::setBandCount(view, bands);

    view.computeFrame();

    QCOMPARE(*view.image(), before);
    QVERIFY(view.phase() == 0.0 - 0.1);
}

void TestQtVelmora::phaseAfterThreeFrames()
{
    QWidget parent;
    QtVelmora view(&parent);
    view.computeFrame();
    view.computeFrame();
    view.computeFrame();
    // Three separate subtractions, not one multiplication.
    const double expected = ((0.0 - 0.1) - 0.1) - 0.1;
    QVERIFY(expected != -0.3);
    QVERIFY2(view.phase() == expected, qPrintable(QString::number(view.phase(), 'g', 17)));
}

void TestQtVelmora::singleSource()
{
    // One view in twenty has a single source. Its picture is that source's
    // colours as they are, blended with nothing.
    QWidget parent;
    QtVelmora view(&parent);
    QtVelmoraProbe::setSourceCount(view, 1);

    // The centre pixel in a trough reads the first gradient entry, the
    // opaque black stop; it must reach the image as it is.
    const CSource &source = *view.sources().first();
    QtVelmoraProbe::setPhase(view, -1250.5 / kIndexScale);
    const double phase = view.phase();
    view.computeFrame();

    // Raw words: QImage::pixel() would set the top byte of every pixel.
    const QImage &image = *view.image();
    const auto word = [&image](const int &x, const int &y) {
        return reinterpret_cast<const QRgb *>(image.constScanLine(y))[x];
    };
    QCOMPARE(word(source.x0(), source.y0()), QRgb(0xFF000000));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb color = source.color(phase, source.dx2(x) + source.dy2(y));
            const QRgb pixel = word(x, y);
            if (pixel != color)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 instead of %4")
                                     .arg(x).arg(y).arg(pixel, 8, 16).arg(color, 8, 16)));
        }
    }
}

QTEST_MAIN(TestQtVelmora)
#include "testqtvelmora.moc"
