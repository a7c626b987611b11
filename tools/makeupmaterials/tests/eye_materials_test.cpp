// The eye and brow drawings land where the engine maps them: on the
// template's own lids and brow, at the catalogue's left-top points.
#include <string>

#include <gtest/gtest.h>

#include "tools/makeupmaterials/MakeupMaterials.h"

namespace {

cv::Mat draw(const std::string& file) {
  for (const auto& m : makeupmaterials::materials())
    if (m.file == file) return m.draw();
  return {};
}

// The alpha (or, for the brow mask, red) at a template point of a material
// placed at leftTop.
int at(const cv::Mat& m, cv::Point leftTop, cv::Point templatePoint, int channel = 3) {
  return m.at<cv::Vec4b>(templatePoint - leftTop)[channel];
}

}  // namespace

TEST(EyeMaterials, ShapesSitOnTheTemplateFeatures) {
  const cv::Point right(551, 539), left(274, 538);
  for (const char* style : {"line_deer", "line_10", "line_08"}) {
    SCOPED_TRACE(style);
    const cv::Mat r = draw(std::string(style) + "_r.pnga"), l = draw(std::string(style) + "_l.pnga");
    ASSERT_EQ(r.size(), cv::Size(282, 160));
    ASSERT_EQ(l.size(), cv::Size(282, 160));
    // Just above the middle of each upper lid (663, 598) / (429, 599); clear
    // in the eye's middle and on the brow.
    EXPECT_GT(at(r, right, {663, 597}), 128);
    EXPECT_GT(at(l, left, {429, 598}), 128);
    EXPECT_EQ(at(r, right, {668, 625}), 0);
    EXPECT_EQ(at(l, left, {424, 625}), 0);
    EXPECT_EQ(at(r, right, {682, 545}), 0);
  }
  for (const char* style : {"yanying_07", "yanying_02", "yanying_13"}) {
    SCOPED_TRACE(style);
    const cv::Mat r = draw(std::string(style) + "_r.pnga"), l = draw(std::string(style) + "_l.pnga");
    // Strongest over the lid, fading toward the brow, none on the eye.
    EXPECT_GT(at(r, right, {680, 590}), 180);
    EXPECT_LT(at(r, right, {680, 545}), at(r, right, {680, 575}));
    EXPECT_EQ(at(r, right, {668, 625}), 0);
    EXPECT_GT(at(l, left, {410, 592}), 180);
    EXPECT_EQ(at(l, left, {424, 625}), 0);
  }
  const cv::Mat lashes = draw("eyelash_0710_01_r.pnga");
  int above = 0, inside = 0;
  for (int y = 560; y < 598; ++y) above += at(lashes, right, {700, y}) > 0;
  for (int y = 610; y < 630; ++y) inside += at(lashes, right, {668, y}) > 0;
  EXPECT_GT(above, 0);
  EXPECT_EQ(inside, 0);

  // The brow mask carries the image-right brow in red: full in its middle
  // (682, 533), nothing well above it or below the eye line.
  const cv::Mat brow = draw("eyebrow_mask.pnga");
  ASSERT_EQ(brow.size(), cv::Size(260, 130));
  const cv::Point browAt(550, 468);
  EXPECT_GT(at(brow, browAt, {682, 533}, 0), 150);
  EXPECT_EQ(at(brow, browAt, {682, 480}, 0), 0);
  EXPECT_EQ(at(brow, browAt, {682, 590}, 0), 0);

  // The lens: clear pupil, coloured iris, nothing inside the 12-pixel margin.
  const cv::Mat lens = draw("eyepup_17.pnga");
  ASSERT_EQ(lens.size(), cv::Size(200, 200));
  EXPECT_EQ(lens.at<cv::Vec4b>(100, 100)[3], 0);
  EXPECT_GT(lens.at<cv::Vec4b>(100, 160)[3], 200);
  EXPECT_EQ(lens.at<cv::Vec4b>(100, 190)[3], 0);
  EXPECT_EQ(lens.at<cv::Vec4b>(100, 8)[3], 0);
}
