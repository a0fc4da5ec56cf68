/*
 * Runs argument lists through IdleOptions::parse and compares each outcome with a table row. The
 * data function fills the table, accepted lists first and rejected ones with their exact message
 * after them. The test function then runs once per row and fetches the cells by column name. It
 * builds a new IdleOptions each time, so nothing carries over from one row to the next.
 */
#include "idle/idleoptions.h"

#include <QtTest>

#include <string>
#include <vector>

// Qt Test keeps the cells of a column as meta-type values, so addColumn and QFETCH need the enum
// declared here, at global scope.
Q_DECLARE_METATYPE(IdleOptions::Action)

class TestIdleOptions : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test ties this to parse by the _data suffix and runs it once, before the first row.
    void parse_data();
    void parse();
};

void TestIdleOptions::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<IdleOptions::Action>("action");
    QTest::addColumn<unsigned>("after");
    QTest::addColumn<QString>("error");

    // A cell must have exactly its column's type, here unsigned. That is also why the literal
    // delays below carry a u: a plain 30 would be an int and stop the test.
    const unsigned byDefault = IdleOptions::defaultAfterSeconds;
    QTest::newRow("nothing: watch with the default delay")
        << QStringList() << true << IdleOptions::Watch << byDefault << QString();
    QTest::newRow("--after N") << QStringList{ "--after", "30" } << true << IdleOptions::Watch
                               << 30u << QString();
    QTest::newRow("--after=N") << QStringList{ "--after=30" } << true << IdleOptions::Watch << 30u
                               << QString();
    QTest::newRow("the least delay") << QStringList{ "--after", "1" } << true
                                     << IdleOptions::Watch << 1u << QString();
    QTest::newRow("the longest delay") << QStringList{ "--after", "86400" } << true
                                       << IdleOptions::Watch << 86400u << QString();
    QTest::newRow("--install keeps its delay")
        << QStringList{ "--install", "--after", "90" } << true << IdleOptions::Install << 90u
        << QString();
    // Repeating an action is accepted, while a repeated --after is an error further down.
    QTest::newRow("--install twice") << QStringList{ "--install", "--install" } << true
                                     << IdleOptions::Install << byDefault << QString();
    QTest::newRow("--uninstall") << QStringList{ "--uninstall" } << true
                                 << IdleOptions::Uninstall << byDefault << QString();
    // The delay read before --help is kept, and the unknown option behind it raises no error.
    QTest::newRow("--help wins over the rest")
        << QStringList{ "--after", "5", "--help", "--bogus" } << true << IdleOptions::Help
        << 5u << QString();
    QTest::newRow("-h") << QStringList{ "-h" } << true << IdleOptions::Help << byDefault
                        << QString();

    // The rejected value replaces %1 as typed, so 10s gives a message ending in not '10s'.
    const QString range = "--after takes whole seconds from 1 to 86400, not '%1'";
    // Rejected rows fill the action and delay cells too, but the test compares those only for
    // accepted lists.
    QTest::newRow("no value") << QStringList{ "--after" } << false << IdleOptions::Watch
                              << byDefault << "--after needs a number of seconds";
    QTest::newRow("empty value") << QStringList{ "--after=" } << false << IdleOptions::Watch
                                 << byDefault << range.arg("");
    QTest::newRow("zero") << QStringList{ "--after", "0" } << false << IdleOptions::Watch
                          << byDefault << range.arg("0");
    QTest::newRow("past a day") << QStringList{ "--after", "86401" } << false
                                << IdleOptions::Watch << byDefault << range.arg("86401");
    // More than 4294967295, the most 32 bits hold; the message must still quote all the digits.
    QTest::newRow("far past 32 bits") << QStringList{ "--after", "99999999999" } << false
                                      << IdleOptions::Watch << byDefault
                                      << range.arg("99999999999");
    QTest::newRow("negative") << QStringList{ "--after", "-5" } << false << IdleOptions::Watch
                              << byDefault << range.arg("-5");
    QTest::newRow("with a unit") << QStringList{ "--after", "10s" } << false
                                 << IdleOptions::Watch << byDefault << range.arg("10s");
    // Rejected although common number parsers read +10 as 10.
    QTest::newRow("with a sign") << QStringList{ "--after", "+10" } << false
                                 << IdleOptions::Watch << byDefault << range.arg("+10");
    QTest::newRow("a fraction") << QStringList{ "--after", "1.5" } << false
                                << IdleOptions::Watch << byDefault << range.arg("1.5");
    QTest::newRow("given twice") << QStringList{ "--after", "5", "--after=6" } << false
                                 << IdleOptions::Watch << 5u << "--after is given twice";
    QTest::newRow("both actions") << QStringList{ "--uninstall", "--install" } << false
                                  << IdleOptions::Uninstall << byDefault
                                  << "--install and --uninstall exclude each other";
    QTest::newRow("a delay to uninstall") << QStringList{ "--uninstall", "--after", "5" }
                                          << false << IdleOptions::Uninstall << 5u
                                          << "--after has no meaning with --uninstall";
    QTest::newRow("unknown option") << QStringList{ "--after", "5", "--bogus" } << false
                                    << IdleOptions::Watch << 5u
                                    << "unknown option '--bogus'";
    // Without a leading dash it is reported as an unexpected argument, not as an unknown option.
    QTest::newRow("a saver's mode") << QStringList{ "/s" } << false << IdleOptions::Watch
                                    << byDefault << "unexpected argument '/s'";
}

void TestIdleOptions::parse()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    QFETCH(IdleOptions::Action, action);
    QFETCH(unsigned, after);
    QFETCH(QString, error);

    std::vector<std::string> list;
    for (const QString &arg : args)
        list.push_back(arg.toStdString());
    IdleOptions options;
    QCOMPARE(options.parse(list), ok);
    // Compared for accepted lists as well: success must leave no error text behind.
    QCOMPARE(QString::fromStdString(options.error()), error);
    if (ok) {
        QCOMPARE(options.action(), action);
        QCOMPARE(options.afterSeconds(), after);
    }
}

// No widgets are involved, so a core application is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestIdleOptions)
#include "testidleoptions.moc"
