#ifndef CWAVEKERNEL_H
#define CWAVEKERNEL_H

#include <QScopedPointer>
#include <QtGlobal>

class CSource;
struct CWaveFrame;

// Renders rows of a frame with exactly the pixels that asking every source
// for its color() at every pixel gives, at a fraction of the cost:
// - a source's colour depends only on |x - x0| and |y - y0|, so one row of
//   colours serves both sides of its centre, and both rows that lie as far
//   above its centre as below; and since it depends on their squares' sum,
//   the colour at distances (d, e) is the one at (e, d), copied over;
// - the sine-table index range of a frame is known in advance, so the wrap
//   into the table is two compares instead of a division;
// - the per-pixel passes (wavepasses.h) run on the widest vector unit the
//   processor has, with the same IEEE operations in the same order.
// A kernel keeps its working memory from one call to the next, so rendering
// the same band again allocates nothing; each band needs a kernel of its own.
class CWaveKernel
{
public:
    enum Path {
        Portable, // plain C++, any processor
        Sse2,
        Avx2,
        Avx512
    };

    static bool isSupported(const Path &path);
    // The fastest path this processor supports.
    static Path bestPath();
    static Path path();
    static const char *pathName(const Path &path);

    CWaveKernel();
    ~CWaveKernel();

    // Renders the frame's rows [first, end) (only those inside the image):
    // source 0's colour, then each further source averaged in, in index
    // order. Allocates only when the band is wider or taller, or has more
    // sources, than every band before it.
    void renderRows(const CWaveFrame &frame, const int &first, const int &end);

private:
    Q_DISABLE_COPY(CWaveKernel)
    // Tests and benchmarks choose the path and ask which arithmetic a source
    // takes through this class.
    friend class CWaveKernelProbe;

    // Chooses the path every later call uses; false (and no change) when the
    // processor lacks it.
    static bool setPath(const Path &path);
    // Whether renderRows() takes the bracketed arithmetic for this source
    // (rather than asking the source for each pixel).
    static bool isBracketed(const CSource &source, const int &width, const int &first,
                            const int &end, const double &phase);

    struct Scratch;
    QScopedPointer<Scratch> m_scratch;
};

#endif // CWAVEKERNEL_H
