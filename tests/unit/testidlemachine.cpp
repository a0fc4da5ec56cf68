#include "idle/idlemachine.h"

#include <QtTest>

// One idle period after another, as the session and the saver report them.
// Each event is a letter; the saver is started exactly where the machine
// answers StartSaver:
//   i  the session has been idle for the delay
//   I  the same, while something inhibits idleness
//   a  the user is back
//   l  an inhibitor went away
//   e  the saver ended
class TestIdleMachine : public QObject
{
    Q_OBJECT

private slots:
    void events_data();
    void events();
};

void TestIdleMachine::events_data()
{
    QTest::addColumn<QString>("events");
    // One letter per event: S where the saver was started, . where not.
    QTest::addColumn<QString>("starts");

    QTest::newRow("idle starts it") << "i" << "S";
    QTest::newRow("each idle period starts it again") << "ieaiea" << "S..S..";
    QTest::newRow("the user back before the saver ended") << "iaei" << "S..S";
    QTest::newRow("still running at the next period: no second saver") << "iai" << "S..";
    QTest::newRow("then, once it ended, the period after") << "iaieai" << "S....S";
    QTest::newRow("ended while still idle: not again in that period") << "iei" << "S..";
    QTest::newRow("inhibited: not started") << "Iai" << "..S";
    QTest::newRow("the inhibitor goes while idle") << "Il" << ".S";
    QTest::newRow("the inhibitor goes after the user is back") << "Ial" << "...";
    QTest::newRow("an inhibitor gone with none counted") << "il" << "S.";
    QTest::newRow("an inhibitor gone while the saver of an earlier period runs") << "iaIl"
                                                                                << "S...";
    QTest::newRow("an inhibitor gone twice") << "Ill" << ".S.";
    QTest::newRow("active with nothing idle") << "aai" << "..S";
}

void TestIdleMachine::events()
{
    QFETCH(QString, events);
    QFETCH(QString, starts);

    IdleMachine machine;
    QString started;
    for (const QChar event : events) {
        IdleMachine::Step step = IdleMachine::Nothing;
        switch (event.toLatin1()) {
        case 'i':
            step = machine.idleBegan(false);
            break;
        case 'I':
            step = machine.idleBegan(true);
            break;
        case 'a':
            machine.idleEnded();
            break;
        case 'l':
            step = machine.inhibitionLifted();
            break;
        case 'e':
            QVERIFY2(machine.isSaverRunning(), "the saver ended without running");
            machine.saverEnded();
            break;
        }
        if (step == IdleMachine::StartSaver) {
            QVERIFY2(!machine.isSaverRunning(), "a second saver");
            machine.saverStarted();
        }
        started += step == IdleMachine::StartSaver ? 'S' : '.';
    }
    QCOMPARE(started, starts);
}

QTEST_GUILESS_MAIN(TestIdleMachine)
#include "testidlemachine.moc"
