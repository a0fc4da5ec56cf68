#ifndef CWAVEKERNELPROBE_H
#define CWAVEKERNELPROBE_H

#include "render/cwavekernel.h"

// What tests and benchmarks choose or ask of the renderer and the program
// never does.
class CWaveKernelProbe
{
public:
    // Makes every later call take the path; false (and no change) when the
    // processor lacks it.
    static bool setPath(const CWaveKernel::Path &path) { return CWaveKernel::setPath(path); }

    // Whether rendering rows [first, end) takes the bracketed arithmetic for
    // this source, rather than asking the source for each pixel.
    static bool isBracketed(const CSource &source, const int &width, const int &first,
                            const int &end, const double &phase)
    {
        return CWaveKernel::isBracketed(source, width, first, end, phase);
    }
};

#endif // CWAVEKERNELPROBE_H
