/*
 * Takes PNG bytes whose header looks right, reads the size from it and keeps the bytes unchanged,
 * so encoding later just hands back a copy of them.
 */
#include "app/foundation/KVROrderImage.h"

#include <cstring>

namespace {

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

std::shared_ptr<KVROrderImage> KVROrderImage::imageWithData(const std::vector<uint8_t>& png) {
  // Signature, then the IHDR chunk with a non-empty size.
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 33 bytes hold the 8-byte signature and a whole IHDR chunk (4 length, 4 type, 13 data, 4
  // checksum). Testing the size first keeps the reads below in bounds.
  if (png.size() < 33 || std::memcmp(png.data(), kSignature, 8) != 0 || bigEndian32(&png[8]) != 13 ||
      std::memcmp(&png[12], "IHDR", 4) != 0)
    return nullptr;
  uint32_t w = bigEndian32(&png[16]), h = bigEndian32(&png[20]);
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return nullptr;
  auto image = std::make_shared<KVROrderImage>();
  image->png_ = png;
  image->width_ = w;
  image->height_ = h;
  return image;
}

std::optional<std::vector<uint8_t>> KVROrderImage::pngData() const {
  if (png_.empty()) return std::nullopt;
  return png_;
}
