// The renderer's passes on AVX2, eight lanes at a time.
#include "wavelanes.h"

#ifdef VELMORA_X86_64

// Builds the AVX2 table of passes by instantiating the shared templates over one lane type.
// Doubles travel as two registers of four and are truncated into one register of eight 32-bit
// words, on which the index wrap, the averaging, the reversal and the transpose then work. Gathers
// and masks are switched off, so lookups go word by word and a row's cut last group falls to the
// scalar lanes.
VELMORA_LANES_BEGIN("avx2")

#include "wavepasstemplates.h"

namespace {

// One register of doubles.
struct Avx2Doubles
{
    // Half the word lanes: DoublePairs loads its second register from p + kCount.
    static constexpr int kCount = 4;
    using Vec = __m256d;
    VELMORA_LANE Vec load(const double *p) { return _mm256_loadu_pd(p); }
    VELMORA_LANE Vec broadcast(const double &v) { return _mm256_set1_pd(v); }
    VELMORA_LANE Vec add(const Vec &a, const Vec &b) { return _mm256_add_pd(a, b); }
    VELMORA_LANE Vec sub(const Vec &a, const Vec &b) { return _mm256_sub_pd(a, b); }
    VELMORA_LANE Vec mul(const Vec &a, const Vec &b) { return _mm256_mul_pd(a, b); }
    VELMORA_LANE Vec div(const Vec &a, const Vec &b) { return _mm256_div_pd(a, b); }
};

struct Avx2Lanes : DoublePairs<Avx2Doubles>
{
    static constexpr int kCount = 8;
    // Gathers are no faster than plain loads on many processors with AVX2,
    // and slower on some.
    static constexpr bool kGathers = false;
    // A row of 21 pixels thus takes two groups of eight, and its last five go through ScalarLanes.
    static constexpr bool kMasks = false;
    using Words = __m256i;

    VELMORA_LANE Words truncate(const Doubles &v)
    {
        // The cast leaves the upper 128 bits undefined; inserting the four integers of v.hi there
        // defines all eight lanes, in memory order.
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(v.lo)),
                                       _mm256_cvttpd_epi32(v.hi), 1);
    }

    VELMORA_LANE Words broadcastWord(const std::uint32_t &w)
    {
        return _mm256_set1_epi32(static_cast<int>(w));
    }
    VELMORA_LANE Words load(const std::uint32_t *p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    VELMORA_LANE void store(std::uint32_t *p, const Words &v)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }
    VELMORA_LANE Words addWords(const Words &a, const Words &b) { return _mm256_add_epi32(a, b); }
    VELMORA_LANE Words andWords(const Words &a, const Words &b) { return _mm256_and_si256(a, b); }
    VELMORA_LANE Words xorWords(const Words &a, const Words &b) { return _mm256_xor_si256(a, b); }
    VELMORA_LANE Words shiftRight1(const Words &a) { return _mm256_srli_epi32(a, 1); }
    VELMORA_LANE Words subtractWhereNotBelow(const Words &i, const Words &limit)
    {
        // The compare is signed and strict, so a lane equal to the limit is reduced too. With size
        // 100, index 250 loses 200 and stays at 50, while index 100 passes the first call and
        // becomes 0 in the second.
        return _mm256_sub_epi32(i, _mm256_andnot_si256(_mm256_cmpgt_epi32(limit, i), limit));
    }
    VELMORA_LANE Words reversed(const Words &v)
    {
        // A permute across the whole register, because the AVX2 shuffles within 128-bit halves
        // could not bring lane 7 to lane 0.
        return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    }
    VELMORA_LANE void transpose(Words (&r)[kCount])
    {
        // Pairs of 32-bit lanes, then of 64-bit lanes, then the 128-bit
        // halves.
        __m256i t[kCount];
        // Writing rc for row r, column c: t[0] becomes 00 10 01 11 | 04 14 05 15, since unpacking
        // works within each 128-bit half.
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
        // Here r[0] holds 00 10 20 30 | 04 14 24 34 and r[4] the same columns of rows 4 to 7.
        // Selector 0x20 joins the low halves into column 0, and 0x31 the high halves into column
        // 4.
        for (int q = 0; q < 4; ++q) {
            t[q] = _mm256_permute2x128_si256(r[q], r[q + 4], 0x20);
            t[q + 4] = _mm256_permute2x128_si256(r[q], r[q + 4], 0x31);
        }
        for (int i = 0; i < 8; ++i)
            r[i] = t[i];
    }
};

} // namespace

extern constexpr WaveOps kWaveOpsAvx2 = waveOps<Avx2Lanes>();

VELMORA_LANES_END

#endif // VELMORA_X86_64
