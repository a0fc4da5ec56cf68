#ifndef QTWIDGET_H
#define QTWIDGET_H

#include "qtglcontext.h"

#include <QScopedPointer>
#include <QSharedPointer>
#include <QWidget>

class CNearestScaler;
class QImage;

// The image view: a small frame image stretched over the whole widget, every
// image pixel a sharp block. A 40 ms timer asks the subclass for the next
// frame and shows it, while the view can be seen (QtFrameGate).
//
// How the image reaches the screen is chosen once for the process
// (CGraphics). Where OpenGL runs on graphics hardware, this widget is a
// native window of its own, drawn straight through the process's one OpenGL
// context (QtGLContext) and kept out of the toolkit's backing store;
// elsewhere this widget paints the image into the toolkit's raster backing
// store. Both show the same pixels, and everything else, input included, is
// this widget's either way.
class QtWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QtWidget(QWidget *parent = nullptr);
    ~QtWidget() override;

    QImage *image() const { return m_image.data(); }
    // Whether OpenGL draws this view's frames at present.
    bool drawsWithOpenGL() const { return !m_glContext.isNull(); }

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

    // None while OpenGL draws: the toolkit then leaves the window to
    // paintEvent().
    QPaintEngine *paintEngine() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void slotTimer();

private:
    // Paints this widget's frames without OpenGL from now on, for `reason`.
    void dropOpenGL(const char *reason);

    friend class QtGLContextProbe;

    QScopedPointer<QImage> m_image;
    QScopedPointer<CNearestScaler> m_scaler;
    // Null on the raster path, and once OpenGL has failed.
    QSharedPointer<QtGLContext> m_glContext;
    QtGLContext::Texture m_texture;
    // Paints in a row that OpenGL could not draw, the window being exposed.
    int m_glFailures;
};

#endif // QTWIDGET_H
