#include "cwavekernel.h"

#include "csource.h"
#include "ctable.h"
#include "rgb.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#define VELMORA_X86_64 1
// GCC 12 takes the intrinsics' deliberately undefined lanes for
// uninitialised variables (fixed in GCC 13).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
// Only these functions use the wider units, and only after the processor has
// been asked whether it has them, so the binary still runs on any x86-64.
#define VELMORA_TARGET_AVX2 __attribute__((target("avx2")))
#define VELMORA_TARGET_AVX512 __attribute__((target("avx512f")))
#endif

// Every function here must compute bit for bit what CSource::color() does:
// each division, addition and multiplication is its own IEEE operation,
// rounded to double, in the same order. Nothing is multiplied by a
// reciprocal, and the build keeps the compiler from fusing a multiply and an
// add (-ffp-contract=off).

namespace {

// Colour rows are computed in whole groups of this many lanes; the distances
// are padded so that the extra lanes stay inside the bracketed index range.
constexpr int kLanes = 16;
// Pixels in one tile of rows: every source passes over the tile in turn,
// and the tile stays in the processor's cache between them.
constexpr int kTilePixels = 32768;

int roundUpToLanes(const int &n)
{
    return (n + kLanes - 1) / kLanes * kLanes;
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
    // (x - x0)^2 by distance |x - x0|, 0 ... reach, then padding.
    const double *halfDx2 = nullptr;
    double scale = 1;
    double phase = 0;
    double indexScale = 0;
    // The table index is trunc(indexScale * x - base) + offset, wrapped into
    // 0 ... size - 1 by subtracting 2 * size and then size where needed.
    double base = 0;
    int offset = 0;
    int size = 0;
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
bool bracket(Plan &plan, const double &r2max)
{
    const double low = plan.indexScale * (0.0 / plan.scale + plan.phase);
    const double high = plan.indexScale * (r2max / plan.scale + plan.phase);
    if (!(std::fabs(low) < kTwoTo52 && std::fabs(high) < kTwoTo52))
        return false;
    const qint64 n = plan.size;
    qint64 base = 0;
    if (low >= 0) {
        const qint64 floorLow = static_cast<qint64>(low);
        base = floorLow - floorLow % n;
    } else if (high <= 0) {
        const qint64 ceilHigh = static_cast<qint64>(high);
        base = ceilHigh - ceilHigh % n;
    }
    plan.base = static_cast<double>(base);
    const double lowRest = low - plan.base;
    const double highRest = high - plan.base;
    if (!(lowRest > -kTwoTo31 && highRest < kTwoTo31))
        return false;
    const qint64 first = static_cast<qint64>(lowRest);
    const qint64 last = static_cast<qint64>(highRest);
    const qint64 offset = ((first % n) + n) % n - first;
    if (last + offset >= 3 * n || offset > std::numeric_limits<int>::max() - 3 * n)
        return false;
    plan.offset = static_cast<int>(offset);
    return true;
}

// A source's table indices by column distance: index[d] for d = from ...
// to - 1, both whole multiples of the lane count (lanes past reach are
// padding).
using IndexRow = void (*)(const Plan &plan, const double &dy2, const int &from, const int &to,
                          int *index);
// colors[index[d]] for the same lanes. A pass of its own: the lookups then
// wait for no division, and the divisions for no lookup.
using LookupRow = void (*)(const QRgb *colors, const int *index, const int &count, QRgb *out);
// The left half of a row, where the colours run backwards: row[i] becomes
// last[-i], or its average with last[-i], for i = 0 ... count - 1. The
// memory up to 16 colours before last[1 - count] must be readable.
using ReversedRow = void (*)(QRgb *row, const QRgb *last, const int &count, const bool &copy);
// Averages a row of colours into a row of pixels.
using BlendRow = void (*)(QRgb *row, const QRgb *colors, const int &width);
// Copies the transpose of a block of lane count x lane count colours: to
// row c, column r is from row r, column c; rows are stride colours apart.
using TransposeBlock = void (*)(const QRgb *from, QRgb *to, const int &stride);

struct Ops
{
    IndexRow indexRow;
    LookupRow lookupRow;
    ReversedRow reversedRow;
    BlendRow blendRow;
    TransposeBlock transposeBlock;
};

void indexRowPortable(const Plan &plan, const double &dy2, const int &from, const int &to,
                      int *index)
{
    const int twice = 2 * plan.size;
    for (int d = from; d < to; ++d) {
        const double r2 = plan.halfDx2[d] + dy2;
        const double x = r2 / plan.scale + plan.phase;
        const double scaled = plan.indexScale * x;
        int i = static_cast<int>(scaled - plan.base) + plan.offset;
        if (i >= twice)
            i -= twice;
        if (i >= plan.size)
            i -= plan.size;
        index[d] = i;
    }
}

void lookupRowPortable(const QRgb *colors, const int *index, const int &count, QRgb *out)
{
    const int n = count;
    for (int d = 0; d < n; ++d)
        out[d] = colors[index[d]];
}

void reversedRowPortable(QRgb *row, const QRgb *last, const int &count, const bool &copy)
{
    for (int i = 0; i < count; ++i)
        row[i] = copy ? last[-i] : averageRgb(row[i], last[-i]);
}

void blendRowPortable(QRgb *row, const QRgb *colors, const int &width)
{
    for (int x = 0; x < width; ++x)
        row[x] = averageRgb(row[x], colors[x]);
}

void transposeBlockPortable(const QRgb *from, QRgb *to, const int &stride)
{
    for (int r = 0; r < kLanes; ++r) {
        for (int c = 0; c < kLanes; ++c)
            to[c * stride + r] = from[r * stride + c];
    }
}

// For a source whose index cannot be bracketed, or whose centre lies off the
// frame: every column straight through CSource::color.
void colorRowGeneral(const Plan &plan, const double &dy2, const int &width, QRgb *out)
{
    const CSource &source = *plan.source;
    for (int x = 0; x < width; ++x)
        out[x] = source.color(plan.phase, source.dx2(x) + dy2);
}

#ifdef VELMORA_X86_64

void indexRowSse2(const Plan &plan, const double &dy2, const int &from, const int &to,
                  int *index)
{
    const __m128d vdy2 = _mm_set1_pd(dy2);
    const __m128d scale = _mm_set1_pd(plan.scale);
    const __m128d phase = _mm_set1_pd(plan.phase);
    const __m128d indexScale = _mm_set1_pd(plan.indexScale);
    const __m128d base = _mm_set1_pd(plan.base);
    const __m128i offset = _mm_set1_epi32(plan.offset);
    const __m128i size = _mm_set1_epi32(plan.size);
    const __m128i sizeBelow = _mm_set1_epi32(plan.size - 1);
    const __m128i twice = _mm_set1_epi32(2 * plan.size);
    const __m128i twiceBelow = _mm_set1_epi32(2 * plan.size - 1);
    const auto truncated = [&](const double *dx2) {
        const __m128d r2 = _mm_add_pd(_mm_loadu_pd(dx2), vdy2);
        const __m128d x = _mm_add_pd(_mm_div_pd(r2, scale), phase);
        return _mm_cvttpd_epi32(_mm_sub_pd(_mm_mul_pd(indexScale, x), base));
    };
    for (int d = from; d < to; d += 4) {
        __m128i i = _mm_unpacklo_epi64(truncated(plan.halfDx2 + d),
                                       truncated(plan.halfDx2 + d + 2));
        i = _mm_add_epi32(i, offset);
        i = _mm_sub_epi32(i, _mm_and_si128(_mm_cmpgt_epi32(i, twiceBelow), twice));
        i = _mm_sub_epi32(i, _mm_and_si128(_mm_cmpgt_epi32(i, sizeBelow), size));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(index + d), i);
    }
}

void transposeBlockSse2(const QRgb *from, QRgb *to, const int &stride)
{
    // Sixteen 4 x 4 blocks, each moved to its mirror position.
    for (int blockRow = 0; blockRow < kLanes; blockRow += 4) {
        for (int blockColumn = 0; blockColumn < kLanes; blockColumn += 4) {
            const QRgb *source = from + blockRow * stride + blockColumn;
            QRgb *target = to + blockColumn * stride + blockRow;
            __m128i r[4];
            for (int i = 0; i < 4; ++i)
                r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i * stride));
            const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]);
            const __m128i t1 = _mm_unpacklo_epi32(r[2], r[3]);
            const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]);
            const __m128i t3 = _mm_unpackhi_epi32(r[2], r[3]);
            const __m128i columns[4] = { _mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                         _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3) };
            for (int i = 0; i < 4; ++i)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(target + i * stride), columns[i]);
        }
    }
}

void reversedRowSse2(QRgb *row, const QRgb *last, const int &count, const bool &copy)
{
    const __m128i low = _mm_set1_epi32(0x00FFFFFF);
    const __m128i halves = _mm_set1_epi32(0x00FEFEFE);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(last - i - 3));
        const __m128i b = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
        __m128i *at = reinterpret_cast<__m128i *>(row + i);
        if (copy) {
            _mm_storeu_si128(at, b);
            continue;
        }
        const __m128i a = _mm_loadu_si128(at);
        const __m128i both = _mm_and_si128(_mm_and_si128(a, b), low);
        const __m128i half = _mm_srli_epi32(_mm_and_si128(_mm_xor_si128(a, b), halves), 1);
        _mm_storeu_si128(at, _mm_add_epi32(both, half));
    }
    for (; i < count; ++i)
        row[i] = copy ? last[-i] : averageRgb(row[i], last[-i]);
}

void blendRowSse2(QRgb *row, const QRgb *colors, const int &width)
{
    const __m128i low = _mm_set1_epi32(0x00FFFFFF);
    const __m128i halves = _mm_set1_epi32(0x00FEFEFE);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i *at = reinterpret_cast<__m128i *>(row + x);
        const __m128i a = _mm_loadu_si128(at);
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(colors + x));
        const __m128i both = _mm_and_si128(_mm_and_si128(a, b), low);
        const __m128i half = _mm_srli_epi32(_mm_and_si128(_mm_xor_si128(a, b), halves), 1);
        _mm_storeu_si128(at, _mm_add_epi32(both, half));
    }
    for (; x < width; ++x)
        row[x] = averageRgb(row[x], colors[x]);
}

VELMORA_TARGET_AVX2 void indexRowAvx2(const Plan &plan, const double &dy2, const int &from,
                                      const int &to, int *index)
{
    const __m256d vdy2 = _mm256_set1_pd(dy2);
    const __m256d scale = _mm256_set1_pd(plan.scale);
    const __m256d phase = _mm256_set1_pd(plan.phase);
    const __m256d indexScale = _mm256_set1_pd(plan.indexScale);
    const __m256d base = _mm256_set1_pd(plan.base);
    const __m256i offset = _mm256_set1_epi32(plan.offset);
    const __m256i size = _mm256_set1_epi32(plan.size);
    const __m256i sizeBelow = _mm256_set1_epi32(plan.size - 1);
    const __m256i twice = _mm256_set1_epi32(2 * plan.size);
    const __m256i twiceBelow = _mm256_set1_epi32(2 * plan.size - 1);
    for (int d = from; d < to; d += 8) {
        const __m256d r2a = _mm256_add_pd(_mm256_loadu_pd(plan.halfDx2 + d), vdy2);
        const __m256d r2b = _mm256_add_pd(_mm256_loadu_pd(plan.halfDx2 + d + 4), vdy2);
        const __m256d xa = _mm256_add_pd(_mm256_div_pd(r2a, scale), phase);
        const __m256d xb = _mm256_add_pd(_mm256_div_pd(r2b, scale), phase);
        const __m128i ia = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_mul_pd(indexScale, xa), base));
        const __m128i ib = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_mul_pd(indexScale, xb), base));
        __m256i i = _mm256_add_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(ia), ib, 1),
                                     offset);
        i = _mm256_sub_epi32(i, _mm256_and_si256(_mm256_cmpgt_epi32(i, twiceBelow), twice));
        i = _mm256_sub_epi32(i, _mm256_and_si256(_mm256_cmpgt_epi32(i, sizeBelow), size));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(index + d), i);
    }
}

VELMORA_TARGET_AVX2 void transposeBlockAvx2(const QRgb *from, QRgb *to, const int &stride)
{
    // Four 8 x 8 blocks, each moved to its mirror position.
    for (int blockRow = 0; blockRow < kLanes; blockRow += 8) {
        for (int blockColumn = 0; blockColumn < kLanes; blockColumn += 8) {
            const QRgb *source = from + blockRow * stride + blockColumn;
            QRgb *target = to + blockColumn * stride + blockRow;
            __m256i r[8];
            __m256i t[8];
            for (int i = 0; i < 8; ++i)
                r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + i * stride));
            for (int i = 0; i < 8; i += 2) {
                t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
                t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
            }
            for (int i = 0; i < 8; i += 4) {
                r[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
                r[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
                r[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
                r[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
            }
            for (int q = 0; q < 4; ++q) {
                t[q] = _mm256_permute2x128_si256(r[q], r[q + 4], 0x20);
                t[q + 4] = _mm256_permute2x128_si256(r[q], r[q + 4], 0x31);
            }
            for (int i = 0; i < 8; ++i)
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(target + i * stride), t[i]);
        }
    }
}

VELMORA_TARGET_AVX2 void reversedRowAvx2(QRgb *row, const QRgb *last, const int &count,
                                         const bool &copy)
{
    const __m256i reverse = _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i low = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i halves = _mm256_set1_epi32(0x00FEFEFE);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(last - i - 7));
        const __m256i b = _mm256_permutevar8x32_epi32(v, reverse);
        __m256i *at = reinterpret_cast<__m256i *>(row + i);
        if (copy) {
            _mm256_storeu_si256(at, b);
            continue;
        }
        const __m256i a = _mm256_loadu_si256(at);
        const __m256i both = _mm256_and_si256(_mm256_and_si256(a, b), low);
        const __m256i half =
            _mm256_srli_epi32(_mm256_and_si256(_mm256_xor_si256(a, b), halves), 1);
        _mm256_storeu_si256(at, _mm256_add_epi32(both, half));
    }
    for (; i < count; ++i)
        row[i] = copy ? last[-i] : averageRgb(row[i], last[-i]);
}

VELMORA_TARGET_AVX2 void blendRowAvx2(QRgb *row, const QRgb *colors, const int &width)
{
    const __m256i low = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i halves = _mm256_set1_epi32(0x00FEFEFE);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i *at = reinterpret_cast<__m256i *>(row + x);
        const __m256i a = _mm256_loadu_si256(at);
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(colors + x));
        const __m256i both = _mm256_and_si256(_mm256_and_si256(a, b), low);
        const __m256i half =
            _mm256_srli_epi32(_mm256_and_si256(_mm256_xor_si256(a, b), halves), 1);
        _mm256_storeu_si256(at, _mm256_add_epi32(both, half));
    }
    for (; x < width; ++x)
        row[x] = averageRgb(row[x], colors[x]);
}

VELMORA_TARGET_AVX512 void indexRowAvx512(const Plan &plan, const double &dy2, const int &from,
                                          const int &to, int *index)
{
    const __m512d vdy2 = _mm512_set1_pd(dy2);
    const __m512d scale = _mm512_set1_pd(plan.scale);
    const __m512d phase = _mm512_set1_pd(plan.phase);
    const __m512d indexScale = _mm512_set1_pd(plan.indexScale);
    const __m512d base = _mm512_set1_pd(plan.base);
    const __m512i offset = _mm512_set1_epi32(plan.offset);
    const __m512i size = _mm512_set1_epi32(plan.size);
    const __m512i twice = _mm512_set1_epi32(2 * plan.size);
    for (int d = from; d < to; d += 16) {
        const __m512d r2a = _mm512_add_pd(_mm512_loadu_pd(plan.halfDx2 + d), vdy2);
        const __m512d r2b = _mm512_add_pd(_mm512_loadu_pd(plan.halfDx2 + d + 8), vdy2);
        const __m512d xa = _mm512_add_pd(_mm512_div_pd(r2a, scale), phase);
        const __m512d xb = _mm512_add_pd(_mm512_div_pd(r2b, scale), phase);
        const __m256i ia = _mm512_cvttpd_epi32(_mm512_sub_pd(_mm512_mul_pd(indexScale, xa), base));
        const __m256i ib = _mm512_cvttpd_epi32(_mm512_sub_pd(_mm512_mul_pd(indexScale, xb), base));
        __m512i i = _mm512_add_epi32(_mm512_inserti64x4(_mm512_castsi256_si512(ia), ib, 1),
                                     offset);
        i = _mm512_mask_sub_epi32(i, _mm512_cmpge_epi32_mask(i, twice), i, twice);
        i = _mm512_mask_sub_epi32(i, _mm512_cmpge_epi32_mask(i, size), i, size);
        _mm512_storeu_si512(index + d, i);
    }
}

VELMORA_TARGET_AVX512 void lookupRowAvx512(const QRgb *colors, const int *index, const int &count,
                                       QRgb *out)
{
    const int n = count;
    for (int d = 0; d < n; d += 16) {
        const __m512i i = _mm512_loadu_si512(index + d);
        _mm512_storeu_si512(out + d, _mm512_i32gather_epi32(i, colors, 4));
    }
}

VELMORA_TARGET_AVX512 void transposeBlockAvx512(const QRgb *from, QRgb *to, const int &stride)
{
    __m512i r[16];
    __m512i t[16];
    for (int i = 0; i < 16; ++i)
        r[i] = _mm512_loadu_si512(from + i * stride);
    // Pairs of 32-bit lanes, then of 64-bit lanes, then of 128-bit lanes
    // twice over.
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int i = 0; i < 16; i += 4) {
        r[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
        r[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
        r[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
        r[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 16; i += 8) {
        for (int q = 0; q < 4; ++q) {
            t[i + q] = _mm512_shuffle_i32x4(r[i + q], r[i + 4 + q], 0x88);
            t[i + 4 + q] = _mm512_shuffle_i32x4(r[i + q], r[i + 4 + q], 0xdd);
        }
    }
    for (int q = 0; q < 8; ++q) {
        r[q] = _mm512_shuffle_i32x4(t[q], t[q + 8], 0x88);
        r[q + 8] = _mm512_shuffle_i32x4(t[q], t[q + 8], 0xdd);
    }
    for (int i = 0; i < 16; ++i)
        _mm512_storeu_si512(to + i * stride, r[i]);
}

VELMORA_TARGET_AVX512 void reversedRowAvx512(QRgb *row, const QRgb *last, const int &count,
                                             const bool &copy)
{
    const __m512i reverse =
        _mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i low = _mm512_set1_epi32(0x00FFFFFF);
    const __m512i halves = _mm512_set1_epi32(0x00FEFEFE);
    const int n = count;
    for (int i = 0; i < n; i += 16) {
        // Past the end of the half row the lanes read padding and are
        // neither loaded from nor stored to the pixels.
        const __mmask16 mask = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
        const __m512i b = _mm512_permutexvar_epi32(reverse, _mm512_loadu_si512(last - i - 15));
        if (copy) {
            _mm512_mask_storeu_epi32(row + i, mask, b);
            continue;
        }
        const __m512i a = _mm512_maskz_loadu_epi32(mask, row + i);
        const __m512i both = _mm512_and_si512(_mm512_and_si512(a, b), low);
        const __m512i half =
            _mm512_srli_epi32(_mm512_and_si512(_mm512_xor_si512(a, b), halves), 1);
        _mm512_mask_storeu_epi32(row + i, mask, _mm512_add_epi32(both, half));
    }
}

VELMORA_TARGET_AVX512 void blendRowAvx512(QRgb *row, const QRgb *colors, const int &width)
{
    const __m512i low = _mm512_set1_epi32(0x00FFFFFF);
    const __m512i halves = _mm512_set1_epi32(0x00FEFEFE);
    const int n = width;
    for (int x = 0; x < n; x += 16) {
        // The last group is cut at the row's end: the next row may belong to
        // another band, being written by another thread.
        const __mmask16 mask = n - x >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - x)) - 1);
        const __m512i a = _mm512_maskz_loadu_epi32(mask, row + x);
        const __m512i b = _mm512_maskz_loadu_epi32(mask, colors + x);
        const __m512i both = _mm512_and_si512(_mm512_and_si512(a, b), low);
        const __m512i half =
            _mm512_srli_epi32(_mm512_and_si512(_mm512_xor_si512(a, b), halves), 1);
        _mm512_mask_storeu_epi32(row + x, mask, _mm512_add_epi32(both, half));
    }
}

#endif // VELMORA_X86_64

// The plan of a source for rows [first, end) of a frame of the given width;
// halfDx2 has room for the width rounded up to whole lane groups.
Plan makePlan(const CSource &source, const int &width, const int &first, const int &end,
              const double &phase, double *halfDx2)
{
    Plan plan;
    const CTable &table = *source.table();
    plan.source = &source;
    plan.phase = phase;
    plan.x0 = source.x0();
    plan.scale = source.scale();
    plan.indexScale = table.indexScale();
    plan.size = table.size();
    plan.colors = source.colorsBySine().constData();
    if (plan.x0 < 0 || plan.x0 >= width || !(plan.scale > 0) || !(plan.indexScale > 0)
        || plan.size <= 0 || source.colorsBySine().size() != plan.size) {
        return plan;
    }
    plan.reach = std::max(plan.x0, width - 1 - plan.x0);
    for (int d = 0; d <= plan.reach; ++d)
        halfDx2[d] = source.dx2(plan.x0 + d < width ? plan.x0 + d : plan.x0 - d);
    std::fill(halfDx2 + plan.reach + 1, halfDx2 + roundUpToLanes(plan.reach + 1),
              halfDx2[plan.reach]);
    plan.halfDx2 = halfDx2;
    // (y0 - y)^2 is largest at one end of the band.
    const double r2max =
        halfDx2[plan.reach] + std::max(source.dy2(first), source.dy2(end - 1));
    plan.bracketed = bracket(plan, r2max);
    return plan;
}

const Ops &opsFor(const CWaveKernel::Path &path)
{
    static const Ops portable = { indexRowPortable, lookupRowPortable, reversedRowPortable,
                                  blendRowPortable, transposeBlockPortable };
#ifdef VELMORA_X86_64
    // Below AVX-512, gathers are no faster than plain loads on many
    // processors, and slower on some.
    static const Ops sse2 = { indexRowSse2, lookupRowPortable, reversedRowSse2, blendRowSse2,
                              transposeBlockSse2 };
    static const Ops avx2 = { indexRowAvx2, lookupRowPortable, reversedRowAvx2, blendRowAvx2,
                              transposeBlockAvx2 };
    static const Ops avx512 = { indexRowAvx512, lookupRowAvx512, reversedRowAvx512,
                                blendRowAvx512, transposeBlockAvx512 };
    switch (path) {
    case CWaveKernel::Avx512:
        return avx512;
    case CWaveKernel::Avx2:
        return avx2;
    case CWaveKernel::Sse2:
        return sse2;
    case CWaveKernel::Portable:
        break;
    }
#else
    Q_UNUSED(path);
#endif
    return portable;
}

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
    __builtin_cpu_init();
    switch (path) {
    case Avx512:
        return __builtin_cpu_supports("avx512f");
    case Avx2:
        return __builtin_cpu_supports("avx2");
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
    std::vector<double> halfDx2(roundUpToLanes(width));
    return makePlan(source, width, first, end, phase, halfDx2.data()).bracketed;
}

void CWaveKernel::renderRows(uchar *bits, const qptrdiff &bytesPerLine, const int &width,
                             const int &first, const int &end,
                             const QVector<QSharedPointer<CSource>> &sources,
                             const double &phase)
{
    const int k = sources.size();
    if (k == 0 || width <= 0 || first >= end)
        return;
    const Ops &ops = opsFor(path());

    Plan *plans = reserved(m_scratch->plans, k);
    double *distances =
        reserved(m_scratch->distances, static_cast<size_t>(k) * roundUpToLanes(width));
    for (int j = 0; j < k; ++j) {
        plans[j] = makePlan(*sources.at(j), width, first, end, phase,
                            distances + static_cast<size_t>(j) * roundUpToLanes(width));
    }

    // A source's rows of colours for one tile, one for each distance e of a
    // tile row from its centre row: by column distance from its centre on
    // the bracketed path, by column on the general path. Each row has room
    // before it for the reversed reads.
    const int tileRows = std::min(end - first, std::max(1, kTilePixels / width));
    const int stride = roundUpToLanes(width) + kLanes;
    // Every colour is written before it is read; nothing needs clearing.
    QRgb *const rows =
        reserved(m_scratch->rows, (static_cast<size_t>(tileRows) + kLanes) * stride + kLanes);
    int *const indices = reserved(m_scratch->indices, roundUpToLanes(width));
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
                return rows + kLanes + static_cast<size_t>(e - eLo) * stride;
            };
            const int count = roundUpToLanes(plan.reach + 1);
            const int blockLo = roundUpToLanes(eLo);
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
                    const int group = e / kLanes * kLanes;
                    const bool reuse = group >= blockLo + kLanes && group + kLanes <= plan.reach + 1;
                    if (reuse && e == group) {
                        for (int d = blockLo; d < group; d += kLanes)
                            ops.transposeBlock(rowOf(d) + group, rowOf(group) + d, stride);
                    }
                    const auto compute = [&](const int &from, const int &to) {
                        if (from >= to)
                            return;
                        ops.indexRow(plan, dy2, from, to, indices);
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
