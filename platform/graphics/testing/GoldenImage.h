// Golden-image comparison for tests (library platform_graphics_testing).
//
//   std::string why;
//   EXPECT_TRUE(GoldenImage::matches(img, KALMORA_TESTDATA "/golden/x.png", &why)) << why;
//
// The image is cut into square tiles (16 points a side by default, so
// 32 × 32 pixels at scale 2). A pixel differs when one of its channels is
// further than `channel` from the golden's; a tile fails when more than
// `tileFraction` of its pixels differ. Anti-aliasing noise spread over the
// picture passes, a small missing element (a checkmark, a badge, a footer)
// fails its tile. On a failure the image is written beside the golden's name
// into <build>/test-output/golden/ with a ".diff.png" that marks the failing
// tiles. With KALMORA_UPDATE_GOLDEN=1 in the environment the golden is
// (re)written from the image first.
#pragma once

#include "platform/graphics/UIImage.h"

#include <memory>
#include <string>

struct GoldenTolerance {
  int channel = 24;
  CGFloat tilePoints = 16;
  double tileFraction = 0.01;
};

class GoldenImage {
 public:
  static bool matches(const std::shared_ptr<UIImage>& image, const std::string& goldenPath, std::string* why,
                      const GoldenTolerance& tolerance = {});
  static bool writePNG(const std::shared_ptr<UIImage>& image, const std::string& path);
};
