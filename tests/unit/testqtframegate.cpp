#include "pacing/qtframegate.h"
#include "tests/support/countingview.h"
#include "tests/support/timefactor.h"
#include "view/qtwidget.h"

#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

#include <functional>

namespace {

// How long the view may take to react.
const int reactionLimitMs = stretchedMs(5000);

// Whether frames are being computed: the count grows before the limit.
bool drawing(const CountingView &view)
{
    const int before = view.frames;
    QElapsedTimer timer;
    timer.start();
    while (view.frames == before && timer.elapsed() < reactionLimitMs)
        QTest::qWait(10);
    return view.frames > before;
}

// Whether the frames have stopped: none for half a second (a dozen ticks),
// seen before the limit. The event loop must have turned often meanwhile,
// or the process merely did not run and the view's timer had no chance.
bool paused(const CountingView &view)
{
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer quiet;
    quiet.start();
    int quietTurns = 0;
    int before = view.frames;
    while (timer.elapsed() < reactionLimitMs) {
        QTest::qWait(10);
        if (view.frames != before) {
            before = view.frames;
            quiet.restart();
            quietTurns = 0;
        } else if (++quietTurns >= 25 && quiet.elapsed() >= 500) {
            return true;
        }
    }
    return false;
}

} // namespace

class TestQtFrameGate : public QObject
{
    Q_OBJECT

private slots:
    void neverShownComputesNothing();
    void pausesWhileUnseen_data();
    void pausesWhileUnseen();
};

void TestQtFrameGate::neverShownComputesNothing()
{
    const CountingView view;
    QTest::qWait(300);
    QCOMPARE(view.frames, 0);
}

// Each row shows a view inside a window, takes it out of sight in one way,
// and brings it back.
using Action = std::function<void(QWidget *window, QWidget *view)>;
Q_DECLARE_METATYPE(Action)

void TestQtFrameGate::pausesWhileUnseen_data()
{
    QTest::addColumn<Action>("hide");
    QTest::addColumn<Action>("show");
    QTest::newRow("window hidden")
        << Action([](QWidget *window, QWidget *) { window->hide(); })
        << Action([](QWidget *window, QWidget *) { window->show(); });
    QTest::newRow("view hidden in a shown window")
        << Action([](QWidget *, QWidget *view) { view->hide(); })
        << Action([](QWidget *, QWidget *view) { view->show(); });
    QTest::newRow("window's native window hidden behind the toolkit's back")
        << Action([](QWidget *window, QWidget *) { window->windowHandle()->hide(); })
        << Action([](QWidget *window, QWidget *) { window->windowHandle()->show(); });
}

void TestQtFrameGate::pausesWhileUnseen()
{
    QFETCH(Action, hide);
    QFETCH(Action, show);
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);
    CountingView *view = new CountingView(&window);
    layout->addWidget(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(drawing(*view));

    hide(&window, view);
    QVERIFY(paused(*view));

    show(&window, view);
    QVERIFY(drawing(*view));

    // A second view in a window of its own runs whatever the first does.
    CountingView other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    hide(&window, view);
    QVERIFY(paused(*view));
    QVERIFY(drawing(other));
}

QTEST_MAIN(TestQtFrameGate)
#include "testqtframegate.moc"
