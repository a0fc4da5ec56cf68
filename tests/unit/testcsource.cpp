/*
 * Checks how CSource picks a random centre and end colour, and how it turns a phase and a squared
 * distance into a gradient colour. For randomize(), the test searches for a seed that yields the
 * wanted centre, lets the source draw from it, then seeds again and replays the same draws by
 * hand. This ties the test to the exact order and number of draws. For color(), the inputs are
 * worked back from sine table entries.
 */
#include "render/csource.h"
#include "render/cgradient.h"
#include "render/ctablesin.h"
#include "render/qtvelmora.h"

#include <QImage>
#include <QtTest>

#include <algorithm>

namespace {

// The sources draw from qsrand()/qrand(); the tests seed and replay them.
#define DEPRECATED_BEGIN QT_WARNING_PUSH QT_WARNING_DISABLE_DEPRECATED
#define DEPRECATED_END QT_WARNING_POP

// A seed whose first two draws place the centre at (x0, y0) in a w x h image.
uint seedForCentre(const int &w, const int &h, const int &x0, const int &y0)
{
    DEPRECATED_BEGIN
    for (uint seed = 1; seed < 50000000; ++seed) {
        qsrand(seed);
        // The row must be drawn before the column, as the source does. In a 1x1 image any draw
        // modulo 1 is 0, so the first seed fits.
        const int row = qrand() % h;
        if (row == y0 && qrand() % w == x0)
            return seed;
    }
    DEPRECATED_END
    return 0;
}

} // namespace

class TestCSource : public QObject
{
    Q_OBJECT

private slots:
    void randomize_data();
    void randomize();
    void color_data();
    void color();
};

void TestCSource::randomize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<double>("scale");

    // The scale is a tenth of the squared distance to the farthest corner, taking the larger of c
    // and size - c on each axis. For the middle centre that is 120 across and 135 - 67 = 68 down.
    QTest::newRow("240x135, centre at the origin")
        << QSize(240, 135) << QPoint(0, 0) << 0.1 * (240 * 240 + 135 * 135);
    QTest::newRow("240x135, centre in the middle")
        << QSize(240, 135) << QPoint(120, 67) << 0.1 * (120 * 120 + 68 * 68);
    QTest::newRow("240x135, centre at the far corner")
        << QSize(240, 135) << QPoint(239, 134) << 0.1 * (239 * 239 + 134 * 134);
    QTest::newRow("1x1") << QSize(1, 1) << QPoint(0, 0) << 0.1 * 2;
    // No valid centre exists; the source behaves as on a single pixel
    // instead of drawing modulo zero.
    QTest::newRow("empty image") << QSize(0, 0) << QPoint(0, 0) << 0.1 * 2;
}

void TestCSource::randomize()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, centre);
    QFETCH(double, scale);

    QWidget parent;
    QtVelmora view(&parent);
    *view.image() = QImage(size, QImage::Format_RGB32);
    CTableSin table;
    CSource source(&view, &table);

    // Without this clamp the empty image would make the seed search divide by zero.
    const int w = std::max(1, size.width());
    const int h = std::max(1, size.height());
    const uint seed = seedForCentre(w, h, centre.x(), centre.y());
    // Zero means the search found nothing, which is why it starts at seed 1.
    QVERIFY(seed != 0);

    DEPRECATED_BEGIN
    qsrand(seed);
    source.randomize();
    // Nothing else may draw between seeding and this line, or the comparison with the sixth
    // replayed draw loses its meaning.
    const int afterRandomize = qrand();
    qsrand(seed);
    // Skips the two draws that chose the row and the column.
    qrand();
    qrand();
    const int blue = qrand() % 256;
    const int green = qrand() % 256;
    const int red = qrand() % 256;
    const int sixth = qrand();
    DEPRECATED_END

    // Row first, then column, then blue, green, red: five draws, no more.
    QCOMPARE(source.x0(), centre.x());
    QCOMPARE(source.y0(), centre.y());
    QCOMPARE(afterRandomize, sixth);
    // Compared with == because QCOMPARE allows doubles a small tolerance. Seventeen digits show
    // any difference in the message.
    QVERIFY2(source.scale() == scale, qPrintable(QString::number(source.scale(), 'g', 17)));

    const CGradient *gradient = source.gradient();
    QCOMPARE(gradient->colors().size(), 2000);
    QCOMPARE(gradient->colorAt(0.0), QRgb(0xFF000000));
    QCOMPARE(gradient->colorAt(1.0), qRgb(red, green, blue));

    // Every pixel's squared distance stays within 0 ... 10 scales.
    double farthest = 0;
    for (int x = 0; x < w; ++x) {
        QCOMPARE(source.dx2(x), double((centre.x() - x) * (centre.x() - x)));
        for (int y = 0; y < h; ++y)
            farthest = std::max(farthest, (source.dx2(x) + source.dy2(y)) / source.scale());
    }
    for (int y = 0; y < h; ++y)
        QCOMPARE(source.dy2(y), double((centre.y() - y) * (centre.y() - y)));
    // With the centre at the origin of 240x135, the last pixel gives (239² + 134²) / 7582.5, about
    // 9.9.
    QVERIFY(farthest <= 10.0);
}

void TestCSource::color_data()
{
    QTest::addColumn<double>("phase");
    QTest::addColumn<double>("distance"); // squared distance in scales
    QTest::addColumn<int>("entry");

    // Sine table entries 1250 and 3750 are exactly 1 and -1.
    const double indexScale = CTableSin().indexScale();
    // The extra half keeps the index clear of rounding: 1250.5 truncates to 1250. A sine of 1, 0
    // and -1 is expected at entries 1998, 999 and 0.
    QTest::newRow("crest") << 0.0 << 1250.5 / indexScale << 1998;
    QTest::newRow("trough") << 0.0 << 3750.5 / indexScale << 0;
    QTest::newRow("crest through the phase") << 1250.5 / indexScale - 1.0 << 1.0 << 1998;
    // The index is -1250.5, which truncates to -1250 and wraps to 3750.
    QTest::newRow("trough at the centre, negative phase")
        << (3749.5 - 5000) / indexScale << 0.0 << 0;
    QTest::newRow("zero") << 0.0 << 0.0 << 999;
}

void TestCSource::color()
{
    QFETCH(double, phase);
    QFETCH(double, distance);
    QFETCH(int, entry);

    QWidget parent;
    QtVelmora view(&parent);
    CTableSin table;
    CSource source(&view, &table);

    // The distance is multiplied by the source's own scale, so the expected entry does not depend
    // on which scale the source has.
    const QRgb color = source.color(phase, distance * source.scale());
    QCOMPARE(color, source.gradient()->entry(entry));
    if (entry == 0)
        QCOMPARE(color, QRgb(0xFF000000));
}

QTEST_MAIN(TestCSource)
#include "testcsource.moc"
