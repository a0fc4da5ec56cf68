#ifndef QTGLVIEWPROBE_H
#define QTGLVIEWPROBE_H

#include "view/qtglview.h"

// What tests choose and ask of an OpenGL view and the program never does:
// they draw with each way of sampling on a context that offers both.
class QtGLViewProbe
{
public:
    // Views initialised from now on sample the given way where their
    // context can; or, after chooseSampling(), as the program chooses.
    static void forceSampling(const QtGLView::Sampling &sampling)
    {
        static QtGLView::Sampling forced;
        forced = sampling;
        QtGLView::s_forcedSampling = &forced;
    }
    static void chooseSampling() { QtGLView::s_forcedSampling = nullptr; }

    // How an initialised view samples.
    static QtGLView::Sampling sampling(const QtGLView &view) { return view.m_sampling; }
};

#endif // QTGLVIEWPROBE_H
