// Entry of the texture synthesis: fills the target pixels of a map with
// texture taken from a corpus map.
#pragma once

#include "editsdk/retouch/AcneCleanEngine.h"

// params null: the library's defaultParameters, freshly filled. The
// progress callback, its context and the cancel flag are never used.
VIX_EXPORT int32_t imageSynth(SynthMap* target, SynthMap* corpus, int32_t format,
                              const SynthParams* params, SynthProgressCallback progress,
                              void* context, int* cancel, s_array* sortedOffsets,
                              s_array* corpusPoints, SynthMap* hasValue, s_array* targetPoints);
