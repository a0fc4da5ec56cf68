// The renderer's per-pixel passes, written once over a type of lanes L and
// included by each instruction set's file (wavelanes*.cpp) inside its
// region compiled for that set (wavelanes.h): every function here is
// compiled for that set alone, so all of them stay in the anonymous
// namespace, and this header includes nothing.
//
// L provides, for L::kCount lanes at a time (static members):
//   Doubles: kCount doubles; loadDoubles, broadcast, add, sub, mul, div, each
//     one IEEE operation per lane (DoublePairs below gives them from a
//     register of kCount / 2 doubles);
//   Words: kCount 32-bit words; truncate (Doubles to signed words, toward
//     zero), broadcastWord, load, store, addWords, andWords, xorWords,
//     shiftRight1, subtractWhereNotBelow (i - limit in the lanes where
//     i >= limit, signed), reversed (lane order reversed), transpose
//     (kCount rows of words);
//   kGathers: whether gather (words of a table by index) beats plain loads;
//   kMasks: whether loadFirst and storeFirst (only the first n lanes touch
//     memory) cut a last group cheaply; otherwise it goes lane by lane.

#ifndef WAVEPASSTEMPLATES_H
#define WAVEPASSTEMPLATES_H

namespace {

// Plain C++, one lane at a time: the portable passes, and the cut last
// group of the vector units that cannot mask their lanes.
struct ScalarLanes
{
    static constexpr int kCount = 1;
    static constexpr bool kGathers = false;
    static constexpr bool kMasks = false;
    using Doubles = double;
    using Words = std::uint32_t;

    VELMORA_LANE Doubles loadDoubles(const double *p) { return *p; }
    VELMORA_LANE Doubles broadcast(const double &v) { return v; }
    VELMORA_LANE Doubles add(const Doubles &a, const Doubles &b) { return a + b; }
    VELMORA_LANE Doubles sub(const Doubles &a, const Doubles &b) { return a - b; }
    VELMORA_LANE Doubles mul(const Doubles &a, const Doubles &b) { return a * b; }
    VELMORA_LANE Doubles div(const Doubles &a, const Doubles &b) { return a / b; }
    VELMORA_LANE Words truncate(const Doubles &v)
    {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    }

    VELMORA_LANE Words broadcastWord(const std::uint32_t &w) { return w; }
    VELMORA_LANE Words load(const std::uint32_t *p) { return *p; }
    VELMORA_LANE void store(std::uint32_t *p, const Words &v) { *p = v; }
    VELMORA_LANE Words addWords(const Words &a, const Words &b) { return a + b; }
    VELMORA_LANE Words andWords(const Words &a, const Words &b) { return a & b; }
    VELMORA_LANE Words xorWords(const Words &a, const Words &b) { return a ^ b; }
    VELMORA_LANE Words shiftRight1(const Words &a) { return a >> 1; }
    VELMORA_LANE Words subtractWhereNotBelow(const Words &i, const Words &limit)
    {
        return static_cast<std::int32_t>(i) >= static_cast<std::int32_t>(limit) ? i - limit : i;
    }
    VELMORA_LANE Words reversed(const Words &v) { return v; }
    VELMORA_LANE void transpose(Words (&)[kCount]) {}
};

// kCount doubles as two registers of H::kCount doubles, on units whose
// registers hold twice as many words as doubles. H gives one register's
// Vec, load, broadcast, add, sub, mul and div.
template <class H>
struct DoublePairs
{
    struct Doubles
    {
        typename H::Vec lo;
        typename H::Vec hi;
    };

    VELMORA_LANE Doubles loadDoubles(const double *p)
    {
        return { H::load(p), H::load(p + H::kCount) };
    }
    VELMORA_LANE Doubles broadcast(const double &v) { return { H::broadcast(v), H::broadcast(v) }; }
    VELMORA_LANE Doubles add(const Doubles &a, const Doubles &b)
    {
        return { H::add(a.lo, b.lo), H::add(a.hi, b.hi) };
    }
    VELMORA_LANE Doubles sub(const Doubles &a, const Doubles &b)
    {
        return { H::sub(a.lo, b.lo), H::sub(a.hi, b.hi) };
    }
    VELMORA_LANE Doubles mul(const Doubles &a, const Doubles &b)
    {
        return { H::mul(a.lo, b.lo), H::mul(a.hi, b.hi) };
    }
    VELMORA_LANE Doubles div(const Doubles &a, const Doubles &b)
    {
        return { H::div(a.lo, b.lo), H::div(a.hi, b.hi) };
    }
};

// averageRgb() in every lane: the per-channel floor of the mean, with each
// channel's lowest bit masked off before the shift so that no half spills
// into the channel below.
template <class L>
typename L::Words averageWords(const typename L::Words &a, const typename L::Words &b)
{
    const typename L::Words both = L::andWords(L::andWords(a, b), L::broadcastWord(0x00FFFFFFu));
    const typename L::Words halves =
        L::shiftRight1(L::andWords(L::xorWords(a, b), L::broadcastWord(0x00FEFEFEu)));
    return L::addWords(both, halves);
}

template <class L>
void indexRow(const WaveIndexing &indexing, const double &dy2, const int &from, const int &to,
              std::int32_t *index)
{
    const typename L::Doubles vdy2 = L::broadcast(dy2);
    const typename L::Doubles scale = L::broadcast(indexing.scale);
    const typename L::Doubles phase = L::broadcast(indexing.phase);
    const typename L::Doubles indexScale = L::broadcast(indexing.indexScale);
    const typename L::Doubles base = L::broadcast(indexing.base);
    const typename L::Words offset = L::broadcastWord(std::uint32_t(indexing.offset));
    const typename L::Words size = L::broadcastWord(std::uint32_t(indexing.size));
    const typename L::Words twice = L::broadcastWord(std::uint32_t(2 * indexing.size));
    for (int d = from; d < to; d += L::kCount) {
        const typename L::Doubles r2 = L::add(L::loadDoubles(indexing.halfDx2 + d), vdy2);
        const typename L::Doubles x = L::add(L::div(r2, scale), phase);
        typename L::Words i = L::addWords(L::truncate(L::sub(L::mul(indexScale, x), base)), offset);
        i = L::subtractWhereNotBelow(i, twice);
        i = L::subtractWhereNotBelow(i, size);
        L::store(reinterpret_cast<std::uint32_t *>(index + d), i);
    }
}

template <class L>
void lookupRow(const std::uint32_t *colors, const std::int32_t *index, const int &count,
               std::uint32_t *out)
{
    const int n = count;
    if constexpr (L::kGathers) {
        for (int d = 0; d < n; d += L::kCount) {
            const typename L::Words i = L::load(reinterpret_cast<const std::uint32_t *>(index + d));
            L::store(out + d, L::gather(colors, i));
        }
    } else {
        for (int d = 0; d < n; ++d)
            out[d] = colors[index[d]];
    }
}

template <class L>
void reversedRow(std::uint32_t *row, const std::uint32_t *last, const int &count, const bool &copy)
{
    constexpr int k = L::kCount;
    const int n = count;
    int i = 0;
    for (; i + k <= n; i += k) {
        const typename L::Words b = L::reversed(L::load(last - i - (k - 1)));
        L::store(row + i, copy ? b : averageWords<L>(L::load(row + i), b));
    }
    if constexpr (L::kMasks) {
        if (i < n) {
            // The last group reads colours from before the half row (there
            // is room for them), but touches no pixel past it.
            const int rest = n - i;
            const typename L::Words b = L::reversed(L::load(last - i - (k - 1)));
            L::storeFirst(row + i, copy ? b : averageWords<L>(L::loadFirst(row + i, rest), b),
                          rest);
        }
    } else if constexpr (k > 1) {
        reversedRow<ScalarLanes>(row + i, last - i, n - i, copy);
    }
}

template <class L>
void blendRow(std::uint32_t *row, const std::uint32_t *colors, const int &width)
{
    constexpr int k = L::kCount;
    const int n = width;
    int x = 0;
    for (; x + k <= n; x += k)
        L::store(row + x, averageWords<L>(L::load(row + x), L::load(colors + x)));
    // The last group is cut at the row's end: the next row may belong to
    // another band, being written by another thread.
    if constexpr (L::kMasks) {
        if (x < n) {
            const int rest = n - x;
            L::storeFirst(
                row + x,
                averageWords<L>(L::loadFirst(row + x, rest), L::loadFirst(colors + x, rest)),
                rest);
        }
    } else if constexpr (k > 1) {
        blendRow<ScalarLanes>(row + x, colors + x, n - x);
    }
}

template <class L>
void transposeBlock(const std::uint32_t *from, std::uint32_t *to, const int &stride)
{
    constexpr int k = L::kCount;
    // The block as tiles of k x k words, each transposed in registers and
    // stored at its mirror position.
    for (int tileRow = 0; tileRow < kWaveBlock; tileRow += k) {
        for (int tileColumn = 0; tileColumn < kWaveBlock; tileColumn += k) {
            const std::uint32_t *source = from + tileRow * stride + tileColumn;
            std::uint32_t *target = to + tileColumn * stride + tileRow;
            typename L::Words rows[k];
            for (int i = 0; i < k; ++i)
                rows[i] = L::load(source + i * stride);
            L::transpose(rows);
            for (int i = 0; i < k; ++i)
                L::store(target + i * stride, rows[i]);
        }
    }
}

// The passes for L, as the renderer's table.
template <class L>
constexpr WaveOps waveOps()
{
    static_assert(kWaveBlock % L::kCount == 0, "a block is whole groups of lanes");
    return { indexRow<L>, lookupRow<L>, reversedRow<L>, blendRow<L>, transposeBlock<L> };
}

} // namespace

#endif // WAVEPASSTEMPLATES_H
