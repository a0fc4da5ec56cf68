#include "render/qtwidget.h"

#include <QImage>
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
    void ticksWhileHidden();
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
    QTest::newRow("empty") << QSize(0, 0) << 96 << 1 << QSize(0, 0);
}

void TestQtWidget::scaleFactor()
{
    QFETCH(QSize, size);
    QFETCH(int, dpi);
    QFETCH(int, factor);
    QFETCH(QSize, image);
    const int c = QtWidget::scaleFactor(size.width(), size.height(), dpi, dpi);
    QCOMPARE(c, factor);
    QCOMPARE(QSize(size.width() / c, size.height() / c), image);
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
    const CountingView view;
    const QSize minimum = QtWidget::minimumSizeHintFor(view.logicalDpiX(), view.logicalDpiY());
    QCOMPARE(view.minimumSizeHint(), minimum);
    QCOMPARE(view.sizeHint(), minimum * 2);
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

void TestQtWidget::ticksWhileHidden()
{
    // Never shown, so there is no texture to upload into: the tick still
    // asks for frames, and skips only the upload.
    CountingView view;
    QTRY_VERIFY_WITH_TIMEOUT(view.frames >= 3, 10000);
}

QTEST_MAIN(TestQtWidget)
#include "testqtwidget.moc"
