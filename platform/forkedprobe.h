#ifndef FORKEDPROBE_H
#define FORKEDPROBE_H

#include <QByteArray>
#include <QElapsedTimer>

#include <sys/types.h>

class QObject;

// A question answered by a copy of this process, forked while the process
// has no thread but its first and has not started the toolkit yet. What the
// answer loads into the copy (an OpenGL driver, say) goes when the copy
// ends, where within one process it would stay. Unix only.
class ForkedProbe
{
public:
    // Runs in the copy, which has the program's arguments; what it returns
    // is the answer. The copy writes it and ends at once with _exit, tearing
    // nothing down: what the question made and did not destroy (its
    // application, say) goes with the process, and the answer does not wait
    // for its teardown.
    using Question = QByteArray (*)(int &argc, char **argv);

    enum Outcome { Answered, EndedWithoutAnswer, NoAnswerInTime };

    static constexpr int defaultTimeLimitMs = 5000;

    explicit ForkedProbe(const int &timeLimitMs = defaultTimeLimitMs);
    // A program that ends without asking for the answer ends its copy too.
    ~ForkedProbe();

    // Forks the copy; false (errno set) where it could not. A fork copies
    // only the calling thread: the caller makes sure it is the only one
    // (threadCount()), or the copy may wait forever on a lock that another
    // thread held at that instant. Until the copy is reaped, a stop signal
    // that ends the process at once ends the copy too (SignalPipe).
    bool start(int &argc, char **argv, Question question);
    bool isStarted() const { return m_pid > 0; }

    // Waits until the answer holds lines lines, at most until the time
    // limit counted from the start. A copy without a full answer by then (a
    // driver that hangs) is killed. The copy is reaped once it has ended:
    // from the event loop, by a QtProbeReaper made a child of reaperParent
    // (the application, whose end kills and reaps a copy still there), or,
    // without reaperParent, before this returns. The program asks before it
    // hands the stop signals to its event loop (SignalPipe), while a stop
    // ends the process, and kills the copy, on the spot: the wait needs no
    // way to end early.
    Outcome answer(const int &lines, QByteArray *text, QObject *reaperParent);

    int timeLimitMs() const { return m_timeLimitMs; }

    // The threads this process has now; -1 where the system does not tell
    // (it is read from /proc/self/task, on Linux).
    static int threadCount();

private:
    [[noreturn]] static void answerInCopy(int &argc, char **argv, Question question,
                                          const int &pipe, const int &timeLimitMs);

    int m_timeLimitMs;
    pid_t m_pid = -1;
    int m_pipe = -1;
    QElapsedTimer m_clock;
};

#endif // FORKEDPROBE_H
