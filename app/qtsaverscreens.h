#ifndef QTSAVERSCREENS_H
#define QTSAVERSCREENS_H

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QVector>

class QScreen;
class QTimer;
class Qt1;

// The full-screen saver's windows: one on every screen, each covering its
// whole screen, for as long as the saver runs. A screen that comes gets a
// window of its own; a screen that goes takes its window with it, and the
// window is never moved onto another screen; a screen that moves or changes
// its resolution keeps its window, which follows it. Which screen is the
// primary one makes no difference.
//
// A window that goes with its screen is not closed: closing a saver window
// is how input ends the whole saver (and lowers the running flag), which
// must not happen because a monitor was switched off. Input on any window
// still ends the saver as before.
class QtSaverScreens : public QObject
{
    Q_OBJECT

public:
    explicit QtSaverScreens(QObject *parent = nullptr);
    // Deletes the windows in screen order, without a close event.
    ~QtSaverScreens() override;

    // Starts the saver: opens a window on every screen, and from then on
    // follows the screens.
    void start();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void slotScreenAdded(QScreen *screen);
    void slotScreenRemoved(QScreen *screen);
    void slotScreenGeometryChanged();
    void slotTimerUpdate();
    void slotTimerSettle();

private:
    struct SaverWindow
    {
        // Null only for the one window opened where the toolkit knew no
        // screen at all; the first screen to come adopts it.
        QScreen *screen;
        QSharedPointer<Qt1> window;
    };

    void open(QScreen *screen);
    void follow(QScreen *screen);
    void settle();
    static bool isPlaced(Qt1 *window, QScreen *screen);
    static void place(Qt1 *window, QScreen *screen);

    QVector<SaverWindow> m_windows;
    // Screens that came and windows whose screens went, since the last
    // update. The toolkit reports a change of screens while it is still in
    // the middle of taking screens apart and putting them together (an
    // OpenGL context made right then crashed the software driver now and
    // then), and changes come in bursts: windows are opened and deleted
    // afterwards, once the burst has been taken in.
    QVector<QPointer<QScreen>> m_added;
    QVector<QSharedPointer<Qt1>> m_retired;
    QTimer *m_updateTimer;
    // Puts back on its screen a window that the window manager placed by
    // the outputs it knew before a change (it learns of them on its own
    // connection, in its own time), for a while after the start and after
    // each change. A window looks in place until the window manager acts on
    // it, so the check follows the windows' own moves and changes of state,
    // and repeats only while one is out of place: a saver left alone, or
    // paused, wakes for nothing.
    QTimer *m_settleTimer;
    QElapsedTimer m_settling;
};

#endif // QTSAVERSCREENS_H
