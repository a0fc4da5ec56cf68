#ifndef WAVEPASSES_H
#define WAVEPASSES_H

// The per-pixel passes of the wave renderer (CWaveKernel), as the renderer
// calls them. They are written once, in wavepasstemplates.h, over a type of
// lanes, and compiled once per instruction set into one table each.
//
// Most of each instruction set's file is compiled for that set alone
// (wavelanes.h), so this header, which those files include, holds nothing
// that generates code.

#include <cstdint>

// Colour rows are padded to whole blocks of this many colours, and copied
// across the diagonal block by block. A multiple of every lane count.
constexpr int kWaveBlock = 16;

// The table index of one source's colours, by column distance d from its
// centre, for a row at squared distance dy2:
//   x = (halfDx2[d] + dy2) / scale + phase,
//   index = trunc(indexScale * x - base) + offset,
// then 2 * size and size subtracted where the index is at least that, which
// wraps it into 0 ... size - 1. Each step is one IEEE operation on doubles,
// in this order, exactly as the sources compute their colours. base and
// offset come from bracketing the band's indices (CWaveKernel), which makes
// every index before the wrap a 32-bit integer from 0 to 3 * size - 1.
struct WaveIndexing
{
    // By distance, padded to whole blocks with the last distance's value,
    // so that the padding stays inside the bracketed range.
    const double *halfDx2;
    double scale;
    double phase;
    double indexScale;
    double base;
    std::int32_t offset;
    std::int32_t size;
};

// A source's table indices index[d] for d = from ... to - 1, both multiples
// of kWaveBlock.
using WaveIndexRow = void (*)(const WaveIndexing &indexing, const double &dy2, const int &from,
                              const int &to, std::int32_t *index);
// colors[index[d]] for d = 0 ... count - 1, count a multiple of kWaveBlock.
// A pass of its own: the lookups then wait for no division, and the
// divisions for no lookup.
using WaveLookupRow = void (*)(const std::uint32_t *colors, const std::int32_t *index,
                               const int &count, std::uint32_t *out);
// The left half of a row, where the colours run backwards: row[i] becomes
// last[-i] (copy) or its average with last[-i], for i = 0 ... count - 1.
// Reads up to kWaveBlock - 1 colours before last[1 - count].
using WaveReversedRow = void (*)(std::uint32_t *row, const std::uint32_t *last, const int &count,
                                 const bool &copy);
// Averages a row of colours into a row of pixels.
using WaveBlendRow = void (*)(std::uint32_t *row, const std::uint32_t *colors, const int &width);
// Copies the transpose of a block of kWaveBlock x kWaveBlock colours: to
// row c, column r, from row r, column c; rows are stride colours apart.
using WaveTransposeBlock = void (*)(const std::uint32_t *from, std::uint32_t *to,
                                    const int &stride);

struct WaveOps
{
    WaveIndexRow indexRow;
    WaveLookupRow lookupRow;
    WaveReversedRow reversedRow;
    WaveBlendRow blendRow;
    WaveTransposeBlock transposeBlock;
};

// The tables, one per instruction set; each is defined constexpr in its own
// file. Plain C++, for any processor:
extern const WaveOps kWaveOpsPortable;
#if defined(__x86_64__) || defined(_M_X64)
#define VELMORA_X86_64 1
// Only used after the processor has been asked whether it has them.
extern const WaveOps kWaveOpsSse2;
extern const WaveOps kWaveOpsAvx2;
extern const WaveOps kWaveOpsAvx512;
#endif

#endif // WAVEPASSES_H
