// The renderer's passes in plain C++, one lane at a time: for any processor.
#include "wavelanes.h"

#include "wavepasstemplates.h"

extern constexpr WaveOps kWaveOpsPortable = waveOps<ScalarLanes>();
