#ifndef QTGLVIEW_H
#define QTGLVIEW_H

#include <QOpenGLWidget>
#include <QScopedPointer>

class QImage;
class QOpenGLShaderProgram;
class QOpenGLTexture;

// Draws an image with OpenGL, stretched over the whole widget as one
// textured quad, each pixel showing the image pixel under its centre. It
// uploads the image at every paint, so a repaint shows whatever the image
// holds by then.
class QtGLView : public QOpenGLWidget
{
    Q_OBJECT

public:
    // How a pixel finds its image pixel.
    enum Sampling {
        // A shader works out the texel's index in integer arithmetic, by the
        // same rule as the raster path, and fetches it: exact on any
        // hardware. Needs GLSL 1.30 (OpenGL 3.0) or GLSL ES 3.00.
        TexelFetch,
        // Nearest filtering of the fixed-function pipeline, at texture
        // coordinates shifted off the texels' borders: exact as far as the
        // interpolation is precise. For older contexts, and for software
        // renderers, which draw it faster and precisely enough.
        ShiftedCoordinates
    };

    // The image belongs to the caller, who keeps it alive for the view's
    // life and may change it, size included, between paints.
    QtGLView(const QImage &image, QWidget *parent);
    ~QtGLView() override;

    // Whether the view has been shown and cannot draw: its OpenGL context
    // could not be made, or was lost.
    bool failed() const;

protected:
    void initializeGL() override;
    void paintGL() override;

private slots:
    // Releases the texture and the shader while their context can still be
    // made current: the context is about to go, lost or replaced.
    void slotContext();

private:
    // Builds the texel-fetch shader for the current context; false, with
    // the reason, where the context cannot run it.
    bool buildProgram(QString *reason);

    // Tests draw with each sampling on a context that offers both: views
    // initialised while this is set take the sampling it names where they
    // can.
    static const Sampling *s_forcedSampling;
    friend class QtGLViewProbe;

    const QImage &m_image;
    Sampling m_sampling;
    QScopedPointer<QOpenGLTexture> m_texture;
    QScopedPointer<QOpenGLShaderProgram> m_program;
    // Where the shader takes the viewport's size, the texture's and their
    // ratio.
    int m_viewportUniform;
    int m_texelsUniform;
    int m_scaleUniform;
};

#endif // QTGLVIEW_H
