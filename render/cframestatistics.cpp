/*
 * Sums frame times in one static object, made on first use and destroyed at normal process exit,
 * when its destructor prints the figures. The environment is read once, at that first use, so
 * later changes to it go unnoticed. add() counts without looking at the switch, so callers must
 * ask isEnabled() first.
 */
#include "cframestatistics.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>

CFrameStatistics::CFrameStatistics()
    : m_enabled(!qEnvironmentVariableIsEmpty("ZZVELMORA_STATS")
                && qgetenv("ZZVELMORA_STATS") != "0")
{
}

CFrameStatistics::~CFrameStatistics()
{
    if (m_enabled)
        write();
}

CFrameStatistics &CFrameStatistics::instance()
{
    static CFrameStatistics statistics;
    return statistics;
}

bool CFrameStatistics::isEnabled()
{
    return instance().m_enabled;
}

void CFrameStatistics::add(const qint64 &ns, const int &width, const int &height,
                           const int &sources)
{
    CFrameStatistics &statistics = instance();
    ++statistics.m_frames;
    statistics.m_totalNs += ns;
    statistics.m_worstNs = std::max(statistics.m_worstNs, ns);
    statistics.m_width = width;
    statistics.m_height = height;
    statistics.m_sources = sources;
}

void CFrameStatistics::print()
{
    const CFrameStatistics &statistics = instance();
    if (statistics.m_enabled)
        statistics.write();
}

void CFrameStatistics::write() const
{
    // With no frames the mean below would divide by zero.
    if (m_frames == 0) {
        std::fprintf(stderr, "zzVelmora: 0 frames computed\n");
        return;
    }
    // Two frames of 3000000 and 5000000 ns print mean 4.000 ms, worst 5.000 ms.
    std::fprintf(stderr,
                 "zzVelmora: %lld frames computed, mean %.3f ms, worst %.3f ms "
                 "(last: %dx%d image, %d sources)\n",
                 m_frames, m_totalNs / 1e6 / m_frames, m_worstNs / 1e6, m_width, m_height,
                 m_sources);
}
