// The renderer's passes on SSE2, four lanes at a time; every x86-64
// processor has it.
#include "wavelanes.h"

#ifdef VELMORA_X86_64

// Every x86-64 processor has the set, but its file keeps to the same rules
// as the others.
VELMORA_LANES_BEGIN("sse2")

#include "wavepasstemplates.h"

namespace {

// One register of doubles.
struct Sse2Doubles
{
    // Half the word lanes, so that a DoublePairs pair fills one register of words.
    static constexpr int kCount = 2;
    using Vec = __m128d;
    VELMORA_LANE Vec load(const double *p) { return _mm_loadu_pd(p); }
    VELMORA_LANE Vec broadcast(const double &v) { return _mm_set1_pd(v); }
    VELMORA_LANE Vec add(const Vec &a, const Vec &b) { return _mm_add_pd(a, b); }
    VELMORA_LANE Vec sub(const Vec &a, const Vec &b) { return _mm_sub_pd(a, b); }
    VELMORA_LANE Vec mul(const Vec &a, const Vec &b) { return _mm_mul_pd(a, b); }
    VELMORA_LANE Vec div(const Vec &a, const Vec &b) { return _mm_div_pd(a, b); }
};

struct Sse2Lanes : DoublePairs<Sse2Doubles>
{
    // Must divide kWaveBlock, which waveOps() asserts; a block is transposed as sixteen tiles of 4
    // x 4.
    static constexpr int kCount = 4;
    // Gathers are no faster than plain loads here.
    static constexpr bool kGathers = false;
    // The one to three pixels left at a row's end go through ScalarLanes.
    static constexpr bool kMasks = false;
    using Words = __m128i;

    VELMORA_LANE Words truncate(const Doubles &v)
    {
        // Each conversion leaves its two integers in the low 64 bits, so joining the low halves
        // gives lanes lo0 lo1 hi0 hi1.
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(v.lo), _mm_cvttpd_epi32(v.hi));
    }

    VELMORA_LANE Words broadcastWord(const std::uint32_t &w)
    {
        return _mm_set1_epi32(static_cast<int>(w));
    }
    VELMORA_LANE Words load(const std::uint32_t *p)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    VELMORA_LANE void store(std::uint32_t *p, const Words &v)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }
    VELMORA_LANE Words addWords(const Words &a, const Words &b) { return _mm_add_epi32(a, b); }
    VELMORA_LANE Words andWords(const Words &a, const Words &b) { return _mm_and_si128(a, b); }
    VELMORA_LANE Words xorWords(const Words &a, const Words &b) { return _mm_xor_si128(a, b); }
    VELMORA_LANE Words shiftRight1(const Words &a) { return _mm_srli_epi32(a, 1); }
    VELMORA_LANE Words subtractWhereNotBelow(const Words &i, const Words &limit)
    {
        // Where limit > i the and-not clears the subtrahend to 0; elsewhere, equality included, it
        // is the limit. With size 100, index 299 becomes 99 after the call with 200, and the call
        // with 100 leaves it.
        return _mm_sub_epi32(i, _mm_andnot_si128(_mm_cmpgt_epi32(limit, i), limit));
    }
    VELMORA_LANE Words reversed(const Words &v)
    {
        // The macro names the source of the highest lane first, so lane 3 takes word 0 and lane 0
        // takes word 3.
        return _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    }
    VELMORA_LANE void transpose(Words (&r)[kCount])
    {
        // All four rows are read into temporaries before r is overwritten. Writing rc for row r,
        // column c, t0 is 00 10 01 11 and t1 is 20 30 21 31.
        const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]);
        const __m128i t1 = _mm_unpacklo_epi32(r[2], r[3]);
        const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]);
        const __m128i t3 = _mm_unpackhi_epi32(r[2], r[3]);
        // Joining the low halves of t0 and t1 gives column 0, 00 10 20 30, and the high halves
        // column 1; t2 and t3 give columns 2 and 3 alike.
        r[0] = _mm_unpacklo_epi64(t0, t1);
        r[1] = _mm_unpackhi_epi64(t0, t1);
        r[2] = _mm_unpacklo_epi64(t2, t3);
        r[3] = _mm_unpackhi_epi64(t2, t3);
    }
};

} // namespace

// Naming the templates here instantiates the passes for these lanes; the table itself is only
// their five addresses.
extern constexpr WaveOps kWaveOpsSse2 = waveOps<Sse2Lanes>();

VELMORA_LANES_END

#endif // VELMORA_X86_64
