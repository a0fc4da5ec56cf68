// The wave view after days and weeks of running: the phase falls by 2.5
// radians a second without bound, and every frame must stay defined (free of
// undefined behaviour under the sanitizer build) and exactly what the sources
// say, long after a 32-bit table index would have overflowed.
#include "render/qtvelmora.h"
#include "tests/support/qtvelmoraprobe.h"
#include "tests/oracle/oraclerenderer.h"

#include <QImage>
#include <QtTest>

#include <cmath>
#include <limits>

class TestQtVelmoraLongRun : public QObject
{
    Q_OBJECT

private slots:
    void framesStayDefined_data();
    void framesStayDefined();
};

void TestQtVelmoraLongRun::framesStayDefined_data()
{
    QTest::addColumn<double>("phase");
    // 25 frames a second lower the phase by 216,000 radians a day.
    QTest::newRow("one day") << -216000.0;
    QTest::newRow("32-bit index limit") << -2698607.0;
    QTest::newRow("just beyond it") << -2698608.0;
    QTest::newRow("two weeks") << -14 * 216000.0;
    QTest::newRow("a century") << -36525 * 216000.0;
    QTest::newRow("64-bit index limit") << -1.16e16;
    QTest::newRow("far beyond") << -1e300;
    QTest::newRow("lowest double") << std::numeric_limits<double>::lowest();
}

void TestQtVelmoraLongRun::framesStayDefined()
{
    QFETCH(double, phase);
    // As a child it starts at a widget's small default size, which keeps
    // the sanitizer builds quick.
    QWidget parent;
    QtVelmora view(&parent);
    QtVelmoraProbe::setPhase(view, phase);
    view.computeFrame();
    view.computeFrame();
    const double renderedAt = phase - 0.1;
    QCOMPARE(view.phase(), renderedAt - 0.1);

    const QImage &frame = *view.image();
    QVERIFY(frame.width() > 0 && frame.height() > 0);
    for (int y = 0; y < frame.height(); y += 7) {
        const QRgb *row = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); x += 7) {
            const QRgb expected = oraclePixel(view.sources(), renderedAt, x, y);
            if (row[x] != expected)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, not %4")
                                     .arg(x).arg(y).arg(row[x], 0, 16).arg(expected, 0, 16)));
        }
    }
}

QTEST_MAIN(TestQtVelmoraLongRun)
#include "testqtvelmoralongrun.moc"
