#ifndef FORKEDPROBE_H
#define FORKEDPROBE_H

#include <QByteArray>
#include <QElapsedTimer>

#include <sys/types.h>

// A question answered by a copy of this process, forked while the process
// has no thread but its first and has not started the toolkit yet. What the
// answer loads into the copy (an OpenGL driver, say) goes when the copy
// ends, where within one process it would stay. Unix only.
class ForkedProbe
{
public:
    // Runs in the copy, which has the program's arguments; what it returns
    // is the answer. The copy ends as soon as it has written it.
    using Question = QByteArray (*)(int &argc, char **argv);

    enum Outcome { Answered, EndedWithoutAnswer, NoAnswerInTime };

    // A program that ends without asking for the answer ends its copy too.
    ~ForkedProbe();

    void start(int &argc, char **argv, Question question);
    bool isStarted() const { return m_pid > 0; }

    // Waits until the answer holds lines lines, at most until the time
    // limit counted from the start. A copy that does not answer in time (a
    // driver that hangs) is killed. Either way the copy is reaped once it
    // has ended, from the event loop (QtProbeReaper).
    Outcome answer(const int &lines, QByteArray *text);

    static constexpr int timeLimitMs = 5000;

private:
    [[noreturn]] static void answerInCopy(int &argc, char **argv, Question question,
                                          const int &pipe);

    pid_t m_pid = -1;
    int m_pipe = -1;
    QElapsedTimer m_clock;
};

#endif // FORKEDPROBE_H
