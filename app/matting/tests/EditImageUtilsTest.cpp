#include "app/matting/EditImageUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/foundation/VantorProduct.h"
#include "app/matting/tests/MattingTestUtil.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIView.h"

namespace {

using matting_test::MakeImage;
using matting_test::PixelsOf;
using matting_test::Rgba;

std::shared_ptr<VantorProduct> Spec(int64_t w, int64_t h) {
  auto p = std::make_shared<VantorProduct>();
  p->setWidth_px(w);
  p->setHeight_px(h);
  return p;
}

// A photo whose top-left quarter is red and the rest blue, to see turns.
std::shared_ptr<UIImage> Marked(int w, int h) {
  return MakeImage(w, h, [&](int x, int y) {
    return x < w / 2 && y < h / 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
  });
}

TEST(PrintSheet, Layouts) {
  struct Case {
    int64_t w, h;
    bool turned;
    std::vector<double> xs, ys;
  } cases[] = {
      // Upright 4 x 2 = 8, turned 3 x 3 = 9: turned wins.
      {295, 413, true, {177, 614, 1051}, {83, 402, 721}},
      // Upright 3 x 1 = 3, turned 2 x 2 = 4.
      {390, 567, true, {177, 768}, {83, 497}},
      // A square spec ties, and ties stay upright.
      {400, 400, false, {177, 601, 1025}, {83, 507}},
      // Upright 6 x 3 = 18, turned 5 x 4 = 20.
      {200, 250, true, {177, 451, 725, 999, 1273}, {83, 307, 531, 755}},
      // Pitches that fill the usable area exactly (2 x 770 = 1540, 2 x 517 =
      // 1034) still fit: upright 2 x 2 = 4 against turned 2 x 1, and back.
      {746, 493, false, {177, 947}, {83, 600}},
      {493, 746, true, {177, 947}, {83, 600}},
      // Larger than the usable area, or no size at all: a white sheet.
      {1600, 1100, false, {}, {}},
      {0, 413, false, {}, {}},
      {295, -1, false, {}, {}},
  };
  auto photo = Marked(40, 60);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    auto sheet = EditImageUtils::typesetView(photo, c.w, c.h);
    EXPECT_EQ(sheet->frame().size.width, 1800);
    EXPECT_EQ(sheet->frame().size.height, 1200);
    const auto& copies = sheet->subviews();
    ASSERT_EQ(copies.size(), c.xs.size() * c.ys.size());
    std::vector<double> xs, ys;
    for (const auto& v : copies) {
      const CGRect f = v->frame();
      if (std::find(xs.begin(), xs.end(), f.origin.x) == xs.end()) xs.push_back(f.origin.x);
      if (std::find(ys.begin(), ys.end(), f.origin.y) == ys.end()) ys.push_back(f.origin.y);
      EXPECT_EQ(f.size.width, c.turned ? c.h : c.w);
      EXPECT_EQ(f.size.height, c.turned ? c.w : c.h);
      auto iv = std::dynamic_pointer_cast<UIImageView>(v);
      ASSERT_TRUE(iv);
      EXPECT_EQ(iv->image()->imageOrientation(), c.turned ? UIImageOrientationLeft : UIImageOrientationUp);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    EXPECT_EQ(xs, c.xs);
    EXPECT_EQ(ys, c.ys);
  }
}

// The rendered sheet: white around the copies; a turned copy shows the
// photo a quarter turn counter-clockwise, so its top-left quarter lands at
// the copy's bottom-left.
TEST(PrintSheet, RendersTurnedCopies) {
  auto sheet = EditImageUtils::photo(Marked(295, 413), Spec(295, 413));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->size().width, 1800);
  EXPECT_EQ(sheet->size().height, 1200);
  EXPECT_EQ(sheet->scale(), 1);
  const auto px = PixelsOf(sheet);
  const Rgba white{255, 255, 255, 255}, red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  EXPECT_EQ(px.at(100, 600), white);           // left margin
  EXPECT_EQ(px.at(177 + 413 + 12, 200), white);  // gap between columns
  EXPECT_EQ(px.at(1700, 600), white);          // right margin
  for (double x0 : {177.0, 614.0, 1051.0}) {
    for (double y0 : {83.0, 402.0, 721.0}) {
      SCOPED_TRACE(std::to_string(x0) + ", " + std::to_string(y0));
      EXPECT_EQ(px.at(int(x0) + 50, int(y0) + 295 - 50), red);  // bottom-left
      EXPECT_EQ(px.at(int(x0) + 50, int(y0) + 50), blue);       // top-left
      EXPECT_EQ(px.at(int(x0) + 413 - 50, int(y0) + 295 - 50), blue);
    }
  }
  // A spec that cannot be laid out still gives the white sheet.
  auto blank = PixelsOf(EditImageUtils::photo(Marked(10, 10), Spec(-5, 10)));
  ASSERT_EQ(blank.width, 1800);
  EXPECT_EQ(blank.at(300, 300), white);
}

TEST(EditImageUtils, ScaleWithMaxSize) {
  struct Case {
    int w, h, ow, oh;
  } cases[] = {{1688, 2362, 1071, 1500}, {900, 1200, 900, 1200}, {2200, 1000, 1100, 500}, {1100, 1500, 1100, 1500}};
  for (const Case& c : cases) {
    auto img = MakeImage(c.w, c.h, [](int, int) { return Rgba{9, 9, 9, 255}; });
    auto out = EditImageUtils::scaleImageWithMaxSize(img, CGSizeMake(1100, 1500));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size().width, c.ow) << c.w << "x" << c.h;
    EXPECT_EQ(out->size().height, c.oh) << c.w << "x" << c.h;
  }
}

// Every pixel carries its coordinates: R, G = x (low, high byte), B = y / 16.
std::shared_ptr<UIImage> Coordinates(int w, int h) {
  return MakeImage(w, h, [](int x, int y) { return Rgba{uint8_t(x & 255), uint8_t(x >> 8), uint8_t(y / 16), 255}; });
}

TEST(EditImageUtils, CropRoundsOutward) {
  auto photo = Coordinates(3000, 4000);
  auto crop = EditImageUtils::cropImage(photo, CGRectMake(656.49, 169.08, 1687.03, 2361.84));
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->size().width, 1688);
  EXPECT_EQ(crop->size().height, 2362);
  const auto px = PixelsOf(crop);
  EXPECT_EQ(px.at(0, 0), (Rgba{656 & 255, 656 >> 8, 169 / 16, 255}));
  EXPECT_EQ(px.at(1687, 2361), (Rgba{(656 + 1687) & 255, (656 + 1687) >> 8, (169 + 2361) / 16, 255}));
  EXPECT_EQ(EditImageUtils::cropImage(nullptr, CGRectMake(0, 0, 1, 1)), nullptr);
}

// Aspect fill: the larger factor wins and the drawing is centred on the
// other axis. A target larger than the source gets rows of its own length.
TEST(EditImageUtils, ImageWithImageFillsTheTarget) {
  // Columns 0..3 coloured 10, 20, 30, 40.
  auto src = MakeImage(4, 2, [](int x, int) { return Rgba{uint8_t(10 * (x + 1)), 0, 0, 255}; });
  auto square = EditImageUtils::imageWithImage(src, CGSizeMake(2, 2));
  ASSERT_TRUE(square);
  const auto s = PixelsOf(square);
  EXPECT_EQ(s.width, 2);
  EXPECT_EQ(s.at(0, 0)[0], 20);  // the middle columns
  EXPECT_EQ(s.at(1, 1)[0], 30);

  auto larger = EditImageUtils::imageWithImage(src, CGSizeMake(16, 8));
  ASSERT_TRUE(larger);
  const auto l = PixelsOf(larger);
  EXPECT_EQ(l.width, 16);
  EXPECT_EQ(l.height, 8);
  EXPECT_EQ(l.at(0, 0)[0], 10);
  EXPECT_EQ(l.at(15, 7)[0], 40);
}

// Aspect fill keeps the middle of the axis that overflows, whichever it is,
// and a target equal to the source on one axis still crops the other.
TEST(EditImageUtils, ImageWithImageKeepsTheMiddle) {
  // Rows (or columns) 0..7 coloured 10, 20, ... 80.
  auto byRow = [](int w, int h) { return MakeImage(w, h, [](int, int y) { return Rgba{uint8_t(10 * (y + 1)), 0, 0, 255}; }); };
  auto byColumn = [](int w, int h) { return MakeImage(w, h, [](int x, int) { return Rgba{uint8_t(10 * (x + 1)), 0, 0, 255}; }); };
  struct Case {
    const char* what;
    std::shared_ptr<UIImage> src;
    CGSize target;
    bool alongX;  // the kept values run along x (else along y)
    std::vector<uint8_t> kept;
  } cases[] = {
      {"2 x 8 to 2 x 2", byRow(2, 8), CGSizeMake(2, 2), false, {40, 50}},
      {"8 x 2 to 2 x 2", byColumn(8, 2), CGSizeMake(2, 2), true, {40, 50}},
      {"8 x 8 to 8 x 2", byRow(8, 8), CGSizeMake(8, 2), false, {40, 50}},
      {"8 x 8 to 2 x 8", byColumn(8, 8), CGSizeMake(2, 8), true, {40, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = EditImageUtils::imageWithImage(c.src, c.target);
    ASSERT_TRUE(out);
    const auto px = PixelsOf(out);
    ASSERT_EQ(px.width, int(c.target.width));
    ASSERT_EQ(px.height, int(c.target.height));
    for (size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(c.alongX ? px.at(int(i), 0)[0] : px.at(0, int(i))[0], c.kept[i]) << i;
      EXPECT_EQ(c.alongX ? px.at(int(i), 0)[3] : px.at(0, int(i))[3], 255) << i;
    }
  }
  // One pixel is the smallest image there is.
  auto dot = EditImageUtils::imageWithImage(byColumn(8, 8), CGSizeMake(1, 1));
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->size().width, 1);
}

// The smaller side reaches the minimum; the other keeps the aspect.
TEST(EditImageUtils, ScaleWithMinSize) {
  struct Case {
    int w, h;
    double mw, mh;
    int ow, oh;
  } cases[] = {{40, 60, 20, 45, 30, 45}, {40, 60, 80, 60, 80, 120}, {60, 40, 30, 10, 30, 20}};
  for (const Case& c : cases) {
    auto img = MakeImage(c.w, c.h, [](int, int) { return Rgba{9, 9, 9, 255}; });
    auto out = EditImageUtils::scaleImageWithMinSize(img, CGSizeMake(c.mw, c.mh));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size().width, c.ow) << c.w << "x" << c.h;
    EXPECT_EQ(out->size().height, c.oh) << c.w << "x" << c.h;
  }
  EXPECT_EQ(EditImageUtils::scaleImageWithMinSize(nullptr, CGSizeMake(10, 10)), nullptr);
}

// The photo sits in the middle of the green canvas on both axes.
TEST(EditImageUtils, DrawImageCentres) {
  auto photo = MakeImage(4, 2, [](int, int) { return Rgba{200, 100, 0, 255}; });
  const auto px = PixelsOf(EditImageUtils::drawImage(photo, CGSizeMake(8, 6)));
  ASSERT_EQ(px.width, 8);
  ASSERT_EQ(px.height, 6);
  const Rgba green{0, 255, 0, 255}, shown{200, 100, 0, 255};
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 6; ++y) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 4;
      EXPECT_EQ(px.at(x, y), inside ? shown : green) << x << "," << y;
    }
  }
}

// The limits are inclusive, and the JPEG is the first of the 0.05 steps
// from quality 1 that fits, down to quality 0.
TEST(EditImageUtils, CompressImageSteps) {
  srand(11);
  auto noisy = MakeImage(64, 64, [](int, int) {
    return Rgba{uint8_t(rand() & 255), uint8_t(rand() & 255), uint8_t(rand() & 255), 255};
  });
  const int64_t png = int64_t(UIImagePNGRepresentation(noisy).size());
  auto exact = EditImageUtils::compressImage(noisy, png, png);
  ASSERT_TRUE(exact);
  EXPECT_NE(exact, noisy);
  EXPECT_EQ(PixelsOf(exact).rgba, PixelsOf(noisy).rgba);

  const NSData q95 = UIImageJPEGRepresentation(noisy, 0.95);
  ASSERT_LT(q95.size(), UIImageJPEGRepresentation(noisy, 1.0).size());
  ASSERT_GT(q95.size(), UIImageJPEGRepresentation(noisy, 0.9).size());
  auto at95 = EditImageUtils::compressImage(noisy, 0, int64_t(q95.size()));
  ASSERT_TRUE(at95);
  EXPECT_EQ(PixelsOf(at95).rgba, PixelsOf(UIImage::imageWithData(q95)).rgba);

  const NSData q0 = UIImageJPEGRepresentation(noisy, 0.0);
  ASSERT_NE(q0, UIImageJPEGRepresentation(noisy, 0.05));
  auto last = EditImageUtils::compressImage(noisy, 0, 1);
  ASSERT_TRUE(last);
  EXPECT_EQ(PixelsOf(last).rgba, PixelsOf(UIImage::imageWithData(q0)).rgba);
}

TEST(EditImageUtils, FixOrientationRight) {
  auto stored = MakeImage(4000, 3000, [](int, int) { return Rgba{1, 2, 3, 255}; }, UIImageOrientationRight);
  EXPECT_EQ(EditImageUtils::getImageOrientation(stored), UIImageOrientationRight);
  EXPECT_EQ(EditImageUtils::getImageOrientation(nullptr), UIImageOrientationUp);
  auto up = EditImageUtils::fixImageOrientation(stored);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->size().width, 3000);
  EXPECT_EQ(up->size().height, 4000);
  EXPECT_EQ(up->imageOrientation(), UIImageOrientationUp);
  EXPECT_EQ(up->scale(), 1);
}

TEST(EditImageUtils, ScaleToTargetSize) {
  auto out = EditImageUtils::scaleImage(Marked(40, 60), CGSizeMake(295, 413));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size().width, 295);
  EXPECT_EQ(out->size().height, 413);
  const auto px = PixelsOf(out);
  EXPECT_EQ(px.at(10, 10), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(px.at(280, 400), (Rgba{0, 0, 255, 255}));
  // No photo: a transparent image of the size.
  const auto empty = PixelsOf(EditImageUtils::scaleImage(nullptr, CGSizeMake(3, 2)));
  ASSERT_EQ(empty.width, 3);
  EXPECT_EQ(empty.at(1, 1), (Rgba{0, 0, 0, 0}));
}

// Sizes and rectangles no image can have give no image, never a crash or
// an allocation of the whole address space; a sheet without a photo or a
// spec is still the white 1800 x 1200 sheet.
TEST(EditImageUtils, SizesThatCannotBeDrawnGiveNothing) {
  auto photo = Marked(40, 60);
  const double nan = std::nan("");
  const CGSize sizes[] = {CGSizeMake(0, 0),     CGSizeMake(0, 10),  CGSizeMake(-5, 10),
                          CGSizeMake(nan, nan), CGSizeMake(1e6, 1e6), CGSizeMake(40000, 2)};
  for (const CGSize& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    EXPECT_EQ(EditImageUtils::scaleImage(photo, s), nullptr);
    EXPECT_EQ(EditImageUtils::imageWithImage(photo, s), nullptr);
    EXPECT_EQ(EditImageUtils::drawImage(photo, s), nullptr);
  }
  for (const CGSize& s : {CGSizeMake(0, 0), CGSizeMake(-1100, 1500), CGSizeMake(1100, 0)}) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    EXPECT_EQ(EditImageUtils::scaleImageWithMaxSize(photo, s), nullptr);
  }
  EXPECT_EQ(EditImageUtils::scaleImageWithMaxSize(nullptr, CGSizeMake(1100, 1500)), nullptr);

  const CGRect outside[] = {CGRectMake(100, 100, 10, 10), CGRectMake(-50, -50, 20, 20), CGRectMake(0, 0, 0, 0),
                            CGRectMake(nan, 0, 10, 10), CGRectMake(0, 0, -10, -10)};
  for (const CGRect& r : outside) {
    SCOPED_TRACE(std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " +
                 std::to_string(r.size.width) + ", " + std::to_string(r.size.height));
    EXPECT_EQ(EditImageUtils::cropImage(photo, r), nullptr);
  }
  // Partly outside: clipped to the image.
  auto clipped = EditImageUtils::cropImage(photo, CGRectMake(30, 50, 100, 100));
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->size().width, 10);
  EXPECT_EQ(clipped->size().height, 10);

  EXPECT_EQ(EditImageUtils::fixImageOrientation(nullptr), nullptr);
  for (const auto& sheet : {EditImageUtils::photo(nullptr, Spec(295, 413)), EditImageUtils::photo(photo, nullptr)}) {
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size().width, 1800);
    EXPECT_EQ(sheet->size().height, 1200);
    const auto px = PixelsOf(sheet);
    EXPECT_EQ(px.at(900, 600), (Rgba{255, 255, 255, 255}));
  }
}

TEST(EditImageUtils, BlendsCutByTheMask) {
  auto photo = MakeImage(4, 1, [](int, int) { return Rgba{200, 100, 0, 255}; });
  // Mask alpha 255, 0, 255, 0; the paint layer clears the third pixel too.
  auto mask = MakeImage(4, 1, [](int x, int) { return x % 2 ? Rgba{0, 0, 0, 0} : Rgba{255, 255, 255, 255}; });
  auto paint = MakeImage(4, 1, [](int x, int) { return x == 2 ? Rgba{0, 0, 0, 0} : Rgba{0, 0, 0, 255}; });
  const auto cut = PixelsOf(EditImageUtils::blendImage(photo, mask));
  EXPECT_EQ(cut.at(0, 0), (Rgba{200, 100, 0, 255}));
  EXPECT_EQ(cut.at(1, 0), (Rgba{0, 0, 0, 0}));
  const auto painted = PixelsOf(EditImageUtils::blendImage(photo, mask, paint));
  EXPECT_EQ(painted.at(0, 0), (Rgba{200, 100, 0, 255}));
  EXPECT_EQ(painted.at(2, 0), (Rgba{0, 0, 0, 0}));
  const auto onWhite = PixelsOf(EditImageUtils::blendImage(photo, mask, UIColor::whiteColor()));
  EXPECT_EQ(onWhite.at(1, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(onWhite.at(2, 0), (Rgba{200, 100, 0, 255}));
  const auto canvas = PixelsOf(EditImageUtils::drawImage(photo, CGSizeMake(8, 3)));
  ASSERT_EQ(canvas.width, 8);
  EXPECT_EQ(canvas.at(0, 0), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(canvas.at(3, 1), (Rgba{200, 100, 0, 255}));
}

TEST(EditImageUtils, CompressImageLimits) {
  // Noise compresses badly, so PNG and JPEG sizes are far apart.
  srand(7);
  auto noisy = MakeImage(120, 120, [](int, int) {
    return Rgba{uint8_t(rand() & 255), uint8_t(rand() & 255), uint8_t(rand() & 255), 255};
  });
  const int64_t png = int64_t(UIImagePNGRepresentation(noisy).size());
  EXPECT_EQ(EditImageUtils::compressImage(noisy, 0, 0), noisy);
  EXPECT_EQ(EditImageUtils::compressImage(noisy, png + 1, png + 10), noisy);  // below low
  auto same = EditImageUtils::compressImage(noisy, png - 1, png + 1);
  ASSERT_TRUE(same);
  EXPECT_NE(same, noisy);
  EXPECT_EQ(PixelsOf(same).rgba, PixelsOf(noisy).rgba);
  const int64_t limit = png / 4;
  auto small = EditImageUtils::compressImage(noisy, 0, limit);
  ASSERT_TRUE(small);
  EXPECT_NE(small, noisy);
  EXPECT_EQ(small->size().width, 120);
  // A limit no JPEG meets ends at quality 0 with an image all the same.
  EXPECT_TRUE(EditImageUtils::compressImage(noisy, 0, 1));
}

TEST(EditImageUtils, CoverBuffersAre180Square) {
  auto cover = MakeImage(180, 180, [](int x, int y) { return Rgba{uint8_t(x), uint8_t(y), 7, 255}; });
  auto copy = EditImageUtils::forceCoverImageToRGBA(cover);
  ASSERT_TRUE(copy);
  EXPECT_EQ(PixelsOf(copy).at(179, 5), (Rgba{179, 5, 7, 255}));
  // Another size would be read as 180 x 180 past its end.
  EXPECT_EQ(EditImageUtils::forceCoverImageToRGBA(Marked(10, 10)), nullptr);
  uint8_t* rgba = EditImageUtils::getRGBAWithImage(cover);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba[(5 * 180 + 179) * 4], 179);
  EXPECT_TRUE(EditImageUtils::convertBitsDataIntoUIImage(rgba));  // frees it
}

TEST(EditImageUtils, ImageWithViewIsTheLayerAtScaleOne) {
  auto view = std::make_shared<UIView>(CGRectMake(0, 0, 30, 20));
  view->setBackgroundColor(UIColor::redColor());
  view->setOpaque(true);
  auto image = EditImageUtils::imageWithView(view);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->scale(), 1);
  EXPECT_EQ(image->size().width, 30);
  EXPECT_EQ(PixelsOf(image).at(15, 10), (Rgba{255, 0, 0, 255}));
}

}  // namespace
