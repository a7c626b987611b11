// Fills marked blemish pixels of a 4-byte-per-pixel image in place with
// texture synthesised from the rest of the image.
#pragma once

#include <cstdint>

#include "editsdk/retouch/glibProxy.h"

namespace MKX {

// Both run forms take the buffer as 4 bytes per pixel (colour, then alpha)
// whatever the value.
enum ACNE_INPUT_IMG_FORMAT : int32_t {
  ACNE_INPUT_IMG_FORMAT_RGBA = 1,
  ACNE_INPUT_IMG_FORMAT_BGRA = 2,
};

class VIX_EXPORT CleanAcne {
 public:
  CleanAcne() = default;
  ~CleanAcne();
  CleanAcne(const CleanAcne&) = delete;
  CleanAcne& operator=(const CleanAcne&) = delete;

  // Prepares the neighbourhood offsets for images of this size; nothing is
  // redone for the size of the previous call.
  void InitFaceClean(int32_t width, int32_t height);
  // Fills the pixels whose mask byte is not 0, at most 4 % of the image.
  bool CleanAcneRun(int32_t width, int32_t height, const uint8_t* mask, ACNE_INPUT_IMG_FORMAT format,
                    uint8_t* image);
  // Fills the disc (x - cx)^2 + (y - cy)^2 <= radius^2.
  bool CleanAcneRun(int32_t width, int32_t height, int32_t cx, int32_t cy, int32_t radius,
                    ACNE_INPUT_IMG_FORMAT format, uint8_t* image);

  const s_array* SortedOffsets() const { return sortedOffsets; }

 private:
  s_array* sortedOffsets = nullptr;
  int32_t offsetsWidth = -1;
  int32_t offsetsHeight = -1;
};

}  // namespace MKX
