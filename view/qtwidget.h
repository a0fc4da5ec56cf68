#ifndef QTWIDGET_H
#define QTWIDGET_H

#include "qtglcontext.h"

#include <QScopedPointer>
#include <QSharedPointer>
#include <QWidget>

class CNearestScaler;
class QImage;
class QtWindowCover;
class ServerStretch;

// The image view: a small frame image stretched over the whole widget, every
// image pixel a sharp block. A 40 ms timer asks the subclass for the next
// frame and shows it, while the view can be seen (QtFrameGate).
//
// How the image reaches the screen is chosen once for the process
// (CGraphics). Where OpenGL runs on graphics hardware, this widget is a
// native window of its own, drawn straight through the process's one OpenGL
// context (QtGLContext) and kept out of the toolkit's backing store;
// elsewhere the display server stretches the image over this widget's own
// native window (ServerStretch) where it does so exactly by the same rule,
// and otherwise this widget paints the image into the toolkit's raster
// backing store. All show the same pixels, and everything else, input
// included, is this widget's either way.
class QtWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QtWidget(QWidget *parent = nullptr);
    ~QtWidget() override;

    QImage *image() const { return m_image.data(); }
    // Whether OpenGL draws this view's frames at present.
    bool drawsWithOpenGL() const { return !m_glContext.isNull(); }
    // Whether the display server stretches this view's frames at present.
    bool stretchesOnServer() const { return m_stretchesOnServer; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Writes the next frame into image(). Runs on the GUI thread.
    virtual void computeFrame() = 0;

    // How many times smaller than the widget the frame image is, for a
    // widget of w x h logical pixels on a screen of the given resolution.
    static int scaleFactor(const int &w, const int &h, const int &dpiX, const int &dpiY);
    // The frame image's size for a widget of w x h logical pixels: the size
    // divided by the scale factor, and never less than 1 x 1.
    static QSize imageSizeFor(const int &w, const int &h, const int &dpiX, const int &dpiY);
    static QSize minimumSizeHintFor(const int &dpiX, const int &dpiY);
    static QSize sizeHintFor(const int &dpiX, const int &dpiY);

    // None while OpenGL or the display server draws: the toolkit then leaves
    // the window to paintEvent().
    QPaintEngine *paintEngine() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void slotTimer();

private:
    // Paints this widget's frames without OpenGL from now on, for `reason`.
    void dropOpenGL(const char *reason);
    // Lets the display server stretch the frames where it does so exactly
    // over `target` device pixels, and paints them itself otherwise.
    void chooseStretch(const QSize &target);
    // Whether every pixel of this view is seen: a window of its own lying
    // exactly over its screen, with nothing over it as far as the window
    // system has told.
    bool isWhollySeen() const;
    QSize deviceSize() const;

    friend class QtGLContextProbe;

    QScopedPointer<QImage> m_image;
    QScopedPointer<CNearestScaler> m_scaler;
    // Null on the raster path, and once OpenGL has failed.
    QSharedPointer<QtGLContext> m_glContext;
    QtGLContext::Texture m_texture;
    // Paints in a row that OpenGL could not draw, the window being exposed.
    int m_glFailures;
    // Null on the OpenGL path and where the display server cannot stretch.
    QScopedPointer<ServerStretch> m_serverStretch;
    // What covers the windows (the frame gate watches this view's).
    QSharedPointer<QtWindowCover> m_cover;
    bool m_stretchesOnServer = false;
    // The window's size in device pixels that was last chosen for.
    QSize m_stretchTarget;
};

#endif // QTWIDGET_H
