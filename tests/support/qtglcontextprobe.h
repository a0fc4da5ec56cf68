#ifndef QTGLCONTEXTPROBE_H
#define QTGLCONTEXTPROBE_H

#include "view/devicepixels.h"
#include "view/qtglcontext.h"
#include "view/qtwidget.h"

#include <QImage>
#include <QOpenGLContext>

// What tests choose and ask of the OpenGL context and the program never
// does: they draw with each way of sampling on a context that offers both,
// make the context fail on one window, and read back what a view draws.
class QtGLContextProbe
{
public:
    // A context made from now on samples the given way where it can; or,
    // after chooseSampling(), as the program chooses.
    static void forceSampling(const QtGLContext::Sampling &sampling)
    {
        static QtGLContext::Sampling forced;
        forced = sampling;
        QtGLContext::s_forcedSampling = &forced;
    }
    static void chooseSampling() { QtGLContext::s_forcedSampling = nullptr; }
    // The context cannot be made current on `window` from now on, as with a
    // driver that cannot draw into it; null: on every window it can.
    static void refuseWindow(const QWindow *window) { QtGLContext::s_refusedWindow = window; }

    // The context a view draws with; null on the raster path.
    static QtGLContext *context(const QtWidget &view) { return view.m_glContext.data(); }
    // The toolkit's context inside it, once the view has drawn.
    static QOpenGLContext *openGLContext(const QtWidget &view)
    {
        return view.m_glContext ? view.m_glContext->m_context.data() : nullptr;
    }
    // How the context of a view that has drawn samples.
    static QtGLContext::Sampling sampling(const QtWidget &view)
    {
        return view.m_glContext->m_sampling;
    }
    // What the view draws into its window, read back before it is shown.
    static QImage grab(QtWidget &view)
    {
        const qreal ratio = view.devicePixelRatioF();
        const QSize size(toDevicePixels(view.width(), ratio), toDevicePixels(view.height(), ratio));
        return view.m_glContext->grab(view.windowHandle(), *view.m_image, &view.m_texture, size);
    }
};

#endif // QTGLCONTEXTPROBE_H
