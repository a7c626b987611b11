// Pixel layouts the synthesis engine matches on.
#pragma once

#include <cstdint>

#include "editsdk/vix/VixComdef.h"

enum SynthFormat : int32_t { SYNTH_RGB = 0, SYNTH_RGBA = 1, SYNTH_GRAY = 2, SYNTH_GRAYA = 3 };

constexpr uint8_t MAX_IMAGE_SYNTH_BPP = 8;

struct FormatIndices {
  uint8_t colorBytes;       // channels compared and copied
  uint8_t alphaByte;        // index of the alpha channel, when there is one
  uint8_t mapBegin;         // first map channel
  uint8_t mapEnd;           // one past the last map channel
  uint8_t imageMatchBytes;  // colour channels in the missing-neighbour penalty
  uint8_t mapMatchBytes;    // map channels compared
  uint8_t total_bpp;        // bytes a neighbour record keeps
  int32_t targetHasAlpha;
  int32_t sourceHasAlpha;
};

// 3, 4, 1, 2 for the four formats; 0 for any other value.
VIX_EXPORT uint32_t countPixelelsPerPixelForFormat(int32_t format);
VIX_EXPORT void prepareImageFormatIndices(FormatIndices* indices, uint32_t colorCount,
                                          uint32_t mapCount, int32_t targetHasAlpha,
                                          int32_t sourceHasAlpha, int32_t isMap);
// 0, or 1 (indices untouched) for an unknown format.
VIX_EXPORT int32_t prepareImageFormatIndicesFromFormatType(FormatIndices* indices, int32_t format);
VIX_EXPORT void prepareDefaultFormatIndices(FormatIndices* indices);
