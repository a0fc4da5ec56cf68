#ifndef QTVELMORAPROBE_H
#define QTVELMORAPROBE_H

#include "render/csource.h"
#include "render/ctablesin.h"
#include "render/qtvelmora.h"

#include <algorithm>

// What tests and benchmarks change in a wave view and the program never
// does: they jump to any point of the animation, and study a chosen number
// of bands or of sources.
class QtVelmoraProbe
{
public:
    static void setPhase(QtVelmora &view, const double &phase) { view.m_phase = phase; }
    static void setBandCount(QtVelmora &view, const int &bands) { view.m_bands = bands; }

    // New sources are placed for the current frame image.
    static void setSourceCount(QtVelmora &view, const int &count)
    {
        const int old = view.m_sources.size();
        view.m_sources.resize(std::max(0, count));
        for (int i = old; i < view.m_sources.size(); ++i)
            view.m_sources[i] =
                QSharedPointer<CSource>(new CSource(&view, view.m_table.data()));
    }
};

#endif // QTVELMORAPROBE_H
