#include "view/cnearestscaler.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// Every pixel of the images here has a colour of its own (they are
// narrower and lower than 256 pixels), so a pixel taken from the wrong
// place shows.
QImage distinctImage(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x, y, (3 * x + 5 * y) % 256));
    }
    return image;
}

const QRgb kUntouched = qRgb(1, 2, 3);

} // namespace

class TestCNearestScaler : public QObject
{
    Q_OBJECT

private slots:
    void paint_data();
    void paint();
};

void TestCNearestScaler::paint_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");

    QTest::newRow("3 times") << QSize(8, 6) << QSize(24, 18) << 1.0 << 0 << 18;
    QTest::newRow("1 time") << QSize(9, 7) << QSize(9, 7) << 1.0 << 0 << 7;
    QTest::newRow("2.01 times, a centre on a border")
        << QSize(144, 96) << QSize(289, 193) << 1.0 << 0 << 193;
    QTest::newRow("6.02 times") << QSize(227, 128) << QSize(1366, 768) << 1.0 << 0 << 768;
    QTest::newRow("3.29 by 2.43 times") << QSize(7, 7) << QSize(23, 17) << 1.0 << 0 << 17;
    QTest::newRow("smaller than the image") << QSize(10, 9) << QSize(7, 4) << 1.0 << 0 << 4;
    QTest::newRow("rows 5 to 12 of 18") << QSize(8, 6) << QSize(24, 18) << 1.0 << 5 << 12;
    QTest::newRow("rows 7 to 60, 3.29 by 2.43 times")
        << QSize(31, 29) << QSize(102, 71) << 1.0 << 7 << 60;
    // A scaled screen: the painter works in logical pixels, and the view
    // scales it back to device pixels, where the rule is exact.
    QTest::newRow("ratio 2, 4 times") << QSize(36, 24) << QSize(144, 96) << 2.0 << 0 << 96;
    QTest::newRow("ratio 1.5, 4.51 times")
        << QSize(64, 43) << QSize(289, 193) << 1.5 << 0 << 193;
    QTest::newRow("ratio 1.25, rows 3 to 40")
        << QSize(30, 20) << QSize(101, 61) << 1.25 << 3 << 40;
}

void TestCNearestScaler::paint()
{
    // Target pixel x shows image column floor((2x + 1) w / 2W), the column
    // under its centre; rows likewise; only the rows asked for are painted.
    QFETCH(QSize, image);
    QFETCH(QSize, target);
    QFETCH(qreal, ratio);
    QFETCH(int, top);
    QFETCH(int, bottom);
    const QImage source = distinctImage(image);
    QImage picture(target, QImage::Format_RGB32);
    picture.fill(kUntouched);
    picture.setDevicePixelRatio(ratio);
    {
        // As the view paints: in device pixels.
        QPainter painter(&picture);
        if (ratio != 1.0)
            painter.scale(1.0 / ratio, 1.0 / ratio);
        CNearestScaler scaler;
        scaler.paint(painter, source, target, top, bottom);
    }
    const qint64 w = image.width();
    const qint64 h = image.height();
    const qint64 tw = target.width();
    const qint64 th = target.height();
    for (int y = 0; y < target.height(); ++y) {
        const int row = static_cast<int>((2 * y + 1) * h / (2 * th));
        for (int x = 0; x < target.width(); ++x) {
            const int column = static_cast<int>((2 * x + 1) * w / (2 * tw));
            const QRgb wanted = y >= top && y < bottom ? source.pixel(column, row) : kUntouched;
            const QRgb shown = picture.pixel(x, y);
            if (shown != wanted) {
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) shows %3, not %4")
                                     .arg(x).arg(y).arg(shown, 8, 16).arg(wanted, 8, 16)));
            }
        }
    }
}

QTEST_MAIN(TestCNearestScaler)
#include "testcnearestscaler.moc"
