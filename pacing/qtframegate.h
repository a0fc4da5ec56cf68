#ifndef QTFRAMEGATE_H
#define QTFRAMEGATE_H

#include <QObject>
#include <QPointer>
#include <QSharedPointer>

class QTimer;
class QWidget;
class QWindow;
class QtMonitorPower;
class QtWindowCover;

// Runs a view's frame tick only while someone can see the view: while the
// view is shown, its window is exposed (mapped, not minimised, not hidden)
// and not wholly covered by other windows, and the monitor is on. Anything
// else stops the tick, so no frame is computed and the process sleeps; the
// tick starts again as soon as the view can be seen, and the animation goes
// on from the frame it showed. Every view has a gate of its own, so each
// window pauses by itself. Input is not the gate's business: a paused
// saver still ends on a key.
class QtFrameGate : public QObject
{
    Q_OBJECT

public:
    // Owned by the view; `tick` is the view's timer, with its interval set.
    QtFrameGate(QWidget *view, QTimer *tick);
    ~QtFrameGate() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    // The monitor or the coverage of some window changed.
    void slotChanged();

private:
    // Follows the view's top-level window, which exists only once the view
    // has been shown and may be replaced when the view moves.
    void followWindow();
    void forgetWindow();
    // Runs the tick while the view can be seen and the monitor is on, and
    // stops it otherwise; watches the monitor only while the window could
    // be seen.
    void startOrStopTick();

    QWidget *m_view;
    QPointer<QTimer> m_tick;
    QPointer<QWindow> m_window;
    QSharedPointer<QtMonitorPower> m_power;
    QSharedPointer<QtWindowCover> m_cover;
    // The native window of m_window, as the window system knows it.
    quintptr m_handle;
    // Whether this gate holds m_power, which it does while the window could
    // be seen if the monitor is on.
    bool m_holdsPower;
    void *m_powerRegistration;
};

#endif // QTFRAMEGATE_H
