#ifndef QTGLCONTEXT_H
#define QTGLCONTEXT_H

#include <QObject>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QSize>
#include <QVector>

class QImage;
class QOpenGLContext;
class QOpenGLShaderProgram;
class QSurfaceFormat;
class QWindow;

// The one OpenGL context of the process, through which every image view on
// the OpenGL path draws its frame straight into its own window: one textured
// quad over the whole window, each pixel showing the image pixel under its
// centre, then the window's buffers swapped. No framebuffer object, no
// composition: what is drawn is what the window shows.
//
// One context for all windows, rather than one per window, because a
// software renderer compiles its drawing code and allocates its buffers
// again for every context: a window added to a running saver then reached
// its first frame after hundreds of milliseconds of processor time, against
// a few with the shared one. The context is made at the first frame, made
// current on each window in turn, and goes with the last view that holds
// it. GUI thread only.
class QtGLContext : public QObject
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

    // A view's copy of its image in the context: each view has its own, as
    // the views' images differ in size. Made at the view's first frame.
    struct Texture
    {
        unsigned int name = 0;
        QSize size;
        // The life of the toolkit's context the name was made in: a name
        // from before that context was destroyed names nothing.
        int life = 0;
    };

    // The one instance, made by its first user and gone with its last.
    static QSharedPointer<QtGLContext> instance();
    // The format of the context and of the windows it draws into, for the
    // process's default before its first window: no swap waits for the
    // display. Several windows are drawn one after the other on the GUI
    // thread each tick, and a swap that waited for the display's refresh
    // would hold up the next window's frame, or the whole thread for a
    // window the compositor does not show (a Wayland output switched off).
    static QSurfaceFormat windowFormat();

    ~QtGLContext() override;

    // Draws `image` over the whole of `window`, sized `deviceSize` in device
    // pixels, and shows it. False where nothing could be drawn: the window is
    // not exposed, or the context could not be made current on it (a view
    // whose window keeps refusing it paints without OpenGL).
    bool draw(QWindow *window, const QImage &image, Texture *texture, const QSize &deviceSize);
    // Draws as draw() does without showing it, and reads the picture back;
    // null where nothing could be drawn.
    QImage grab(QWindow *window, const QImage &image, Texture *texture, const QSize &deviceSize);
    // Gives a view's texture up, when the view goes or stops drawing with
    // OpenGL. Needs no current context: the name is deleted at the next
    // frame drawn, or goes with the context.
    void release(Texture *texture);

    // Whether the context was tried and cannot draw into any window: it
    // could not be made, or was lost. The views then paint their frames
    // without OpenGL.
    bool failed() const;

private slots:
    // The toolkit's context is destroyed under this object, the names it
    // held with it. The program never makes it again: a lost context stays,
    // invalid, and the views leave it (failed()); only create() called on
    // it once more destroys it first, as the test of a failed context does.
    void slotContextDestroyed();

private:
    friend class QtGLContextProbe;
    QtGLContext();

    // Makes the context, where it was not made yet, current on `window`,
    // and chooses the sampling the first time. False where it cannot.
    bool makeCurrent(QWindow *window);
    void chooseSampling();
    // Builds the texel-fetch shader; false, with the reason, where the
    // context cannot run it.
    bool buildProgram(QString *reason);
    void drawQuad(const QImage &image, Texture *texture, const QSize &deviceSize);

    // Tests draw with each sampling on a context that offers both: a
    // context made while this is set takes the sampling it names where it
    // can.
    static const Sampling *s_forcedSampling;
    // Tests stand in for a driver that cannot draw into one window: the
    // context cannot be made current on the window this names.
    static const QWindow *s_refusedWindow;

    QScopedPointer<QOpenGLContext> m_context;
    bool m_tried;
    bool m_initialized;
    Sampling m_sampling;
    QScopedPointer<QOpenGLShaderProgram> m_program;
    // Where the shader takes the viewport's size, the texture's and their
    // ratio.
    int m_viewportUniform;
    int m_texelsUniform;
    int m_scaleUniform;
    // Counts the toolkit context's lives (see Texture::life).
    int m_life;
    // Texture names given up, deleted once the context is current again.
    QVector<unsigned int> m_released;
};

#endif // QTGLCONTEXT_H
