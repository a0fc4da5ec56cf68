#include "cwavekernel.h"

#include "csource.h"
#include "ctable.h"
#include "cwaveframe.h"
#include "passes/wavepasses.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#if defined(_MSC_VER) && !defined(__clang__) && defined(VELMORA_X86_64)
#include <immintrin.h>
#include <intrin.h>
#endif

// Every pixel must come out bit for bit as CSource::color() gives it: each
// division, addition and multiplication is its own IEEE operation, rounded
// to double, in the same order (see WaveIndexing). Nothing is multiplied by
// a reciprocal, and the build keeps the compiler from fusing a multiply and
// an add (-ffp-contract=off).

static_assert(std::is_same<QRgb, std::uint32_t>::value, "colour words are 32-bit words");
static_assert(std::is_same<int, std::int32_t>::value, "table indices are 32-bit integers");

namespace {

// Pixels in one tile of rows: every source passes over the tile in turn,
// and the tile stays in the processor's cache between them.
constexpr int kTilePixels = 32768;

int roundUpToBlocks(const int &n)
{
    return (n + kWaveBlock - 1) / kWaveBlock * kWaveBlock;
}

// What one source needs for the rows of one call.
struct Plan
{
    const CSource *source = nullptr;
    // The index arithmetic is bracketed (see bracket()); otherwise every
    // pixel asks the source itself.
    bool bracketed = false;
    int x0 = 0;
    // Farthest column distance from the centre: max(x0, width - 1 - x0).
    int reach = 0;
    // Its halfDx2[d] is (x - x0)^2 for d = |x - x0| = 0 ... reach.
    WaveIndexing indexing = {};
    const QRgb *colors = nullptr;
};

constexpr double kTwoTo31 = 2147483648.0;
// Below 2^52 every double is a multiple of a power of two smaller than 1, so
// subtracting a whole number of no larger magnitude and the same sign is
// exact.
constexpr double kTwoTo52 = 4503599627370496.0;

// The index scaled = indexScale * (r2 / scale + phase) rises with r2, since
// every correctly rounded operation is monotonic. Over a band, r2 lies
// between 0 and r2max, which brackets the indices of the whole band. Let
// base be a multiple of the table size between 0 and the bracket, on the
// side of zero: scaled - base is then exact, has the sign of scaled, and so
// truncates to trunc(scaled) - base, which wraps to the same entry. The
// differences fit a 32-bit integer, and one offset (again a multiple of the
// size) makes them all non-negative and less than three table sizes. Returns
// false where that cannot be done, leaving the pixel to the general path.
bool bracket(WaveIndexing &indexing, const double &r2max)
{
    const double low = indexing.indexScale * (0.0 / indexing.scale + indexing.phase);
    const double high = indexing.indexScale * (r2max / indexing.scale + indexing.phase);
    if (!(std::fabs(low) < kTwoTo52 && std::fabs(high) < kTwoTo52))
        return false;
    const qint64 n = indexing.size;
    qint64 base = 0;
    if (low >= 0) {
        const qint64 floorLow = static_cast<qint64>(low);
        base = floorLow - floorLow % n;
    } else if (high <= 0) {
        const qint64 ceilHigh = static_cast<qint64>(high);
        base = ceilHigh - ceilHigh % n;
    }
    indexing.base = static_cast<double>(base);
    const double lowRest = low - indexing.base;
    const double highRest = high - indexing.base;
    if (!(lowRest > -kTwoTo31 && highRest < kTwoTo31))
        return false;
    const qint64 first = static_cast<qint64>(lowRest);
    const qint64 last = static_cast<qint64>(highRest);
    const qint64 offset = ((first % n) + n) % n - first;
    if (last + offset >= 3 * n || offset > std::numeric_limits<int>::max() - 3 * n)
        return false;
    indexing.offset = static_cast<int>(offset);
    return true;
}

// For a source whose index cannot be bracketed, or whose centre lies off the
// frame: every column straight through CSource::color.
void colorRowGeneral(const Plan &plan, const double &dy2, const int &width, QRgb *out)
{
    const CSource &source = *plan.source;
    for (int x = 0; x < width; ++x)
        out[x] = source.color(plan.indexing.phase, source.dx2(x) + dy2);
}

// The plan of a source for rows [first, end) of a frame of the given width;
// halfDx2 has room for the width rounded up to whole blocks.
Plan makePlan(const CSource &source, const int &width, const int &first, const int &end,
              const double &phase, double *halfDx2)
{
    Plan plan;
    const CTable &table = *source.table();
    plan.source = &source;
    plan.indexing.phase = phase;
    plan.x0 = source.x0();
    plan.indexing.scale = source.scale();
    plan.indexing.indexScale = table.indexScale();
    plan.indexing.size = table.size();
    plan.colors = source.colorsBySine().constData();
    if (plan.x0 < 0 || plan.x0 >= width || !(plan.indexing.scale > 0)
        || !(plan.indexing.indexScale > 0) || plan.indexing.size <= 0
        || source.colorsBySine().size() != plan.indexing.size) {
        return plan;
    }
    plan.reach = std::max(plan.x0, width - 1 - plan.x0);
    for (int d = 0; d <= plan.reach; ++d)
        halfDx2[d] = source.dx2(plan.x0 + d < width ? plan.x0 + d : plan.x0 - d);
    // The padding repeats the farthest distance, so its indices stay in the
    // bracketed range.
    std::fill(halfDx2 + plan.reach + 1, halfDx2 + roundUpToBlocks(plan.reach + 1),
              halfDx2[plan.reach]);
    plan.indexing.halfDx2 = halfDx2;
    // (y0 - y)^2 is largest at one end of the band.
    const double r2max =
        halfDx2[plan.reach] + std::max(source.dy2(first), source.dy2(end - 1));
    plan.bracketed = bracket(plan.indexing, r2max);
    return plan;
}

const WaveOps &opsFor(const CWaveKernel::Path &path)
{
#ifdef VELMORA_X86_64
    switch (path) {
    case CWaveKernel::Avx512:
        return kWaveOpsAvx512;
    case CWaveKernel::Avx2:
        return kWaveOpsAvx2;
    case CWaveKernel::Sse2:
        return kWaveOpsSse2;
    case CWaveKernel::Portable:
        break;
    }
#else
    Q_UNUSED(path);
#endif
    return kWaveOpsPortable;
}

#ifdef VELMORA_X86_64
// Whether the processor has AVX2 or AVX-512 and the system saves their
// registers.
bool processorHas(const CWaveKernel::Path &path)
{
#if defined(_MSC_VER) && !defined(__clang__)
    int info[4];
    __cpuid(info, 0);
    if (info[0] < 7)
        return false;
    __cpuid(info, 1);
    const bool avx = (info[2] & (1 << 27)) && (info[2] & (1 << 28)); // OSXSAVE, AVX
    if (!avx)
        return false;
    const unsigned long long xcr0 = _xgetbv(0);
    __cpuidex(info, 7, 0);
    if (path == CWaveKernel::Avx2)
        return (xcr0 & 0x6) == 0x6 && (info[1] & (1 << 5));
    return (xcr0 & 0xE6) == 0xE6 && (info[1] & (1 << 16));
#else
    __builtin_cpu_init();
    return path == CWaveKernel::Avx2 ? __builtin_cpu_supports("avx2")
                                     : __builtin_cpu_supports("avx512f");
#endif
}
#endif

std::atomic<int> &currentPath()
{
    static std::atomic<int> path(CWaveKernel::bestPath());
    return path;
}

// Grows a buffer to at least n elements and never shrinks it: a band no
// larger than one rendered before costs no allocation.
template <typename T>
T *reserved(std::vector<T> &buffer, const size_t &n)
{
    if (buffer.size() < n)
        buffer.resize(n);
    return buffer.data();
}

} // namespace

// A kernel's working memory, grown to the largest band it has rendered.
struct CWaveKernel::Scratch
{
    std::vector<Plan> plans;
    std::vector<double> distances;
    std::vector<QRgb> rows;
    std::vector<int> indices;
};

CWaveKernel::CWaveKernel()
    : m_scratch(new Scratch)
{
}

CWaveKernel::~CWaveKernel() = default;

bool CWaveKernel::isSupported(const Path &path)
{
#ifdef VELMORA_X86_64
    switch (path) {
    case Avx512:
    case Avx2:
        return processorHas(path);
    case Sse2:
    case Portable:
        return true;
    }
    return false;
#else
    return path == Portable;
#endif
}

CWaveKernel::Path CWaveKernel::bestPath()
{
    for (const Path path : { Avx512, Avx2, Sse2 }) {
        if (isSupported(path))
            return path;
    }
    return Portable;
}

CWaveKernel::Path CWaveKernel::path()
{
    return static_cast<Path>(currentPath().load(std::memory_order_relaxed));
}

bool CWaveKernel::setPath(const Path &path)
{
    if (!isSupported(path))
        return false;
    currentPath().store(path, std::memory_order_relaxed);
    return true;
}

const char *CWaveKernel::pathName(const Path &path)
{
    switch (path) {
    case Avx512:
        return "avx512";
    case Avx2:
        return "avx2";
    case Sse2:
        return "sse2";
    case Portable:
        break;
    }
    return "portable";
}

bool CWaveKernel::isBracketed(const CSource &source, const int &width, const int &first,
                              const int &end, const double &phase)
{
    if (width <= 0 || first >= end)
        return false;
    std::vector<double> halfDx2(roundUpToBlocks(width));
    return makePlan(source, width, first, end, phase, halfDx2.data()).bracketed;
}

void CWaveKernel::renderRows(const CWaveFrame &frame, const int &firstRow, const int &endRow)
{
    const int first = std::max(firstRow, 0);
    const int end = std::min(endRow, frame.height);
    const int width = frame.width;
    if (!frame.sources || frame.sources->isEmpty() || !frame.bits || width <= 0 || first >= end)
        return;
    const QVector<QSharedPointer<CSource>> &sources = *frame.sources;
    const int k = sources.size();
    uchar *const bits = frame.bits;
    const qptrdiff bytesPerLine = frame.bytesPerLine;
    const double phase = frame.phase;
    const WaveOps &ops = opsFor(path());

    Plan *plans = reserved(m_scratch->plans, k);
    double *distances =
        reserved(m_scratch->distances, static_cast<size_t>(k) * roundUpToBlocks(width));
    for (int j = 0; j < k; ++j) {
        plans[j] = makePlan(*sources.at(j), width, first, end, phase,
                            distances + static_cast<size_t>(j) * roundUpToBlocks(width));
    }

    // A source's rows of colours for one tile, one for each distance e of a
    // tile row from its centre row: by column distance from its centre on
    // the bracketed path, by column on the general path. A tile has at most
    // tileRows distances; the transposes fill whole blocks of rows, up to a
    // block past the last. Each row is padded to whole blocks and has a
    // block of room before it, which the reversed pass reads past its half
    // row. Every colour is written before it is read; nothing needs clearing.
    const int tileRows = std::min(end - first, std::max(1, kTilePixels / width));
    const int stride = roundUpToBlocks(width) + kWaveBlock;
    QRgb *const rows = reserved(m_scratch->rows,
                                (static_cast<size_t>(tileRows) + kWaveBlock) * stride + kWaveBlock);
    int *const indices = reserved(m_scratch->indices, roundUpToBlocks(width));
    for (int top = first; top < end; top += tileRows) {
        const int bottom = std::min(end, top + tileRows);
        for (int j = 0; j < k; ++j) {
            const Plan &plan = plans[j];
            const int y0 = plan.source->y0();
            // Rows as far below the centre as above have the same colours.
            int eLo = 0;
            int eHi = std::max(y0 - top, bottom - 1 - y0);
            if (y0 < top)
                eLo = top - y0;
            else if (y0 >= bottom)
                eLo = y0 - bottom + 1;
            const auto rowOf = [&](const int &e) {
                return rows + kWaveBlock + static_cast<size_t>(e - eLo) * stride;
            };
            const int count = roundUpToBlocks(plan.reach + 1);
            const int blockLo = roundUpToBlocks(eLo);
            // Where column x reads colors[|x - x0|].
            const int x0 = plan.bracketed ? plan.x0 : 0;
            for (int e = eLo; e <= eHi; ++e) {
                QRgb *colors = rowOf(e);
                const int y = y0 - e >= top && y0 - e < bottom ? y0 - e : y0 + e;
                const double dy2 = plan.source->dy2(y);
                if (plan.bracketed) {
                    // Colour (d, e) is colour (e, d): below the diagonal, the
                    // rows of smaller distances hold the colours already,
                    // block by block. Only up to the source's farthest column:
                    // past it a row holds padding, not colours of distances.
                    const int group = e / kWaveBlock * kWaveBlock;
                    const bool reuse =
                        group >= blockLo + kWaveBlock && group + kWaveBlock <= plan.reach + 1;
                    if (reuse && e == group) {
                        for (int d = blockLo; d < group; d += kWaveBlock)
                            ops.transposeBlock(rowOf(d) + group, rowOf(group) + d, stride);
                    }
                    const auto compute = [&](const int &from, const int &to) {
                        if (from >= to)
                            return;
                        ops.indexRow(plan.indexing, dy2, from, to, indices);
                        ops.lookupRow(plan.colors, indices + from, to - from,
                                      colors + from);
                    };
                    if (reuse) {
                        compute(0, blockLo);
                        compute(group, count);
                    } else {
                        compute(0, count);
                    }
                } else {
                    colorRowGeneral(plan, dy2, width, colors);
                }
                const auto paint = [&](const int &row) {
                    if (row < top || row >= bottom)
                        return;
                    QRgb *pixels = reinterpret_cast<QRgb *>(bits + row * bytesPerLine);
                    const bool copy = j == 0;
                    if (x0 > 0)
                        ops.reversedRow(pixels, colors + x0, x0, copy);
                    if (copy)
                        std::memcpy(pixels + x0, colors, sizeof(QRgb) * (width - x0));
                    else
                        ops.blendRow(pixels + x0, colors, width - x0);
                };
                paint(y0 - e);
                if (e > 0)
                    paint(y0 + e);
            }
        }
    }
}
