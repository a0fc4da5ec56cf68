// The renderer's passes on AVX-512, sixteen lanes at a time.
#include "wavelanes.h"

#ifdef VELMORA_X86_64

// Builds the AVX-512 table of passes by instantiating the shared templates over one lane type,
// using the foundation set alone. Two registers of eight doubles are truncated into one register
// of sixteen words, which the other passes also work on. Unlike a set without masks, it finishes a
// cut last group of a row in one masked step, and it looks colours up by gathering them.
VELMORA_LANES_BEGIN("avx512f")

#include "wavepasstemplates.h"

namespace {

// One register of doubles.
struct Avx512Doubles
{
    // Half the word lanes, as DoublePairs needs: the second register starts eight doubles after
    // the first.
    static constexpr int kCount = 8;
    using Vec = __m512d;
    VELMORA_LANE Vec load(const double *p) { return _mm512_loadu_pd(p); }
    VELMORA_LANE Vec broadcast(const double &v) { return _mm512_set1_pd(v); }
    VELMORA_LANE Vec add(const Vec &a, const Vec &b) { return _mm512_add_pd(a, b); }
    VELMORA_LANE Vec sub(const Vec &a, const Vec &b) { return _mm512_sub_pd(a, b); }
    VELMORA_LANE Vec mul(const Vec &a, const Vec &b) { return _mm512_mul_pd(a, b); }
    VELMORA_LANE Vec div(const Vec &a, const Vec &b) { return _mm512_div_pd(a, b); }
};

struct Avx512Lanes : DoublePairs<Avx512Doubles>
{
    // Equal to kWaveBlock, so transposeBlock() handles a block as a single tile.
    static constexpr int kCount = 16;
    static constexpr bool kGathers = true;
    static constexpr bool kMasks = true;
    using Words = __m512i;

    VELMORA_LANE Words truncate(const Doubles &v)
    {
        // The 64x4 insert belongs to AVX512F; the 32x8 form would need AVX512DQ, which this region
        // does not enable. It also overwrites the half that the cast leaves undefined.
        return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(v.lo)),
                                  _mm512_cvttpd_epi32(v.hi), 1);
    }

    VELMORA_LANE Words broadcastWord(const std::uint32_t &w)
    {
        return _mm512_set1_epi32(static_cast<int>(w));
    }
    VELMORA_LANE Words load(const std::uint32_t *p) { return _mm512_loadu_si512(p); }
    VELMORA_LANE void store(std::uint32_t *p, const Words &v) { _mm512_storeu_si512(p, v); }
    VELMORA_LANE __mmask16 firstLanes(const int &n)
    {
        // For n = 5 this is 0x1f, lanes 0 to 4. The passes ask for 1 to 15 lanes; the shift is
        // done on 32 bits, so even 16 would give a full mask.
        return static_cast<__mmask16>((1u << n) - 1);
    }
    VELMORA_LANE Words loadFirst(const std::uint32_t *p, const int &n)
    {
        // Lanes past n read as zero and their memory is not accessed, so the load may start near
        // the end of a row.
        return _mm512_maskz_loadu_epi32(firstLanes(n), p);
    }
    VELMORA_LANE void storeFirst(std::uint32_t *p, const Words &v, const int &n)
    {
        // Memory past the first n words is left unwritten, which keeps a band from touching the
        // next row's pixels.
        _mm512_mask_storeu_epi32(p, firstLanes(n), v);
    }
    VELMORA_LANE Words addWords(const Words &a, const Words &b) { return _mm512_add_epi32(a, b); }
    VELMORA_LANE Words andWords(const Words &a, const Words &b) { return _mm512_and_si512(a, b); }
    VELMORA_LANE Words xorWords(const Words &a, const Words &b) { return _mm512_xor_si512(a, b); }
    VELMORA_LANE Words shiftRight1(const Words &a) { return _mm512_srli_epi32(a, 1); }
    VELMORA_LANE Words subtractWhereNotBelow(const Words &i, const Words &limit)
    {
        // Lanes whose mask bit is clear take the first argument, i unchanged. The comparison is
        // signed and includes equality, so an index equal to size wraps to 0.
        return _mm512_mask_sub_epi32(i, _mm512_cmpge_epi32_mask(i, limit), i, limit);
    }
    VELMORA_LANE Words reversed(const Words &v)
    {
        // The arguments run from lane 15 down to lane 0, so lane 0 takes word 15.
        return _mm512_permutexvar_epi32(
            _mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), v);
    }
    VELMORA_LANE Words gather(const std::uint32_t *table, const Words &index)
    {
        // The scale of 4 turns word indices into byte offsets. The indices must already be wrapped
        // by indexRow(), as nothing here checks them against the table.
        return _mm512_i32gather_epi32(index, table, 4);
    }
    VELMORA_LANE void transpose(Words (&r)[kCount])
    {
        // Pairs of 32-bit lanes, then of 64-bit lanes, then of 128-bit lanes
        // twice over.
        __m512i t[kCount];
        for (int i = 0; i < 16; i += 2) {
            t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
            t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
        }
        // Afterwards r[i + q] holds column q of rows i to i + 3 in its first 128-bit lane, and
        // columns q + 4, q + 8 and q + 12 in the next three.
        for (int i = 0; i < 16; i += 4) {
            r[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
            r[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
            r[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
            r[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
        }
        // Selector 0x88 takes 128-bit lanes 0 and 2 of both operands, and 0xdd lanes 1 and 3. So
        // t[0] holds columns 0 and 8 of rows 0 to 3, then of rows 4 to 7.
        for (int i = 0; i < 16; i += 8) {
            for (int q = 0; q < 4; ++q) {
                t[i + q] = _mm512_shuffle_i32x4(r[i + q], r[i + 4 + q], 0x88);
                t[i + 4 + q] = _mm512_shuffle_i32x4(r[i + q], r[i + 4 + q], 0xdd);
            }
        }
        // The same selection joins rows 0 to 7 with rows 8 to 15: 0x88 gathers column q whole and
        // 0xdd column q + 8. The result ends in r, so no copy back is needed.
        for (int q = 0; q < 8; ++q) {
            r[q] = _mm512_shuffle_i32x4(t[q], t[q + 8], 0x88);
            r[q + 8] = _mm512_shuffle_i32x4(t[q], t[q + 8], 0xdd);
        }
    }
};

} // namespace

extern constexpr WaveOps kWaveOpsAvx512 = waveOps<Avx512Lanes>();

VELMORA_LANES_END

#endif // VELMORA_X86_64
