// Parameters of the texture-synthesis engine.
#pragma once

#include <cstdint>

#include "editsdk/vix/VixComdef.h"

struct SynthParams {
  int32_t tileHorizontally;    // nonzero wraps neighbourhoods left-right
  int32_t tileVertically;      // nonzero wraps them top-bottom
  int32_t matchContextType;    // target ordering, 0 .. 8
  double mapWeight;            // weight of extra map channels
  double outlierSensitivity;   // scale of the robust colour metric
  int32_t patchSize;           // most neighbours per target, at most 64
  int32_t maxProbeCount;       // random probes per target
};

// Filled with the defaults whenever imageSynth is given no parameters.
VIX_EXPORT extern SynthParams defaultParameters;

VIX_EXPORT void setDefaultParams(SynthParams* params);
