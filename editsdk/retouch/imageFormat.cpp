/*
 * Maps a pixel format to the channel layout used for matching: colour first, then alpha if either
 * image has it, then maps. The four formats carry no map channels, so mapBegin equals mapEnd for
 * them.
 */
#include "editsdk/retouch/imageFormat.h"

#include "editsdk/retouch/glibProxy.h"

uint32_t countPixelelsPerPixelForFormat(int32_t format) {
  switch (format) {
    case SYNTH_RGB: return 3;
    case SYNTH_RGBA: return 4;
    case SYNTH_GRAY: return 1;
    case SYNTH_GRAYA: return 2;
    default: return 0;
  }
}

void prepareImageFormatIndices(FormatIndices* ix, uint32_t c, uint32_t m, int32_t ta, int32_t sa,
                               int32_t isMap) {
  ix->colorBytes = ix->imageMatchBytes = uint8_t(c);
  if (ta || sa) {
    ix->alphaByte = uint8_t(c);
    ix->mapBegin = uint8_t(c + 1);
  } else {
    ix->mapBegin = uint8_t(c);
  }
  ix->mapMatchBytes = uint8_t(isMap ? m : 0);
  // Summed in 32 bits so the check below sees the true size: 260 would narrow to 4 and pass. RGBA
  // gives 3 + 1 = 4.
  const uint32_t total_bpp = (ta || sa ? c + 1 : c) + (isMap ? m : 0);
  ix->mapEnd = ix->total_bpp = uint8_t(total_bpp);
  ix->targetHasAlpha = ta;
  ix->sourceHasAlpha = sa;
  SYNTH_ASSERT(total_bpp <= MAX_IMAGE_SYNTH_BPP);
}

int32_t prepareImageFormatIndicesFromFormatType(FormatIndices* ix, int32_t format) {
  switch (format) {
    case SYNTH_RGB: prepareImageFormatIndices(ix, 3, 0, 0, 0, 0); return 0;
    case SYNTH_RGBA: prepareImageFormatIndices(ix, 3, 0, 1, 1, 0); return 0;
    case SYNTH_GRAY: prepareImageFormatIndices(ix, 1, 0, 0, 0, 0); return 0;
    case SYNTH_GRAYA: prepareImageFormatIndices(ix, 1, 0, 1, 1, 0); return 0;
    default: return 1;
  }
}

void prepareDefaultFormatIndices(FormatIndices* ix) {
  // Four colour bytes precede alpha at index 4, but only three enter the missing-neighbour
  // penalty.
  ix->colorBytes = 4;
  ix->alphaByte = 4;
  ix->mapBegin = 5;
  ix->mapEnd = 5;
  ix->imageMatchBytes = 3;
  ix->mapMatchBytes = 0;
  ix->total_bpp = 5;
  ix->targetHasAlpha = 1;
  ix->sourceHasAlpha = 1;
}
