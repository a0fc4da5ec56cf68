#include "render/qtwidget.h"

#include <QImage>
#include <QScreen>
#include <QtTest>

namespace {

// The smallest view: it only counts the frames it is asked for.
class CountingView : public QtWidget
{
public:
    using QtWidget::QtWidget;
    void computeFrame() override { ++frames; }
    int frames = 0;
};

// The colour of image pixel (x, y) in the pattern below: red rises to the
// right, green downward, and blue alternates pixel by pixel, so that every
// pixel differs from each of its neighbours and a pixel shown in the wrong
// place, with the wrong channels or blended with a neighbour is told apart.
QRgb patternColor(const int &x, const int &y)
{
    return qRgb(x * 255 / 143, y * 255 / 95, (x + y) % 2 ? 0xFF : 0x00);
}

// A view whose frames are that pattern, at whatever size its image has.
class PatternView : public QtWidget
{
public:
    using QtWidget::QtWidget;
    void computeFrame() override
    {
        QImage &frame = *image();
        for (int y = 0; y < frame.height(); ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(frame.scanLine(y));
            for (int x = 0; x < frame.width(); ++x)
                row[x] = patternColor(x, y);
        }
    }
};

// The first pixel of the picture that is not the image enlarged c times
// with sharp edges, described; empty when there is none.
QString firstDifference(const QImage &picture, const QImage &image, const int &c)
{
    if (picture.size() != image.size() * c) {
        return QStringLiteral("picture of %1x%2 for an image of %3x%4")
            .arg(picture.width()).arg(picture.height())
            .arg(image.width()).arg(image.height());
    }
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb shown = picture.pixel(x, y) & 0x00FFFFFFu;
            const QRgb wanted = image.pixel(x / c, y / c) & 0x00FFFFFFu;
            if (shown != wanted) {
                return QStringLiteral("pixel (%1, %2) shows %3, not %4")
                    .arg(x).arg(y).arg(shown, 6, 16, QLatin1Char('0'))
                    .arg(wanted, 6, 16, QLatin1Char('0'));
            }
        }
    }
    return QString();
}

} // namespace

class TestQtWidget : public QObject
{
    Q_OBJECT

private slots:
    void scaleFactor_data();
    void scaleFactor();
    void sizeHints_data();
    void sizeHints();
    void sizeHintsOfAView();
    void blackBeforeTheFirstFrame();
    void pictureIsTheImage();
};

void TestQtWidget::scaleFactor_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("factor");
    QTest::addColumn<QSize>("image");

    QTest::newRow("1920x1080 at 96") << QSize(1920, 1080) << 96 << 8 << QSize(240, 135);
    QTest::newRow("800x600 at 96") << QSize(800, 600) << 96 << 4 << QSize(200, 150);
    QTest::newRow("288x192 at 96") << QSize(288, 192) << 96 << 2 << QSize(144, 96);
    QTest::newRow("152x112 at 96") << QSize(152, 112) << 96 << 1 << QSize(152, 112);
    QTest::newRow("1920x1080 at 120") << QSize(1920, 1080) << 120 << 7 << QSize(274, 154);
    QTest::newRow("1920x1080 at 144") << QSize(1920, 1080) << 144 << 6 << QSize(320, 180);
    QTest::newRow("1x1 at 96") << QSize(1, 1) << 96 << 1 << QSize(1, 1);
    // Narrower or lower than the factor: the image keeps a column and a row.
    QTest::newRow("2x1000 at 96") << QSize(2, 1000) << 96 << 3 << QSize(1, 333);
    QTest::newRow("1000x2 at 96") << QSize(1000, 2) << 96 << 3 << QSize(333, 1);
    QTest::newRow("empty") << QSize(0, 0) << 96 << 1 << QSize(1, 1);
}

void TestQtWidget::scaleFactor()
{
    QFETCH(QSize, size);
    QFETCH(int, dpi);
    QFETCH(int, factor);
    QFETCH(QSize, image);
    QCOMPARE(QtWidget::scaleFactor(size.width(), size.height(), dpi, dpi), factor);
    QCOMPARE(QtWidget::imageSizeFor(size.width(), size.height(), dpi, dpi), image);
}

void TestQtWidget::sizeHints_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("minimum");

    QTest::newRow("96") << 96 << QSize(144, 96);
    QTest::newRow("120") << 120 << QSize(180, 120);
    QTest::newRow("144") << 144 << QSize(216, 144);
    QTest::newRow("97: width truncates") << 97 << QSize(145, 97);
}

void TestQtWidget::sizeHints()
{
    QFETCH(int, dpi);
    QFETCH(QSize, minimum);
    QCOMPARE(QtWidget::minimumSizeHintFor(dpi, dpi), minimum);
}

void TestQtWidget::sizeHintsOfAView()
{
    // The test display has 96 dots per inch.
    const CountingView view;
    QCOMPARE(view.logicalDpiX(), 96);
    QCOMPARE(view.logicalDpiY(), 96);
    QCOMPARE(view.minimumSizeHint(), QSize(144, 96));
    QCOMPARE(view.sizeHint(), QSize(288, 192));
}

void TestQtWidget::blackBeforeTheFirstFrame()
{
    const CountingView view;
    const QImage &image = *view.image();
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image.size(), view.size());
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qRed(row[x]) || qGreen(row[x]) || qBlue(row[x]))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is not black").arg(x).arg(y)));
        }
    }
}

void TestQtWidget::pictureIsTheImage()
{
    // At 96 dpi a 288x192 view computes a 144x96 image, each pixel shown as
    // a 2x2 block: row 0 at the top, column 0 at the left, red as red, and
    // no pixel blended with its neighbours.
    PatternView view;
    view.setWindowFlags(Qt::FramelessWindowHint);
    view.resize(288, 192);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.devicePixelRatioF(), 1.0);
    QTRY_COMPARE(view.image()->size(), QSize(144, 96));
    // The first tick comes once the window is exposed.
    QTRY_COMPARE(view.image()->pixel(143, 0) & 0x00FFFFFFu, 0xFF00FFu);
    QCOMPARE(view.image()->pixel(0, 0) & 0x00FFFFFFu, 0x000000u);
    QCOMPARE(view.image()->pixel(0, 95) & 0x00FFFFFFu, 0x00FFFFu);
    QCOMPARE(view.image()->pixel(143, 95) & 0x00FFFFFFu, 0xFFFF00u);

    // What the view draws into its framebuffer...
    QTRY_COMPARE(firstDifference(view.grabFramebuffer(), *view.image(), 2), QString());
    // ...and what the window system shows of it.
    QScreen *screen = view.windowHandle()->screen();
    QTRY_COMPARE(
        firstDifference(screen->grabWindow(view.winId()).toImage(), *view.image(), 2),
        QString());
}

QTEST_MAIN(TestQtWidget)
#include "testqtwidget.moc"
