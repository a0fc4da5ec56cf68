// The renderer's passes in plain C++, one lane at a time: for any processor.
#include "wavepasses.h"

#include "wavepasstemplates.h"

namespace {

struct PortableLanes
{
    static constexpr int kCount = 1;
    static constexpr bool kGathers = false;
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
    // A single lane is never cut.
    VELMORA_LANE Words loadFirst(const std::uint32_t *p, const int &) { return *p; }
    VELMORA_LANE void storeFirst(std::uint32_t *p, const Words &v, const int &) { *p = v; }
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

} // namespace

const WaveOps kWaveOpsPortable = waveOps<PortableLanes>();
