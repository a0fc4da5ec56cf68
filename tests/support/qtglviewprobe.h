#ifndef QTGLVIEWPROBE_H
#define QTGLVIEWPROBE_H

#include "view/qtglview.h"

// What tests choose and ask of an OpenGL view and the program never does:
// they draw with each way of sampling on a context that offers both.
class QtGLViewProbe
{
public:
    // Views initialised from now on take the texel-fetch shader where their
    // context offers it (as the program does), or shift coordinates anyway.
    static void allowTexelFetch(const bool &allowed) { QtGLView::s_texelFetchAllowed = allowed; }

    // How an initialised view samples.
    static QtGLView::Sampling sampling(const QtGLView &view) { return view.m_sampling; }
};

#endif // QTGLVIEWPROBE_H
