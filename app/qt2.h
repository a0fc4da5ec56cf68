#ifndef QT2_H
#define QT2_H

#include "platform/nativewindow.h"
#include "render/qtvelmora.h"

class QEvent;
class QSize;

// The preview: waves drawn inside a window that belongs to someone else (a
// settings page or a screen-saver daemon), for as long as that window is
// shown.
class Qt2 : public QtVelmora
{
    Q_OBJECT

public:
    explicit Qt2(NativeWindow::Handle host, QWidget *parent = nullptr);

    // Whether the preview sits inside its host at the host's size. A preview
    // that is not embedded must never be shown: it would appear as a window
    // of its own on the desktop.
    bool isEmbedded() const { return m_embedded; }

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    bool event(QEvent *event) override;

private slots:
    // The watchdog. It hides the view's frame tick of the same name without
    // replacing it: each timer stays bound to the slot it was connected to.
    void slotTimer();

private:
    static QSize logicalSize(const QSize &device, const qreal &ratio);
    bool lostWindow();

    NativeWindow::Handle m_host;
    bool m_embedded;
};

#endif // QT2_H
