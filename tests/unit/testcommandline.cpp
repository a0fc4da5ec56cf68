/*
 * Feeds made-up command lines to CommandLine and checks the four things it gives back: the mode,
 * the arguments left for the program, and the toolkit's platform and display values. Each row of
 * read_data() holds a line without the program's name, followed by those four expectations. read()
 * rebuilds a C-style argv from the row, constructs one CommandLine and compares. The rows expect
 * the toolkit's options to be taken out first, and the first argument that remains to decide the
 * mode.
 */
#include "platform/commandline.h"

#include <QtTest>

#include <vector>

// Odd command lines through the one reading of the command line: the mode,
// the program's own arguments and the toolkit's values, whatever the order
// of the toolkit's options and the program's arguments.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
};

void TestCommandLine::read_data()
{
    QTest::addColumn<QStringList>("line");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("display");

    // The enumerators go into int columns, since a column of the enum's own type would have to be
    // known to Qt's meta-type system.
    const int settings = CommandLine::Settings;
    const int fullScreen = CommandLine::FullScreen;
    const int preview = CommandLine::Preview;
    const QStringList s{ "/s" };
    // A null QByteArray equals an empty one, so these rows do not tell an option that is absent
    // from one given an empty value.
    const QByteArray none;

    // The modes as the README's table gives them.
    QTest::newRow("nothing") << QStringList() << settings << QStringList() << none << none;
    QTest::newRow("/s") << s << fullScreen << s << none << none;
    QTest::newRow("/S") << QStringList{ "/S" } << fullScreen << QStringList{ "/S" } << none
                        << none;
    // What follows the letter does not change the mode, and the argument stays whole, number
    // included.
    QTest::newRow("/c:1234") << QStringList{ "/c:1234" } << settings << QStringList{ "/c:1234" }
                             << none << none;
    QTest::newRow("-c, not the toolkit's")
        << QStringList{ "-c" } << settings << QStringList{ "-c" } << none << none;
    QTest::newRow("/p HANDLE") << QStringList{ "/p", "123" } << preview
                               << QStringList{ "/p", "123" } << none << none;
    // Neither s nor c follows the dash, so this falls to preview like other unknown words.
    QTest::newRow("-root, not the toolkit's")
        << QStringList{ "-root" } << preview << QStringList{ "-root" } << none << none;
    // Only the first argument names the mode. The later /c would mean settings, yet it is merely
    // kept in the list.
    QTest::newRow("/s extra /c") << QStringList{ "/s", "extra", "/c" } << fullScreen
                                 << QStringList{ "/s", "extra", "/c" } << none << none;

    // The toolkit's options without a value, before and after the mode.
    for (const char *flag : { "-nograb", "-dograb", "-sync", "-reverse", "-widgetcount",
                              "-testability", "-qdevel", "-qdebug", "-cmap", "-noxim",
                              "--nograb", "--reverse" }) {
        // The flag must vanish entirely: were it kept, it would be the first argument and the mode
        // would no longer come from /s.
        QTest::addRow("%s /s", flag) << QStringList{ flag, "/s" } << fullScreen << s << none
                                     << none;
        QTest::addRow("/s %s", flag) << QStringList{ "/s", flag } << fullScreen << s << none
                                     << none;
    }
    // The mode alone proves little here, since an argument starting with -c also gives settings,
    // as -colour does below. The empty argument list is what shows that the option was taken out.
    QTest::newRow("-cmap alone: no mode, not a c")
        << QStringList{ "-cmap" } << settings << QStringList() << none << none;
    // Taking out the flag must close the gap, so that the handle directly follows /p again.
    QTest::newRow("/p -nograb HANDLE") << QStringList{ "/p", "-nograb", "123" } << preview
                                       << QStringList{ "/p", "123" } << none << none;

    // Those with a value, before and after the mode.
    for (const char *option :
         { "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
           "-qwindowtitle", "-qwindowicon", "-session", "-style", "-stylesheet", "-name",
           "-visual", "-geometry", "-title", "-icon", "-qmljsdebugger", "-fn", "-font", "-bg",
           "-background", "-fg", "-foreground", "-btn", "-button", "-ncols", "-im",
           "-inputstyle", "--style", "--title" }) {
        // If the option were dropped without its value, the word "value" would come first and turn
        // the mode into a preview.
        QTest::addRow("%s VALUE /s", option)
            << QStringList{ option, "value", "/s" } << fullScreen << s << none << none;
        // Here the mode stays full screen even if the value is left behind, so only the comparison
        // of the arguments can catch that.
        QTest::addRow("/s %s VALUE", option)
            << QStringList{ "/s", option, "value" } << fullScreen << s << none << none;
    }
    QTest::newRow("-platform wayland /s") << QStringList{ "-platform", "wayland", "/s" }
                                          << fullScreen << s << QByteArray("wayland") << none;
    // The list is handed back as written, not split at the semicolon.
    QTest::newRow("/s --platform wayland;xcb")
        << QStringList{ "/s", "--platform", "wayland;xcb" } << fullScreen << s
        << QByteArray("wayland;xcb") << none;
    QTest::newRow("-display :3 /p HANDLE")
        << QStringList{ "-display", ":3", "/p", "123" } << preview << QStringList{ "/p", "123" }
        << none << QByteArray(":3");
    QTest::newRow("/p -display :3 HANDLE")
        << QStringList{ "/p", "-display", ":3", "123" } << preview << QStringList{ "/p", "123" }
        << none << QByteArray(":3");
    QTest::newRow("/p HANDLE --display :3")
        << QStringList{ "/p", "123", "--display", ":3" } << preview << QStringList{ "/p", "123" }
        << none << QByteArray(":3");
    // A repeated option overrides the earlier one: wayland replaces xcb and :2 replaces :1, on
    // either side of the mode.
    QTest::newRow("the last of two")
        << QStringList{ "-platform", "xcb", "/s", "-platform", "wayland", "-display", ":1",
                        "-display", ":2" }
        << fullScreen << s << QByteArray("wayland") << QByteArray(":2");
    QTest::newRow("every kind at once")
        << QStringList{ "-nograb", "-style", "fusion", "/c", "-reverse", "-display", ":1",
                        "-stylesheet=a.qss", "-platform", "xcb" }
        << settings << QStringList{ "/c" } << QByteArray("xcb") << QByteArray(":1");

    // A value is the next argument, whatever it looks like.
    QTest::newRow("-title /s /c") << QStringList{ "-title", "/s", "/c" } << settings
                                  << QStringList{ "/c" } << none << none;
    // The display option swallows "-platform" as its value. That leaves "wayland" as a plain
    // argument, which makes the mode a preview, while the platform stays empty.
    QTest::newRow("-display -platform wayland")
        << QStringList{ "-display", "-platform", "wayland" } << preview
        << QStringList{ "wayland" } << none << QByteArray("-platform");
    // Last on the line, an option goes without its value.
    QTest::newRow("/s -display") << QStringList{ "/s", "-display" } << fullScreen << s << none
                                 << none;
    QTest::newRow("/s -platform") << QStringList{ "/s", "-platform" } << fullScreen << s << none
                                  << none;

    // The value in the same argument, where the toolkit takes it so.
    for (const char *joined : { "-style=fusion", "-stylesheet=a.qss",
                                "-qmljsdebugger=port:1234,block", "--style=fusion" }) {
        QTest::addRow("%s /s", joined) << QStringList{ joined, "/s" } << fullScreen << s << none
                                       << none;
    }

    // Unknown options are the program's, and so name the mode: a preview,
    // as any other argument does.
    QTest::newRow("-foo /s") << QStringList{ "-foo", "/s" } << preview
                             << QStringList{ "-foo", "/s" } << none << none;
    QTest::newRow("/s -foo") << QStringList{ "/s", "-foo" } << fullScreen
                             << QStringList{ "/s", "-foo" } << none << none;
    // The platform is read only from the next argument. Joined with an equals sign, the whole word
    // stays with the program, comes before /s and makes the mode a preview.
    QTest::newRow("-platform=wayland, not the toolkit's form")
        << QStringList{ "-platform=wayland", "/s" } << preview
        << QStringList{ "-platform=wayland", "/s" } << none << none;
    QTest::newRow("-nograb=1") << QStringList{ "-nograb=1", "/s" } << preview
                               << QStringList{ "-nograb=1", "/s" } << none << none;
    // One or two leading dashes introduce a toolkit option; a third makes it an unknown word.
    QTest::newRow("---nograb") << QStringList{ "---nograb", "/s" } << preview
                               << QStringList{ "---nograb", "/s" } << none << none;
    QTest::newRow("-") << QStringList{ "-", "/s" } << preview << QStringList{ "-", "/s" }
                       << none << none;
    QTest::newRow("--") << QStringList{ "--", "/s" } << preview << QStringList{ "--", "/s" }
                        << none << none;
    // One letter after the dash is enough to choose settings, so a longer unknown word starting
    // with c does so too.
    QTest::newRow("-colour, a c") << QStringList{ "-colour", "/s" } << settings
                                  << QStringList{ "-colour", "/s" } << none << none;
}

void TestCommandLine::read()
{
    QFETCH(QStringList, line);
    QFETCH(int, mode);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, display);

    // The first entry stands for the program's name and must not turn up among the arguments: the
    // row "nothing" expects an empty list. These byte arrays own the text that argv points into,
    // so they have to outlive the reading.
    std::vector<QByteArray> texts{ QByteArray("zzVelmora.scr") };
    for (const QString &argument : line)
        texts.push_back(argument.toLocal8Bit());
    std::vector<const char *> argv;
    for (const QByteArray &text : texts)
        argv.push_back(text.constData());
    // The closing null follows the C convention and is not counted. For "/s" the count passed is
    // 2, while argv holds three pointers.
    argv.push_back(nullptr);

    const CommandLine commandLine(int(texts.size()), argv.data());
    QCOMPARE(int(commandLine.mode()), mode);
    QCOMPARE(commandLine.arguments(), arguments);
    // Options are asked for by name without dashes, so -display and --display answer to the same
    // name.
    QCOMPARE(commandLine.toolkitOption("platform"), platform);
    QCOMPARE(commandLine.toolkitOption("display"), display);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "testcommandline.moc"
