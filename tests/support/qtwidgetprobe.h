#ifndef QTWIDGETPROBE_H
#define QTWIDGETPROBE_H

#include "render/qtwidget.h"

// Gives tests what the program does only when OpenGL fails, which the test
// machines' OpenGL never does.
class QtWidgetProbe
{
public:
    static void dropOpenGL(QtWidget &view) { view.dropOpenGL(); }
};

#endif // QTWIDGETPROBE_H
