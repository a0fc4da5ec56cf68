// What every instruction set's file of the renderer's passes
// (wavelanes*.cpp) shares: the intrinsics, the lane functions' linkage, and
// the region compiled for one set alone.
//
// Code compiled for a set may run only once the processor has been asked
// whether it has that set (CWaveKernel). Between VELMORA_LANES_BEGIN and
// VELMORA_LANES_END, therefore:
// - the only name with external linkage is the file's table of passes, and
//   the table is constexpr, so no code of the region runs at start-up;
// - no header is included but wavepasstemplates.h, whose functions all live
//   in an anonymous namespace. An inline function of any other header (a
//   std::min, a toolkit helper) would be compiled for the set as a weak
//   definition, and the linker may keep that copy for the whole program.
// testwavelanesobjects holds every such object to this, symbol by symbol.
//
// Nothing else includes this header.

#ifndef WAVELANES_H
#define WAVELANES_H

#include "wavepasses.h"

#ifdef VELMORA_X86_64
// Before the region: the intrinsics carry target attributes of their own and
// are never compiled out of line. GCC 12 takes their deliberately undefined
// lanes for uninitialised variables (fixed in GCC 13).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The lane types' operations, which must melt into the passes.
#if defined(_MSC_VER) && !defined(__clang__)
#define VELMORA_LANE static __forceinline
#else
#define VELMORA_LANE static inline __attribute__((always_inline))
#endif

// VELMORA_LANES_BEGIN("avx2") compiles every function up to VELMORA_LANES_END
// for that set, spelt as the compiler's target attribute spells it. MSVC
// needs no switch to use the intrinsics.
#define VELMORA_LANES_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define VELMORA_LANES_BEGIN(set)                                                            \
    VELMORA_LANES_PRAGMA(clang attribute push(__attribute__((target(set))),                 \
                                              apply_to = function))
#define VELMORA_LANES_END VELMORA_LANES_PRAGMA(clang attribute pop)
#elif defined(__GNUC__)
#define VELMORA_LANES_BEGIN(set)                                                            \
    VELMORA_LANES_PRAGMA(GCC push_options) VELMORA_LANES_PRAGMA(GCC target(set))
#define VELMORA_LANES_END VELMORA_LANES_PRAGMA(GCC pop_options)
#else
#define VELMORA_LANES_BEGIN(set)
#define VELMORA_LANES_END
#endif

#endif // WAVELANES_H
