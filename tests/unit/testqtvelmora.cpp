#include "render/qtvelmora.h"
#include "render/cwaveframe.h"
#include "render/qtrunnablevelmora.h"
#include "tests/support/qtvelmoraprobe.h"
#include "render/csource.h"
#include "render/ctable.h"
#include "render/rgb.h"
#include "tests/oracle/oraclerenderer.h"

#include <QImage>
#include <QtTest>

#include <cstring>

class TestQtVelmora : public QObject
{
    Q_OBJECT

private slots:
    void average_data();
    void average();
    void bandTask_data();
    void bandTask();
    void frame_data();
    void frame();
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
    QtRunnableVelmora task(nullptr, &frame, first, end);
    // It reads the description anew each time it runs.
    for (const double phase : { -123.4, 2.5 }) {
        // A word no source gives (fill() would make it opaque).
        std::memset(image.bits(), 0x5A, static_cast<size_t>(image.sizeInBytes()));
        frame.phase = phase;
        task.render();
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
    QtVelmoraProbe::setPhase(view, -1250.5 / source.table()->indexScale());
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
