#ifndef QTGLVIEW_H
#define QTGLVIEW_H

#include <QOpenGLWidget>
#include <QScopedPointer>

class QImage;
class QOpenGLTexture;

// Draws an image with OpenGL, stretched over the whole widget as one
// textured quad with nearest filtering. It uploads the image at every
// paint, so a repaint shows whatever the image holds by then.
class QtGLView : public QOpenGLWidget
{
    Q_OBJECT

public:
    // The image belongs to the caller, who keeps it alive for the view's
    // life and may change it, size included, between paints.
    QtGLView(const QImage &image, QWidget *parent);
    ~QtGLView() override;

    // Whether the view has been shown and cannot draw: its OpenGL context
    // could not be made, or was lost.
    bool failed() const;

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private slots:
    // Releases the texture while its context can still be made current:
    // the context is about to go, lost or replaced.
    void slotContext();

private:
    const QImage &m_image;
    QScopedPointer<QOpenGLTexture> m_texture;
};

#endif // QTGLVIEW_H
