/*
 * Checks when DirectRendering::ruledOut() may say that direct rendering is impossible, judging by
 * the environment and the command line. Each row sets at most one variable and one toolkit option
 * on top of a cleared environment, then states the expected verdict. True is expected only where
 * the toolkit would surely use this X display; any sign of another platform, display or OpenGL
 * route must give false. The environment belongs to the whole process, so ruledOut() has to undo
 * what earlier rows left.
 */
#include "platform/directrendering.h"

#include <QtTest>

// Run on the test's virtual X display, whose server offers no direct
// rendering: ruled out there, and not wherever OpenGL could take another way.
class TestDirectRendering : public QObject
{
    Q_OBJECT

private slots:
    void ruledOut_data();
    void ruledOut();
};

void TestDirectRendering::ruledOut_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<bool>("expected");

    QTest::newRow("the virtual display") << QByteArray() << QByteArray() << QByteArray() << true;
    QTest::newRow("X11 asked for") << QByteArray("QT_QPA_PLATFORM") << QByteArray("xcb")
                                   << QByteArray() << true;
    // The toolkit may run elsewhere than on this display.
    QTest::newRow("Wayland compositor") << QByteArray("WAYLAND_DISPLAY")
                                        << QByteArray("wayland-0") << QByteArray() << false;
    QTest::newRow("Wayland session") << QByteArray("XDG_SESSION_TYPE") << QByteArray("wayland")
                                     << QByteArray() << false;
    QTest::newRow("another platform") << QByteArray("QT_QPA_PLATFORM") << QByteArray("wayland")
                                      << QByteArray() << false;
    // With no value given, the test passes "x", which is not X11's platform name.
    QTest::newRow("platform option") << QByteArray() << QByteArray() << QByteArray("-platform")
                                     << false;
    // As the program hands the toolkit, and the probe's copy, X11.
    QTest::newRow("X11 platform option") << QByteArray() << QByteArray()
                                         << QByteArray("-platform xcb") << true;
    // The option outweighs the environment: the same compositor variable without it gives false
    // above.
    QTest::newRow("X11 platform option beside a compositor")
        << QByteArray("WAYLAND_DISPLAY") << QByteArray("wayland-0")
        << QByteArray("--platform xcb") << true;
    // Only the first name in the list counts, as this row and the next show together.
    QTest::newRow("X11 first of a list") << QByteArray("QT_QPA_PLATFORM")
                                         << QByteArray("xcb;wayland") << QByteArray() << true;
    QTest::newRow("Wayland first of a list") << QByteArray("QT_QPA_PLATFORM")
                                             << QByteArray("wayland;xcb") << QByteArray() << false;
    QTest::newRow("display option") << QByteArray() << QByteArray() << QByteArray("--display")
                                    << false;
    // A display that cannot be asked proves nothing about direct rendering, so the answer must not
    // be a yes.
    QTest::newRow("display that does not open") << QByteArray("DISPLAY") << QByteArray(":65000")
                                                << QByteArray() << false;
    // OpenGL routed past the server's extensions.
    QTest::newRow("preloaded library") << QByteArray("LD_PRELOAD") << QByteArray("libnothing.so")
                                       << QByteArray() << false;
    QTest::newRow("indirect rendering") << QByteArray("LIBGL_ALWAYS_INDIRECT") << QByteArray("1")
                                        << QByteArray() << false;
    QTest::newRow("driver named") << QByteArray("GALLIUM_DRIVER") << QByteArray("zink")
                                  << QByteArray() << false;
    QTest::newRow("vendor library named") << QByteArray("__GLX_VENDOR_LIBRARY_NAME")
                                          << QByteArray("nvidia") << QByteArray() << false;
}

void TestDirectRendering::ruledOut()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, option);
    QFETCH(bool, expected);

    // Holds each variable the rows set except DISPLAY, which is saved and put back instead.
    // Clearing them also removes whatever the tester's own session has set.
    static const char *const cleared[] = {
        "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "LD_PRELOAD",
        "LIBGL_ALWAYS_INDIRECT", "GALLIUM_DRIVER", "MESA_LOADER_DRIVER_OVERRIDE",
        "__GLX_VENDOR_LIBRARY_NAME",
    };
    for (const char *name : cleared)
        qunsetenv(name);
    const QByteArray display = qgetenv("DISPLAY");
    QVERIFY2(!display.isEmpty(), "the test needs the test's X display");
    // The loader reads LD_PRELOAD when a program starts, so setting it here loads nothing into
    // this test.
    if (!variable.isEmpty())
        qputenv(variable.constData(), value);

    char program[] = "zzVelmora.scr";
    char mode[] = "/s";
    // The option and its value ("x" where none is given).
    QList<QByteArray> optionWords = option.split(' ');
    // "-platform xcb" splits into two words and "-platform" into one, which is then padded. An
    // empty option is padded too, but never reaches argv.
    if (optionWords.size() == 1)
        optionWords.append("x");
    // Room for program, mode, option, value and a closing null. With an option argc grows from 2
    // to 4, and argv[4] stays null.
    char *argv[] = { program, mode, nullptr, nullptr, nullptr };
    int argc = 2;
    if (!option.isEmpty()) {
        // These pointers reach into optionWords, which must stay alive and unchanged until the
        // call is over.
        argv[argc++] = optionWords[0].data();
        argv[argc++] = optionWords[1].data();
    }
    QString why;
    const bool ruledOut = DirectRendering::ruledOut(argc, argv, &why);
    // Put back before the comparisons, because a failing QCOMPARE returns at once and would leave
    // :65000 to the rows that follow.
    qputenv("DISPLAY", display);
    QCOMPARE(ruledOut, expected);
    // A reason is expected exactly when direct rendering is ruled out.
    QCOMPARE(why.isEmpty(), !expected);
}

QTEST_GUILESS_MAIN(TestDirectRendering)
#include "testdirectrendering.moc"
