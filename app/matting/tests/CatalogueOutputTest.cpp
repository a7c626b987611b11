// What the save sheet hands out for each spec of the shipped catalogue: the
// standard photo at the spec's pixels with the backdrop right up to its edges,
// and a print sheet whose copies all lie on the paper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/foundation/VantorProduct.h"
#include "app/matting/EditImageUtils.h"
#include "app/matting/tests/MattingTestUtil.h"
#include "platform/ui/UIView.h"

namespace {

using matting_test::MakeImage;
using matting_test::PixelsOf;
using matting_test::Rgba;

// Every spec the catalogue offers, once.
std::vector<std::shared_ptr<VantorProduct>> CatalogueSpecs() {
  std::vector<std::shared_ptr<VantorProduct>> out;
  std::vector<std::string> seen;
  for (auto& group : VantorProduct::getAllProducts())
    for (auto& p : group)
      if (std::find(seen.begin(), seen.end(), p->name()) == seen.end()) {
        seen.push_back(p->name());
        out.push_back(p);
      }
  return out;
}

// A backdrop with a person block in the middle that reaches the bottom edge.
std::shared_ptr<UIImage> Portrait(int w, int h, Rgba backdrop) {
  return MakeImage(w, h, [=](int x, int y) {
    return x > w / 4 && x < w * 3 / 4 && y > h / 3 ? Rgba{240, 200, 170, 255} : backdrop;
  });
}

TEST(CatalogueOutput, StandardPhotoKeepsTheBackdropToItsEdges) {
  const auto specs = CatalogueSpecs();
  ASSERT_GT(specs.size(), 10u);
  const Rgba blue{64, 142, 219, 255};
  for (const auto& spec : specs) {
    const int W = int(spec->width_px()), H = int(spec->height_px());
    // The edit result is larger than the spec, or smaller when the photo was small.
    for (double k : {2.03, 0.8}) {
      SCOPED_TRACE(spec->name() + " from " + std::to_string(k));
      auto standard = EditImageUtils::scaleImage(Portrait(int(W * k), int(H * k), blue), CGSizeMake(W, H));
      ASSERT_TRUE(standard);
      const auto px = PixelsOf(standard);
      ASSERT_EQ(px.width, W);
      ASSERT_EQ(px.height, H);
      int off = 0;
      for (int x = 0; x < W; ++x) off += px.at(x, 0) != blue;
      for (int y = 0; y < H; ++y) off += (px.at(0, y) != blue) + (px.at(W - 1, y) != blue);
      for (int x = 0; x < W / 4 - 2; ++x) off += (px.at(x, H - 1) != blue) + (px.at(W - 1 - x, H - 1) != blue);
      EXPECT_EQ(off, 0) << "edge pixels off the backdrop";
    }
  }
}

TEST(CatalogueOutput, PrintSheetCopiesLieOnThePaper) {
  for (const auto& spec : CatalogueSpecs()) {
    const int64_t w = spec->width_px(), h = spec->height_px();
    if (w > 799 || h > 799) continue;  // the sheet offers no print sheet for these
    SCOPED_TRACE(spec->name());
    auto sheet = EditImageUtils::typesetView(Portrait(int(w), int(h), {64, 142, 219, 255}), w, h);
    const auto& copies = sheet->subviews();
    ASSERT_FALSE(copies.empty());
    for (size_t i = 0; i < copies.size(); ++i) {
      const CGRect f = copies[i]->frame();
      EXPECT_GE(CGRectGetMinX(f), EditImageUtils::kSheetOriginX);
      EXPECT_GE(CGRectGetMinY(f), EditImageUtils::kSheetOriginY);
      EXPECT_LE(CGRectGetMaxX(f), EditImageUtils::kSheetWidth - EditImageUtils::kSheetOriginY);
      EXPECT_LE(CGRectGetMaxY(f), EditImageUtils::kSheetHeight - EditImageUtils::kSheetOriginY);
      EXPECT_EQ(f.size.width * f.size.height, double(w * h));
      for (size_t j = 0; j < i; ++j) {
        const CGRect g = copies[j]->frame();
        // A gap of its own between any two copies, to cut along.
        const bool apart = CGRectGetMaxX(g) + EditImageUtils::kSheetGap <= CGRectGetMinX(f) ||
                           CGRectGetMaxX(f) + EditImageUtils::kSheetGap <= CGRectGetMinX(g) ||
                           CGRectGetMaxY(g) + EditImageUtils::kSheetGap <= CGRectGetMinY(f) ||
                           CGRectGetMaxY(f) + EditImageUtils::kSheetGap <= CGRectGetMinY(g);
        EXPECT_TRUE(apart) << i << " and " << j;
      }
    }
  }
}

}  // namespace
