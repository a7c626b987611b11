#pragma once
// Fills the colours of a matte's soft edge: each half-transparent pixel takes
// the colour of a nearby, more opaque person pixel (weighted towards the
// window's centre), then the photo is laid over and cut out by the matte.
//
//   auto cutout = ImageEnhance::enhanceImage(photo, matte);   // transparent background
#include <cstdint>
#include <memory>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/UIImage.h"

class ImageEnhance : public NSObject {
 public:
  using Image = std::shared_ptr<UIImage>;

  // nullptr when photo or matte is nil.
  static Image enhanceImage(const Image& photo, const Image& matte);
  // Whether the matte keeps any pixel (its first channel carries the value).
  // One that keeps none, a face the network saw no person around, would cut
  // out nothing. A matte whose pixels cannot be read counts as keeping some.
  static bool keepsAnyPixel(const Image& matte);

  // The working size of a W x H photo.
  static void workingSize(int32_t W, int32_t H, int32_t& w2, int32_t& h2);
  // The window n (a tenth of the short side) and its half-width k.
  static void windowSize(int32_t w2, int32_t h2, int32_t& n, int32_t& k);
  // The 14 x 14 weight map redrawn at n x n.
  static Image generatDistanceMap(double n);
  // New RGBA buffer of the inclusive window (malloc'd).
  static uint8_t* fetchPixels(const uint8_t* src, int32_t sourceWidth, int32_t sourceHeight, int32_t yEnd,
                              int32_t yStart, int32_t xEnd, int32_t xStart);
  // Per channel truncate(a / 255 * b) (malloc'd).
  static uint8_t* mergePixel(const uint8_t* a, const uint8_t* b, int32_t width, int32_t height);
  // Row-major index of the first greatest value of each channel.
  static void findMax(int32_t* ch0, int32_t* ch1, int32_t* ch2, int32_t* ch3, const uint8_t* list, int32_t width,
                      int32_t height);
  static void getMaxValue(uint8_t* value0, int32_t ch0, uint8_t* value1, int32_t ch1, uint8_t* value2, int32_t ch2,
                          uint8_t* value3, int32_t ch3, const uint8_t* list, int32_t width, int32_t height);
  // drawImage:withMask:enchanIamge:
  static Image drawImage(const Image& photo, const Image& matte, const Image& filled);
  static Image blendImage(const Image& image, const Image& matte);
  static uint8_t* convertImage2RGBBuffer(const Image& image);
  static Image convertRgbaBufferToUIImage(const uint8_t* buffer, int32_t width, int32_t height);
  static Image resizeImage(const Image& image, int32_t width, int32_t height);
};
