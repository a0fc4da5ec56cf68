#include "tests/support/countingview.h"
#include "tests/support/qtglcontextprobe.h"
#include "tests/support/serverstretchprobe.h"
#include "view/cgraphics.h"
#include "view/qtglcontext.h"
#include "view/qtwidget.h"

#include <QImage>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QScreen>
#include <QtTest>

#include <algorithm>

Q_DECLARE_METATYPE(CGraphics::Path)
Q_DECLARE_METATYPE(QtGLContext::Sampling)

namespace {

// The colour of image pixel (x, y) in the pattern below: red rises to the
// right, green downward, and blue alternates pixel by pixel, so that every
// pixel differs from each of its neighbours and a pixel shown in the wrong
// place, with the wrong channels or blended with a neighbour is told apart.
// (The images here are narrower and lower than 256 pixels.)
QRgb patternColor(const int &x, const int &y)
{
    return qRgb(x % 256, y % 256, (x + y) % 2 ? 0xFF : 0x00);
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

// The image stretched over W x H pixels the one way both paths must show
// it: pixel x shows image column floor((2x + 1) w / 2W), the column under
// its centre, which is what OpenGL's nearest sampling gives; rows likewise.
QImage reference(const QImage &image, const QSize &size)
{
    QImage picture(size, QImage::Format_RGB32);
    const qint64 w = image.width();
    const qint64 h = image.height();
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int column = static_cast<int>((2 * x + 1) * w / (2 * size.width()));
            const int row = static_cast<int>((2 * y + 1) * h / (2 * size.height()));
            picture.setPixel(x, y, image.pixel(column, row));
        }
    }
    return picture;
}

// The first pixel where a picture is not the wanted one, described; empty
// when there is none.
QString firstDifference(const QImage &picture, const QImage &wanted)
{
    if (picture.size() != wanted.size()) {
        return QStringLiteral("picture of %1x%2, not %3x%4")
            .arg(picture.width()).arg(picture.height())
            .arg(wanted.width()).arg(wanted.height());
    }
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb shown = picture.pixel(x, y) & 0x00FFFFFFu;
            const QRgb expected = wanted.pixel(x, y) & 0x00FFFFFFu;
            if (shown != expected) {
                return QStringLiteral("pixel (%1, %2) shows %3, not %4")
                    .arg(x).arg(y).arg(shown, 6, 16, QLatin1Char('0'))
                    .arg(expected, 6, 16, QLatin1Char('0'));
            }
        }
    }
    return QString();
}

// What the view draws: what OpenGL draws into the window, read back before
// it is shown; what the display server stretches, drawn as into the window
// into an off-screen picture (as into a window wholly seen, unless said
// otherwise); or the picture that the view paints into the window's backing
// store.
QImage drawnPicture(QtWidget &view, const bool &wholly = true)
{
    if (view.drawsWithOpenGL())
        return QtGLContextProbe::grab(view);
    if (view.stretchesOnServer()) {
        return ServerStretchProbe::grab(*view.image(), view.size() * view.devicePixelRatioF(),
                                        wholly);
    }
    return view.grab().toImage();
}

// What the window system shows of the view's window.
QImage shownPicture(QtWidget &view)
{
    return view.windowHandle()->screen()->grabWindow(view.winId()).toImage();
}

const char *pathName(const CGraphics::Path &path)
{
    return path == CGraphics::OpenGL ? "OpenGL" : "raster";
}

// Empty where the window shows the view's whole image, stretched; else what
// differs.
QString showsItsImage(PatternView &view)
{
    const QSize image = view.image()->size();
    if (view.image()->pixel(image.width() - 1, image.height() - 1)
        != patternColor(image.width() - 1, image.height() - 1))
        return QStringLiteral("no frame computed yet");
    return firstDifference(shownPicture(view), reference(*view.image(), view.size()));
}

// The messages of the graphics category, collected while one lives.
class GraphicsLog
{
public:
    GraphicsLog()
    {
        s_messages.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("zzvelmora.graphics.debug=true"));
        s_previous = qInstallMessageHandler(collect);
    }
    ~GraphicsLog()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    // How many of them are `message`.
    int count(const QString &message) const { return s_messages.count(message); }
    // How many of them begin with `start` (and end with `end`).
    int countStarting(const QString &start, const QString &end = QString()) const
    {
        return std::count_if(s_messages.begin(), s_messages.end(), [&](const QString &message) {
            return message.startsWith(start) && message.endsWith(end);
        });
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (qstrcmp(context.category, "zzvelmora.graphics") == 0)
            s_messages.append(message);
        s_previous(type, context, message);
    }

    static QStringList s_messages;
    static QtMessageHandler s_previous;
};

QStringList GraphicsLog::s_messages;
QtMessageHandler GraphicsLog::s_previous = nullptr;

} // namespace

class TestQtWidget : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void scaleFactor_data();
    void scaleFactor();
    void sizeHints_data();
    void sizeHints();
    void sizeHintsOfAView();
    void blackBeforeTheFirstFrame();
    void picture_data();
    void picture();
    void serverStretch_data();
    void serverStretch();
    void strayingServerStretchIsLeftOut();
    void inputReachesTheView_data();
    void inputReachesTheView();
    void failedOpenGLLeavesAPicture();
    void windowOpenGLCannotDrawInto();
    void windowsShareOneContext();
};

void TestQtWidget::cleanup()
{
    QtGLContextProbe::chooseSampling();
    QtGLContextProbe::refuseWindow(nullptr);
    ServerStretchProbe::skewScale(0);
    ServerStretchProbe::refuseSharedMemory(false);
}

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

void TestQtWidget::picture_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<QtGLContext::Sampling>("sampling");

    // At 96 dpi. Sizes larger than the test's screen are checked in what the
    // view draws; the others also in what the screen shows.
    const struct {
        const char *name;
        QSize size;
        QSize imageSize;
    } sizes[] = {
        { "1920x1080, 8 times", QSize(1920, 1080), QSize(240, 135) },
        { "1366x768, 6.02 times", QSize(1366, 768), QSize(227, 128) },
        { "1280x720, 6.01 times", QSize(1280, 720), QSize(213, 120) },
        // The centre of pixel row 96 lies exactly on the border of image
        // rows 47 and 48.
        { "preview 289x193, 2.01 times", QSize(289, 193), QSize(144, 96) },
        { "preview 151x97, 1 time", QSize(151, 97), QSize(151, 97) },
        // The centres of pixel column 156 and pixel row 87 lie on borders
        // too, where (x + 0.5) w / W multiplied out in single precision
        // falls just short of the whole number it is.
        { "626x350, 3.01 times", QSize(626, 350), QSize(208, 116) },
    };
    // The OpenGL view samples one of two ways, each given every size.
    const struct {
        const char *name;
        QtGLContext::Sampling sampling;
    } samplings[] = {
        { "texel fetch", QtGLContext::TexelFetch },
        { "shifted coordinates", QtGLContext::ShiftedCoordinates },
    };
    for (const auto &sampling : samplings) {
        for (const auto &size : sizes) {
            QTest::addRow("%s, %s", size.name, sampling.name)
                << size.size << size.imageSize << sampling.sampling;
        }
    }
}

void TestQtWidget::picture()
{
    // Each path shows the image stretched over the window by the one rule,
    // row 0 at the top, column 0 at the left, red as red, no pixel blended
    // with its neighbours; so both paths show the same pixels.
    QFETCH(QSize, size);
    QFETCH(QSize, imageSize);
    QFETCH(QtGLContext::Sampling, sampling);
    QtGLContextProbe::forceSampling(sampling);
    QImage pictures[2];
    for (const CGraphics::Path path : { CGraphics::OpenGL, CGraphics::Raster }) {
        CGraphics::setPath(path);
        PatternView view;
        view.setWindowFlags(Qt::FramelessWindowHint);
        view.move(0, 0);
        view.resize(size);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.devicePixelRatioF(), 1.0);
        QCOMPARE(view.drawsWithOpenGL(), path == CGraphics::OpenGL);
        QCOMPARE(view.size(), size);
        QCOMPARE(view.image()->size(), imageSize);
        QTRY_COMPARE(view.image()->pixel(imageSize.width() - 1, imageSize.height() - 1),
                     patternColor(imageSize.width() - 1, imageSize.height() - 1));
        const QImage wanted = reference(*view.image(), size);

        QImage &drawn = pictures[path];
        QTRY_COMPARE(firstDifference(drawn = drawnPicture(view), wanted), QString());
        if (const QOpenGLContext *gl = QtGLContextProbe::openGLContext(view)) {
            if (sampling == QtGLContext::TexelFetch && gl->format().majorVersion() < 3)
                QSKIP("the test's OpenGL has no integer texel fetch");
            QCOMPARE(QtGLContextProbe::sampling(view), sampling);
        }
        const QRect screen = view.windowHandle()->screen()->geometry();
        if (screen.contains(view.geometry()))
            QTRY_COMPARE(firstDifference(shownPicture(view), wanted), QString());
        else
            qInfo("%s: larger than the screen, only the drawn picture is compared", pathName(path));
    }
    QCOMPARE(firstDifference(pictures[CGraphics::Raster], pictures[CGraphics::OpenGL]), QString());
}

void TestQtWidget::serverStretch_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<bool>("strays");

    // At 96 dpi, on the test's X server, which stretches in software
    // (pixman): whole ratios and some others have a transform it reproduces
    // exactly, others one for each of two bands of columns (1366 and 1280
    // wide). Those that fit the test's screen are also compared as shown.
    const struct {
        const char *name;
        QSize size;
        QSize imageSize;
    } sizes[] = {
        { "1920x1080, 8 times", QSize(1920, 1080), QSize(240, 135) },
        { "3840x2160, 16 times", QSize(3840, 2160), QSize(240, 135) },
        // Exact only with an offset far from the ideal transform's.
        { "1280x1024, 7.03 and 7.01 times", QSize(1280, 1024), QSize(182, 146) },
        { "1366x768, 6.02 times", QSize(1366, 768), QSize(227, 128) },
        { "1280x720, 6.01 times", QSize(1280, 720), QSize(213, 120) },
        { "preview 151x97, 1 time", QSize(151, 97), QSize(151, 97) },
        { "preview 289x193, 2.01 times", QSize(289, 193), QSize(144, 96) },
    };
    // Each size also where the server's stretch strays (every scale sent to
    // it off by 1/16 of a pixel): the view paints the frames itself there.
    for (const bool strays : { false, true }) {
        for (const auto &size : sizes) {
            QTest::addRow("%s, %s", size.name, strays ? "server strays" : "server exact")
                << size.size << size.imageSize << strays;
        }
    }
}

void TestQtWidget::serverStretch()
{
    // On the raster path the display server stretches the frames where it
    // does so by the rule, and the view paints them itself elsewhere: the
    // picture is the rule's either way.
    QFETCH(QSize, size);
    QFETCH(QSize, imageSize);
    QFETCH(bool, strays);
    ServerStretchProbe::skewScale(strays ? 4096 : 0);
    CGraphics::setPath(CGraphics::Raster);
    PatternView view;
    view.setWindowFlags(Qt::FramelessWindowHint);
    view.move(0, 0);
    view.resize(size);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.size(), size);
    QCOMPARE(view.image()->size(), imageSize);
    QCOMPARE(view.stretchesOnServer(), !strays);
    QTRY_COMPARE(view.image()->pixel(imageSize.width() - 1, imageSize.height() - 1),
                 patternColor(imageSize.width() - 1, imageSize.height() - 1));
    const QImage wanted = reference(*view.image(), size);
    // Rows copied down the window, and every row stretched, as into a
    // window partly covered.
    QCOMPARE(firstDifference(drawnPicture(view, true), wanted), QString());
    QCOMPARE(firstDifference(drawnPicture(view, false), wanted), QString());
    const QRect screen = view.windowHandle()->screen()->geometry();
    if (screen.contains(view.geometry()))
        QTRY_COMPARE(firstDifference(shownPicture(view), wanted), QString());
    if (strays)
        return;
    // Frames drawn one after another with nothing waited for between them,
    // handed over in shared memory (a frame through it once the server has
    // read the one before, the others in requests) or all in requests: each
    // shows itself, not the one after it.
    QImage inverted = view.image()->copy();
    inverted.invertPixels();
    const QVector<QImage> frames = { *view.image(), inverted, *view.image(), inverted };
    for (const bool inRequests : { false, true }) {
        ServerStretchProbe::refuseSharedMemory(inRequests);
        const QVector<QImage> shown =
            ServerStretchProbe::grabEach(frames, size * view.devicePixelRatioF(), true);
        QCOMPARE(shown.size(), frames.size());
        for (int i = 0; i < frames.size(); ++i) {
            const QString difference = firstDifference(shown.at(i), reference(frames.at(i), size));
            QVERIFY2(difference.isEmpty(),
                     qPrintable(QStringLiteral("frame %1 in %2: %3")
                                    .arg(i)
                                    .arg(inRequests ? "requests" : "shared memory", difference)));
        }
    }
}

void TestQtWidget::strayingServerStretchIsLeftOut()
{
    // A server whose stretch strays from the rule (here every scale sent to
    // it is off by 1/16 of a pixel) is found out by the check, said once in
    // the log for a size however many views have it, and the view paints
    // its frames itself.
    ServerStretchProbe::skewScale(4096);
    GraphicsLog log;
    CGraphics::setPath(CGraphics::Raster);
    PatternView views[2];
    for (int i = 0; i < 2; ++i) {
        views[i].setWindowFlags(Qt::FramelessWindowHint);
        views[i].move(320 * i, 0);
        views[i].resize(289, 193);
        views[i].show();
        QVERIFY(QTest::qWaitForWindowExposed(&views[i]));
        QVERIFY(!views[i].stretchesOnServer());
        QTRY_COMPARE(showsItsImage(views[i]), QString());
    }
    QCOMPARE(log.countStarting(QStringLiteral("in-process stretch of 144x96 over 289x193: none of "
                                              "the ")),
             1);
    // Unskewed, the same sizes are checked again and stretched by the server.
    ServerStretchProbe::skewScale(0);
    PatternView &view = views[0];
    view.resize(290, 193);
    view.resize(289, 193);
    QTRY_VERIFY(view.stretchesOnServer());
    QTRY_COMPARE(showsItsImage(view), QString());
    // The test's X server reads this process's shared memory.
    QCOMPARE(log.countStarting(QStringLiteral("server stretch of 144x96 over 289x193: exact"),
                               QStringLiteral("; frames handed over in shared memory")),
             1);
}

void TestQtWidget::inputReachesTheView_data()
{
    QTest::addColumn<CGraphics::Path>("path");
    QTest::newRow("OpenGL") << CGraphics::OpenGL;
    QTest::newRow("raster") << CGraphics::Raster;
}

void TestQtWidget::inputReachesTheView()
{
    // The view takes clicks and moves itself on either path, so that the
    // saver window's rule for ending applies to both.
    QFETCH(CGraphics::Path, path);
    CGraphics::setPath(path);
    CountingView view;
    view.setMouseTracking(true);
    view.resize(288, 192);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::mouseMove(view.windowHandle(), QPoint(10, 10));
    QTest::mouseMove(view.windowHandle(), QPoint(20, 30));
    QTest::mouseClick(view.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 50));
    QTRY_COMPARE(view.presses, 1);
    QVERIFY(view.moves >= 2);
}

void TestQtWidget::failedOpenGLLeavesAPicture()
{
    // A shown view whose OpenGL context fails goes on without it.
    CGraphics::setPath(CGraphics::OpenGL);
    PatternView view;
    view.setWindowFlags(Qt::FramelessWindowHint);
    view.move(0, 0);
    view.resize(289, 193);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(QtGLContextProbe::openGLContext(view));
    QOpenGLContext *context = QtGLContextProbe::openGLContext(view);
    QTRY_VERIFY(context->isValid());
    QTRY_COMPARE(view.image()->pixel(143, 95), patternColor(143, 95));

    // The context goes, and a new one cannot be had, as after a lost
    // device: the context reports itself invalid. (Making a context again
    // releases the old one first; the toolkit makes no OpenVG context.) The
    // next tick finds that out, before a paint could use the context.
    QSurfaceFormat format = context->format();
    format.setRenderableType(QSurfaceFormat::OpenVG);
    context->setFormat(format);
    QVERIFY(!context->create());
    QVERIFY(!context->isValid());
    QVERIFY(QMetaObject::invokeMethod(&view, "slotTimer"));
    QVERIFY(!view.drawsWithOpenGL());
    // As on the raster path, the display server stretches the frames.
    QVERIFY(view.stretchesOnServer());
    const QImage wanted = reference(*view.image(), view.size());
    QTRY_COMPARE(firstDifference(shownPicture(view), wanted), QString());
}

void TestQtWidget::windowOpenGLCannotDrawInto()
{
    // A window that the context, good for the others, cannot be made
    // current on stayed black: its view paints its frames itself, and says
    // so once. The other window keeps OpenGL.
    CGraphics::setPath(CGraphics::OpenGL);
    GraphicsLog log;
    PatternView good;
    PatternView refused;
    const QRect places[] = { QRect(0, 0, 289, 193), QRect(320, 0, 151, 97) };
    PatternView *views[] = { &good, &refused };
    for (int i = 0; i < 2; ++i) {
        views[i]->setWindowFlags(Qt::FramelessWindowHint);
        views[i]->move(places[i].topLeft());
        views[i]->resize(places[i].size());
        views[i]->winId();
    }
    QtGLContextProbe::refuseWindow(refused.windowHandle());
    for (PatternView *view : views) {
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }
    QTRY_COMPARE(showsItsImage(refused), QString());
    QVERIFY(!refused.drawsWithOpenGL());
    QTRY_COMPARE(showsItsImage(good), QString());
    QVERIFY(good.drawsWithOpenGL());
    // More frames, and no more words.
    QTest::qWait(200);
    QCOMPARE(log.count(QStringLiteral("raster (OpenGL could not draw into its window)")), 1);
}

void TestQtWidget::windowsShareOneContext()
{
    // Every window draws through the process's one context, each its own
    // image; a view that goes leaves the context to the others, and a view
    // that comes later draws its own image through it too.
    CGraphics::setPath(CGraphics::OpenGL);
    const struct {
        QPoint place;
        QSize size;
    } windows[] = {
        { QPoint(0, 0), QSize(289, 193) },
        { QPoint(320, 0), QSize(151, 97) },
        { QPoint(0, 240), QSize(626, 350) },
    };
    QScopedPointer<PatternView> views[3];
    const auto open = [&](const int &i) {
        views[i].reset(new PatternView);
        PatternView &view = *views[i];
        view.setWindowFlags(Qt::FramelessWindowHint);
        view.move(windows[i].place);
        view.resize(windows[i].size);
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    };
    QVERIFY(open(0));
    QVERIFY(open(1));
    QTRY_COMPARE(showsItsImage(*views[0]), QString());
    QTRY_COMPARE(showsItsImage(*views[1]), QString());
    QVERIFY(QtGLContextProbe::openGLContext(*views[0]));
    QCOMPARE(QtGLContextProbe::openGLContext(*views[1]),
             QtGLContextProbe::openGLContext(*views[0]));

    views[0].reset();
    QVERIFY(open(2));
    QTRY_COMPARE(showsItsImage(*views[2]), QString());
    QCOMPARE(QtGLContextProbe::context(*views[2]), QtGLContextProbe::context(*views[1]));
    QTRY_COMPARE(showsItsImage(*views[1]), QString());
}

QTEST_MAIN(TestQtWidget)
#include "testqtwidget.moc"
