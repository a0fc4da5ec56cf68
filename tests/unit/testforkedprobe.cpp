#include "platform/forkedprobe.h"
#include "platform/qtprobereaper.h"
#include "platform/signalpipe.h"
#include "tests/support/parkedthread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Questions the copy answers; each plays one way a probe can go.
QByteArray answers(int &, char **)
{
    return "yes\nno\n";
}

QByteArray answersHalf(int &, char **)
{
    return "yes\n";
}

QByteArray crashes(int &, char **)
{
    raise(SIGKILL);
    return QByteArray();
}

// Never answers, and outlives the copy's own alarm: only the probe's kill
// ends it.
QByteArray hangs(int &, char **)
{
    signal(SIGALRM, SIG_IGN);
    for (;;)
        pause();
}

enum Question { Answers, AnswersHalf, Crashes, Hangs };

ForkedProbe::Question question(const int &which)
{
    static const ForkedProbe::Question questions[] = { answers, answersHalf, crashes, hangs };
    return questions[which];
}

// Who takes the reaper: an owner that stays, none at all (as where the
// application is gone), or an owner that goes right after the answer (as
// the application does when the program ends early).
enum Owner { OwnerStays, NoOwner, OwnerGoes };

// True while this process has no child at all, neither running nor ended
// and unreaped. Looks without reaping one.
bool noChildLeft()
{
    siginfo_t info = {};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

// The one child of process pid, once it has one; -1 if it has none within
// a few seconds.
pid_t onlyChildOf(const pid_t &pid)
{
    const QString path = QStringLiteral("/proc/%1/task/%1/children").arg(pid);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> children = file.readAll().simplified().split(' ');
            if (children.size() == 1 && !children.first().isEmpty())
                return pid_t(children.first().toInt());
        }
        usleep(10 * 1000);
    }
    return -1;
}

// Waits up to ms for child pid to end; true with its status if it did.
bool waitFor(const pid_t &pid, int *status, const int &ms)
{
    QElapsedTimer clock;
    clock.start();
    do {
        if (waitpid(pid, status, WNOHANG) == pid)
            return true;
        usleep(10 * 1000);
    } while (clock.elapsed() < ms);
    return false;
}

// Long enough for a copy on a busy machine, short enough for a test.
const int timeLimitMs = 1000;
// A limit on waits for a condition, never reached unless the test fails.
const int generousMs = 10000;

} // namespace

class TestForkedProbe : public QObject
{
    Q_OBJECT

private slots:
    void answer_data();
    void answer();
    void unansweredProbeEndsItsCopy();
    void reaperOfAChildThatEnds();
    void threadCount();
    void stopBeforeTheHandOverEndsProcessAndCopy_data();
    void stopBeforeTheHandOverEndsProcessAndCopy();
};

void TestForkedProbe::answer_data()
{
    QTest::addColumn<int>("question");
    QTest::addColumn<int>("owner");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("answered") << int(Answers) << int(OwnerStays) << int(ForkedProbe::Answered)
                              << QByteArray("yes\nno\n");
    QTest::newRow("answered, no application")
        << int(Answers) << int(NoOwner) << int(ForkedProbe::Answered) << QByteArray("yes\nno\n");
    QTest::newRow("answered, application gone at once")
        << int(Answers) << int(OwnerGoes) << int(ForkedProbe::Answered) << QByteArray("yes\nno\n");
    QTest::newRow("half an answer, then ended")
        << int(AnswersHalf) << int(OwnerStays) << int(ForkedProbe::EndedWithoutAnswer)
        << QByteArray("yes\n");
    QTest::newRow("crashed") << int(Crashes) << int(OwnerStays)
                             << int(ForkedProbe::EndedWithoutAnswer) << QByteArray();
    QTest::newRow("timed out") << int(Hangs) << int(OwnerStays)
                               << int(ForkedProbe::NoAnswerInTime) << QByteArray();
    QTest::newRow("timed out, no application")
        << int(Hangs) << int(NoOwner) << int(ForkedProbe::NoAnswerInTime) << QByteArray();
    QTest::newRow("timed out, application gone at once")
        << int(Hangs) << int(OwnerGoes) << int(ForkedProbe::NoAnswerInTime) << QByteArray();
}

void TestForkedProbe::answer()
{
    QFETCH(int, question);
    QFETCH(int, owner);
    QFETCH(int, outcome);
    QFETCH(QByteArray, text);

    QVERIFY(noChildLeft());
    int argc = 0;
    ForkedProbe probe(timeLimitMs);
    QVERIFY(probe.start(argc, nullptr, ::question(question)));
    QVERIFY(probe.isStarted());

    QScopedPointer<QObject> reaperParent(owner == NoOwner ? nullptr : new QObject);
    QByteArray got;
    QCOMPARE(int(probe.answer(2, &got, reaperParent.data())), outcome);
    QCOMPARE(got, text);
    QVERIFY(!probe.isStarted());

    if (owner == NoOwner) {
        // Reaped before the answer came back.
        QVERIFY(noChildLeft());
    } else if (owner == OwnerGoes) {
        // The reaper goes with its owner and takes the copy with it.
        reaperParent.reset();
        QVERIFY(noChildLeft());
    } else {
        // Reaped from the event loop, after which the reaper goes.
        QTRY_VERIFY_WITH_TIMEOUT(noChildLeft(), generousMs);
        QTRY_VERIFY_WITH_TIMEOUT(reaperParent->findChildren<QtProbeReaper *>().isEmpty(),
                                 generousMs);
    }
}

void TestForkedProbe::unansweredProbeEndsItsCopy()
{
    int argc = 0;
    {
        ForkedProbe probe(timeLimitMs);
        QVERIFY(probe.start(argc, nullptr, hangs));
        QVERIFY(!noChildLeft());
    }
    QVERIFY(noChildLeft());
}

void TestForkedProbe::reaperOfAChildThatEnds()
{
    // A child that writes more than one read takes, then ends: the reaper
    // drains the pipe, reaps it at its end and goes.
    int ends[2];
    QCOMPARE(pipe(ends), 0);
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        close(ends[0]);
        const QByteArray chatter(10000, 'x');
        const ssize_t written = write(ends[1], chatter.constData(), size_t(chatter.size()));
        _exit(written == chatter.size() ? 0 : 1);
    }
    close(ends[1]);
    QObject owner;
    QPointer<QtProbeReaper> reaper(new QtProbeReaper(pid, ends[0], &owner));
    QTRY_VERIFY_WITH_TIMEOUT(reaper.isNull(), generousMs);
    QVERIFY(noChildLeft());
}

void TestForkedProbe::threadCount()
{
    const int before = ForkedProbe::threadCount();
    QVERIFY(before >= 1);
    ParkedThread other;
    QCOMPARE(ForkedProbe::threadCount(), before + 1);
    other.release();
    QTRY_COMPARE_WITH_TIMEOUT(ForkedProbe::threadCount(), before, generousMs);
}

void TestForkedProbe::stopBeforeTheHandOverEndsProcessAndCopy_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("copyHeld");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    // A copy that cannot be reaped at once, as one stuck in a driver's call
    // that cannot be interrupted: traced by this process, which is told of
    // its end first and alone until it waits for it.
    QTest::newRow("SIGTERM, copy not reapable") << int(SIGTERM) << true;
    QTest::newRow("SIGINT, copy not reapable") << int(SIGINT) << true;
}

void TestForkedProbe::stopBeforeTheHandOverEndsProcessAndCopy()
{
    QFETCH(int, number);
    QFETCH(bool, copyHeld);
    // A program of its own, as main is before its first window: handlers
    // in place, a probe's copy running. Its copy, orphaned, comes to this
    // process, which therefore sees how it ended.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t program = fork();
    QVERIFY(program >= 0);
    if (program == 0) {
        SignalPipe::open(false);
        int argc = 0;
        ForkedProbe probe(60 * 1000);
        if (!probe.start(argc, nullptr, hangs))
            _exit(1);
        for (;;)
            pause();
    }
    const pid_t copy = onlyChildOf(program);
    QVERIFY(copy > 0);
    if (copyHeld && ptrace(PTRACE_SEIZE, copy, nullptr, nullptr) != 0) {
        const int seizeErrno = errno;
        kill(program, SIGKILL);
        kill(copy, SIGKILL);
        waitpid(program, nullptr, 0);
        waitpid(copy, nullptr, 0);
        QSKIP(qPrintable(QStringLiteral("no tracing here: %1").arg(qt_error_string(seizeErrno))));
    }
    kill(program, number);
    // The program ends at once, whether or not its copy can be reaped yet.
    int status = 0;
    const bool ended = waitFor(program, &status, 2000);
    // Let a program that waits for its copy go, whatever the outcome.
    int copyStatus = 0;
    QCOMPARE(waitpid(copy, &copyStatus, __WALL), copy);
    if (!ended)
        waitpid(program, &status, 0);
    QVERIFY2(ended, "the program waited for its copy");
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 128 + number);
    QVERIFY(WIFSIGNALED(copyStatus));
    QCOMPARE(WTERMSIG(copyStatus), int(SIGKILL));
    QVERIFY(noChildLeft());
}

QTEST_GUILESS_MAIN(TestForkedProbe)
#include "testforkedprobe.moc"
