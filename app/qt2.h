#ifndef QT2_H
#define QT2_H

#include "platform/nativewindow.h"
#include "render/qtvelmora.h"

class QEvent;

// The preview: waves drawn inside a window that belongs to someone else (a
// settings page or a screen-saver daemon), for as long as that window is
// shown.
class Qt2 : public QtVelmora
{
    Q_OBJECT

public:
    explicit Qt2(NativeWindow::Handle host, QWidget *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    bool event(QEvent *event) override;

private slots:
    // The watchdog. It hides the view's frame tick of the same name without
    // replacing it: each timer stays bound to the slot it was connected to.
    void slotTimer();

private:
    bool lostWindow();

    NativeWindow::Handle m_host;
};

#endif // QT2_H
