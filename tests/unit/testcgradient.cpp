/*
 * Checks CGradient's table and direct lookup, and the lerpRgb() blend, against exact pixel values.
 * Stops are added in order, build() fills a table of 2000 entries read through entry(), and
 * colorAt() answers for a position t from the stops alone. The expected values pin down truncation
 * instead of rounding, and tell an end stop returned as stored from a blended colour by the top
 * byte.
 */
#include "render/cgradient.h"
#include "render/rgb.h"

#include <QColor>
#include <QtTest>

#include <limits>

class TestCGradient : public QObject
{
    Q_OBJECT

private slots:
    void blackToWhite_data();
    void blackToWhite();
    void colorAtEdges_data();
    void colorAtEdges();
    void threeStops();
    void rebuild();
    void lerp_data();
    void lerp();

private:
    // Not a slot, so Qt Test does not run it; the tests that need a two-stop gradient share it.
    static void blackToWhite(CGradient *gradient);
};

void TestCGradient::blackToWhite(CGradient *gradient)
{
    gradient->addStop(QColor(Qt::black).rgb());
    gradient->addStop(qRgb(255, 255, 255));
    gradient->build();
}

void TestCGradient::blackToWhite_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QRgb>("color");

    // The first entry is the first stop itself, in its stored form; every
    // interpolated entry has the top byte 0.
    QTest::newRow("0") << 0 << QRgb(0xFF000000);
    // t = 1/2000, and 255 * 0.0005 = 0.1275 truncates to 0: black again, but blended, so only the
    // top byte differs from entry 0.
    QTest::newRow("1") << 1 << QRgb(0x00000000);
    // f = 0.5: 127.5 truncates.
    QTest::newRow("1000") << 1000 << QRgb(0x007F7F7F);
    QTest::newRow("1998") << 1998 << QRgb(0x00FEFEFE);
    // t = 0.9995: the last stop is never reached.
    QTest::newRow("1999") << 1999 << QRgb(0x00FEFEFE);
}

void TestCGradient::blackToWhite()
{
    QFETCH(int, index);
    QFETCH(QRgb, color);
    CGradient gradient;
    blackToWhite(&gradient);
    QCOMPARE(gradient.colors().size(), 2000);
    QCOMPARE(gradient.entry(index), color);
}

void TestCGradient::colorAtEdges_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<QRgb>("color");

    QTest::newRow("-0.5: first stop") << -0.5 << QRgb(0xFF000000);
    QTest::newRow("0: first stop") << 0.0 << QRgb(0xFF000000);
    QTest::newRow("1: last stop") << 1.0 << QRgb(0xFFFFFFFF);
    QTest::newRow("2: last stop") << 2.0 << QRgb(0xFFFFFFFF);
    // NaN compares false with every bound, so this row pins down which end it falls to.
    QTest::newRow("NaN: last stop") << std::numeric_limits<double>::quiet_NaN()
                                    << QRgb(0xFFFFFFFF);
    QTest::newRow("0.25") << 0.25 << QRgb(0x003F3F3F);
}

void TestCGradient::colorAtEdges()
{
    QFETCH(double, t);
    QFETCH(QRgb, color);
    CGradient gradient;
    blackToWhite(&gradient);
    QCOMPARE(gradient.colorAt(t), color);
}

void TestCGradient::threeStops()
{
    // Stops at t = 0, 0.5 and 1; each half blends its own pair.
    CGradient gradient;
    gradient.addStop(qRgb(0, 0, 0));
    gradient.addStop(qRgb(200, 0, 0));
    gradient.addStop(qRgb(200, 100, 0));
    // No build() is needed here. t = 0.25 is halfway through the first pair: 200 * 0.5 = 100 =
    // 0x64. At 0.75 green is halfway to 100: 50 = 0x32.
    QCOMPARE(gradient.colorAt(0.25), QRgb(0x00640000));
    QCOMPARE(gradient.colorAt(0.5), QRgb(0x00C80000));
    QCOMPARE(gradient.colorAt(0.75), QRgb(0x00C83200));
}

void TestCGradient::rebuild()
{
    // clear() drops the old stops: the new table comes from the new ones only.
    CGradient gradient;
    blackToWhite(&gradient);
    gradient.clear();
    QVERIFY(gradient.colors().isEmpty());
    gradient.addStop(QColor(Qt::black).rgb());
    gradient.addStop(qRgb(0, 0, 200));
    gradient.build();
    QCOMPARE(gradient.colors().size(), 2000);
    // Halfway to blue 200 is 100 = 0x64. Had the old black and white stayed in front, the middle
    // would blend white with black and give 0x7F7F7F.
    QCOMPARE(gradient.entry(1000), QRgb(0x00000064));
}

void TestCGradient::lerp_data()
{
    QTest::addColumn<QRgb>("a");
    QTest::addColumn<QRgb>("b");
    QTest::addColumn<double>("f");
    QTest::addColumn<QRgb>("result");

    QTest::newRow("half of white truncates") << QRgb(0xFF000000) << QRgb(0xFFFFFFFF) << 0.5
                                             << QRgb(0x007F7F7F);
    QTest::newRow("f = 0 drops the top byte") << QRgb(0xFF102030) << QRgb(0xFF405060) << 0.0
                                              << QRgb(0x00102030);
    // Even at f = 1 the blend clears the top byte, unlike colorAt(1), which returns the stop
    // itself.
    QTest::newRow("f = 1") << QRgb(0xFF102030) << QRgb(0xFF405060) << 1.0
                           << QRgb(0x00405060);
    // Red falls to 255 * 0.75 = 191.25, so 0xBF; blue rises to 63.75, so 0x3F.
    QTest::newRow("channels apart") << QRgb(0x00FF0000) << QRgb(0x000000FF) << 0.25
                                    << QRgb(0x00BF003F);
    // The result is truncated, not the step: 255 - 127.5 = 127.5 gives 0x7F, where a step cut to
    // 127 would give 0x80.
    QTest::newRow("downward") << QRgb(0x00FFFFFF) << QRgb(0x00000000) << 0.5
                              << QRgb(0x007F7F7F);
}

void TestCGradient::lerp()
{
    QFETCH(QRgb, a);
    QFETCH(QRgb, b);
    QFETCH(double, f);
    QFETCH(QRgb, result);
    QCOMPARE(lerpRgb(a, b, f), result);
}

QTEST_GUILESS_MAIN(TestCGradient)
#include "testcgradient.moc"
