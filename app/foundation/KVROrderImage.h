#pragma once
// The image an order keeps in memory, and its PNG form on disk. The order
// only needs to encode it as PNG and decode it back; until the graphics
// layer's image type is used here, the image is held as its PNG bytes.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KVROrderImage {
 public:
  // Decodes PNG bytes; nullptr when they are no readable PNG image.
  static std::shared_ptr<KVROrderImage> imageWithData(const std::vector<uint8_t>& png);
  // The PNG encoding; nullopt when the image cannot be encoded.
  std::optional<std::vector<uint8_t>> pngData() const;

  int64_t width() const { return width_; }
  int64_t height() const { return height_; }

 private:
  std::vector<uint8_t> png_;
  int64_t width_ = 0;
  int64_t height_ = 0;
};
