// BMP files whose pixel rows are all there decode; ones cut short give nil
// rather than a picture with rows of whatever the memory held.
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A w x |h| BMP of 8 (grey palette), 24 or 32 bits (bit fields) with a
// 40-byte header, or of 24 bits with the 12-byte OS/2 one. Pixel (x, y) of
// the picture, row 0 at the top, has value 10 + 20 x + 40 y in each colour;
// a negative h stores the rows top-down.
NSData bmp(int w, int h, int bits, bool core = false) {
  const int rows = h < 0 ? -h : h;
  const size_t stride = (size_t(w) * bits + 31) / 32 * 4;
  const size_t header = core ? 12 : 40;
  const size_t palette = bits == 8 ? 256 * 4 : 0, masks = bits == 32 ? 12 : 0;
  const size_t offset = 14 + header + masks + palette;
  std::vector<uint8_t> b = {'B', 'M'};
  put32(b, uint32_t(offset + stride * rows));
  put32(b, 0);
  put32(b, uint32_t(offset));
  put32(b, uint32_t(header));
  if (core) {
    put16(b, uint32_t(w));
    put16(b, uint32_t(h));
    put16(b, 1);
    put16(b, uint32_t(bits));
  } else {
    put32(b, uint32_t(w));
    put32(b, uint32_t(h));
    put16(b, 1);
    put16(b, uint32_t(bits));
    put32(b, bits == 32 ? 3 : 0);
    put32(b, uint32_t(stride * rows));
    put32(b, 2835);
    put32(b, 2835);
    put32(b, bits == 8 ? 256 : 0);
    put32(b, 0);
  }
  if (bits == 32) {
    put32(b, 0x00FF0000);
    put32(b, 0x0000FF00);
    put32(b, 0x000000FF);
  }
  for (int i = 0; i < int(palette / 4); ++i) b.insert(b.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
  for (int r = 0; r < rows; ++r) {
    const int y = h < 0 ? r : rows - 1 - r;
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < w; ++x) {
      const uint8_t v = uint8_t(10 + 20 * x + 40 * y);
      if (bits == 8) row[x] = v;
      for (int c = 0; c < bits / 8 && bits > 8; ++c) row[x * (bits / 8) + c] = v;
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return NSData(b.begin(), b.end());
}

}  // namespace

TEST(BmpRows, WholeFilesDecodeAndCutOnesAreRefused) {
  struct Case {
    const char* name;
    int w, h, bits;
    bool core;
  } const cases[] = {
      {"24 bits, bottom-up", 3, 4, 24, false},
      {"24 bits, top-down", 3, -4, 24, false},
      {"8 bits of palette", 5, 3, 8, false},
      {"32 bits of bit fields", 2, 3, 32, false},
      {"24 bits, OS/2 header", 3, 2, 24, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NSData whole = bmp(c.w, c.h, c.bits, c.core);
    auto image = UIImage::imageWithData(whole);
    ASSERT_TRUE(image);
    const size_t w = CGImageGetWidth(image->CGImage()), h = CGImageGetHeight(image->CGImage());
    ASSERT_EQ(w, size_t(c.w));
    ASSERT_EQ(h, size_t(c.h < 0 ? -c.h : c.h));
    const auto px = gfxtest::rgbaPixels(image->CGImage());
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        const uint8_t v = uint8_t(10 + 20 * x + 40 * y);
        EXPECT_EQ(gfxtest::pixel(px, w, x, y), (gfxtest::RGBA{v, v, v, 255})) << x << ", " << y;
      }
    // Cut in the last row the reader comes to (in its padding, for some), in
    // the middle of the rows, and right where they start.
    const size_t start = whole.size() - h * ((w * c.bits + 31) / 32 * 4);
    for (size_t keep : {whole.size() - 1, (start + whole.size()) / 2, start}) {
      SCOPED_TRACE(keep);
      const NSData cut(whole.begin(), whole.begin() + long(keep));
      testing::internal::CaptureStderr();
      EXPECT_FALSE(UIImage::imageWithData(cut));
      EXPECT_FALSE(CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(cut), 0));
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("BMP"), std::string::npos) << err;
    }
  }
}
