// Texture-synthesis engine: pixel-by-pixel best-fit neighbourhood search.
// Targets are visited once in the chosen order; each takes the colour of the
// corpus pixel whose neighbourhood of already known pixels matches best.
#pragma once

#include <cstdint>

#include "editsdk/retouch/engineParams.h"
#include "editsdk/retouch/imageFormat.h"
#include "editsdk/retouch/mapOps.h"

constexpr int32_t IMAGE_SYNTH_MAX_NEIGHBORS = 64;
constexpr uint32_t IMAGE_SYNTH_SEED = 1198472;

using SynthProgressCallback = void (*)(int32_t percent, void* context);

struct Neighbor {
  uint8_t pixel[MAX_IMAGE_SYNTH_BPP];
  SynthPoint offset;  // neighbour position minus the target's (before wrapping)
  SynthPoint source;  // corpus position its colour came from, or (-1, -1)
};

// Every (dx, dy) with |dx| < width and |dy| < height, nearest first.
VIX_EXPORT s_array* prepareSortOffsets(uint32_t width, uint32_t height);
VIX_EXPORT s_array* getPrepareOffsets(uint32_t width, uint32_t height);
// Selected corpus pixels (byte 3 = 255, and a non-zero alpha when the source
// has one) in raster order.
VIX_EXPORT void prepareCorpusPoints(const FormatIndices* indices, const SynthMap* corpus,
                                    s_array** points);

VIX_EXPORT void quantizeMetricFuncs(uint16_t* colourTable, uint32_t* mapTable,
                                    float outlierSensitivity, float mapWeight);

// Result codes: 0 done, 1 bad format or no offsets, 2 map sizes differ,
// 3 patch above 64, 4 unknown ordering, 5 no targets, 6 no corpus.
VIX_EXPORT int32_t engine(SynthParams params, const FormatIndices* indices, SynthMap* target,
                          SynthMap* corpus, SynthProgressCallback progress, void* context,
                          int* cancel, s_array* sortedOffsets, s_array* corpusPoints,
                          SynthMap* hasValue, s_array* targetPoints);
