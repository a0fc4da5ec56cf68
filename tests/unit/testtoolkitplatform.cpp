/*
 * Builds a tree of empty files in a fresh temporary folder for each row and checks what
 * ToolkitPlatform::waylandPlatformIn answers for it. The _data slot supplies a row's relative
 * paths and expected answer, and Qt Test runs the test slot once per row with them.
 */
#include "platform/toolkitplatform.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Whether the toolkit's Wayland platform is installed, read from the plugin
// folders: without it a Wayland session's saver runs on XWayland.
class TestToolkitPlatform : public QObject
{
    Q_OBJECT

private slots:
    void waylandPlatformIn_data();
    void waylandPlatformIn();
};

void TestToolkitPlatform::waylandPlatformIn_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("installed");

    QTest::newRow("wayland-egl") << QStringList{ "a/platforms/libqwayland-egl.so" } << true;
    QTest::newRow("generic, second folder")
        << QStringList{ "a/platforms/libqxcb.so", "b/platforms/libqwayland-generic.so" } << true;
    QTest::newRow("only xcb") << QStringList{ "a/platforms/libqxcb.so" } << false;
    QTest::newRow("a shell integration is not a platform")
        << QStringList{ "a/wayland-shell-integration/libxdg-shell.so" } << false;
    QTest::newRow("a folder, not a plugin")
        << QStringList{ "a/platforms/libqwayland-egl.so/keep" } << false;
    QTest::newRow("no folders") << QStringList() << false;
}

void TestToolkitPlatform::waylandPlatformIn()
{
    QFETCH(QStringList, files);
    QFETCH(bool, installed);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    for (const QString &file : files) {
        // The folder has to exist before the file in it can be opened. In the row ending in
        // "/keep" this makes libqwayland-egl.so itself a folder; in the row without files nothing
        // is made, so none of the folders searched exists.
        QVERIFY(dir.mkpath(QFileInfo(file).path()));
        QFile plugin(dir.filePath(file));
        QVERIFY(plugin.open(QIODevice::WriteOnly));
    }
    // Both test folders and one that does not exist.
    const QStringList folders{ dir.filePath("a"), dir.filePath("b"), dir.filePath("missing") };
    QCOMPARE(ToolkitPlatform::waylandPlatformIn(folders), installed);
}

QTEST_APPLESS_MAIN(TestToolkitPlatform)
#include "testtoolkitplatform.moc"
