#ifndef QTWIDGET_H
#define QTWIDGET_H

#include <QOpenGLWidget>
#include <QScopedPointer>

class QImage;
class QOpenGLTexture;

// An OpenGL view of a small frame image, stretched over the whole widget.
// A 40 ms timer asks the subclass for the next frame, uploads it and
// repaints, while the view can be seen (QtFrameGate).
class QtWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    explicit QtWidget(QWidget *parent = nullptr);
    ~QtWidget() override;

    QImage *image() const { return m_image.data(); }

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
    // Whether this machine's OpenGL can show the view at all: a desktop
    // OpenGL context that renders into framebuffer objects. Where it cannot
    // (no OpenGL, or only an old software version of it), a view would leave
    // its window blank or unshown. Asked once, then remembered.
    static bool canDraw();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private slots:
    void slotTimer();

private:
    QScopedPointer<QImage> m_image;
    QScopedPointer<QOpenGLTexture> m_texture;
};

#endif // QTWIDGET_H
