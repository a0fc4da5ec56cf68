/*
 * Checks how AutostartEntry writes, replaces and removes a desktop entry. A table covers the
 * escaping of a program path for the Exec line; the other tests run install() and uninstall() on
 * real files and compare the result codes and the bytes on disk. The folder is handed to the
 * constructor, so these tests point it into a temporary directory.
 */
#include "idle/autostartentry.h"

#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

class TestAutostartEntry : public QObject
{
    Q_OBJECT

private slots:
    void execArgument_data();
    void execArgument();
    void installAndUninstall();
    void leavesTheUsersOwnFile_data();
    void leavesTheUsersOwnFile();
};

void TestAutostartEntry::execArgument_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain") << "/usr/bin/zzvelmora-idle" << "/usr/bin/zzvelmora-idle";
    QTest::newRow("a space") << "/opt/my apps/zzvelmora-idle" << "\"/opt/my apps/zzvelmora-idle\"";
    // Two layers of escaping add up: inside quotes the character gets a backslash, then the
    // entry's string value doubles each backslash. So /a"b becomes /a\"b and then /a\\"b.
    QTest::newRow("a quote") << "/a\"b" << "\"/a\\\\\"b\"";
    QTest::newRow("a dollar") << "/a$b" << "\"/a\\\\$b\"";
    // One backslash becomes two for the quoting, then four for the string value.
    QTest::newRow("a backslash") << "/a\\b" << "\"/a\\\\\\\\b\"";
    // A percent sign starts a field code in Exec, so it is doubled; it needs no quotes.
    QTest::newRow("a percent") << "/a%b" << "/a%%b";
}

void TestAutostartEntry::execArgument()
{
    QFETCH(QString, program);
    QFETCH(QString, written);
    QCOMPARE(QString::fromStdString(AutostartEntry::execArgument(program.toStdString())), written);
}

void TestAutostartEntry::installAndUninstall()
{
    QTemporaryDir home;
    const QString folder = home.path() + "/config/autostart";
    AutostartEntry entry(folder.toStdString());
    std::string error;

    // Neither config nor autostart exists yet: uninstall() must cope with a missing folder, and
    // install() must then create both levels.
    QCOMPARE(entry.uninstall(&error), AutostartEntry::NotThere);
    QCOMPARE(entry.install("/usr/bin/zzvelmora-idle", 60, &error), AutostartEntry::Written);
    QFile file(folder + "/zzvelmora-idle.desktop");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nExec=/usr/bin/zzvelmora-idle --after 60\n"));

    // Installed again, it replaces its own entry.
    QCOMPARE(entry.install("/usr/bin/zzvelmora-idle", 30, &error), AutostartEntry::Written);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\nExec=/usr/bin/zzvelmora-idle --after 30\n"));
    file.close();
    // Hidden files are listed too, so a leftover temporary file would show.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{ "zzvelmora-idle.desktop" });

    QCOMPARE(entry.uninstall(&error), AutostartEntry::Removed);
    QVERIFY(!file.exists());
}

void TestAutostartEntry::leavesTheUsersOwnFile_data()
{
    QTest::addColumn<bool>("install");
    QTest::newRow("install") << true;
    QTest::newRow("uninstall") << false;
}

void TestAutostartEntry::leavesTheUsersOwnFile()
{
    QFETCH(bool, install);
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath("autostart"));
    const QByteArray mine = "[Desktop Entry]\nType=Application\nName=Mine\nExec=true\n";
    QFile file(home.path() + "/autostart/zzvelmora-idle.desktop");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(mine);
    // Closing flushes the text to disk before the entry looks at the file.
    file.close();

    AutostartEntry entry((home.path() + "/autostart").toStdString());
    std::string error;
    const AutostartEntry::Result result = install ? entry.install("/usr/bin/zzvelmora-idle", 60, &error)
                                                  : entry.uninstall(&error);
    QCOMPARE(result, AutostartEntry::NotOurs);
    QVERIFY(!error.empty());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), mine);
}

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "testautostartentry.moc"
