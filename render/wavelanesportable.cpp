// The renderer's passes in plain C++, one lane at a time: for any processor.
#include "wavepasses.h"

#include "wavepasstemplates.h"

const WaveOps kWaveOpsPortable = waveOps<ScalarLanes>();
