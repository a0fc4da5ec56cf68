#ifndef CFRAMESTATISTICS_H
#define CFRAMESTATISTICS_H

#include <QtGlobal>

// Frame times of every view of the process, kept only when the environment
// variable ZZVELMORA_STATS is set (and not 0), and printed to stderr when
// the program ends, or while it runs when asked (SIGUSR1 on Unix). A normal
// run measures and prints nothing. GUI thread only.
class CFrameStatistics
{
public:
    // Whether frames are counted and timed.
    static bool isEnabled();
    // Counts one frame of ns nanoseconds; the last frame's image size and
    // number of sources are kept, so that a benchmark can compute the same.
    static void add(const qint64 &ns, const int &width, const int &height, const int &sources);
    // The figures so far, where frames are counted.
    static void print();

private:
    CFrameStatistics();
    ~CFrameStatistics();
    static CFrameStatistics &instance();
    void write() const;

    bool m_enabled;
    long long m_frames = 0;
    qint64 m_totalNs = 0;
    qint64 m_worstNs = 0;
    int m_width = 0;
    int m_height = 0;
    int m_sources = 0;
};

#endif // CFRAMESTATISTICS_H
