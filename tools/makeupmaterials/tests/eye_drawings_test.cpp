// The painters' eye drawings point by point: each liner's wing and lower
// line, how the shadows fade along and above the lid, the lashes' and the
// brow's reach, and the 3D decorations.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "tools/makeupmaterials/MakeupMaterials.h"
#include "tools/makeupmaterials/tests/DrawnMaterials.h"


TEST(EyeDrawings, LinerWingsAndLowerLines) {
  // Right-hand outer corner (719, 619), left-hand (373, 621). Deer: a wing
  // 16 out and 6 down, a line under the outer third of the lower lid; 10:
  // 30 out and 14 up; 08: 14 out, 6 up, 2.5 growing to 6 thick.
  const Probe cases[] = {
      {"line_deer_r.pnga", {727, 622}, 3, 200, 255, "the deer wing droops past the corner"},
      {"line_deer_l.pnga", {365, 624}, 3, 200, 255, "on the left too"},
      {"line_10_r.pnga", {727, 622}, 3, 0, 0, "the 10 wing does not"},
      {"line_10_r.pnga", {725, 613}, 3, 200, 255, "it lifts"},
      {"line_10_r.pnga", {740, 608}, 3, 200, 255, "far out"},
      {"line_10_l.pnga", {355, 611}, 3, 200, 255, "on the left too"},
      {"line_08_r.pnga", {720, 615}, 3, 200, 255, "the 08 wing, short"},
      {"line_08_r.pnga", {740, 608}, 3, 0, 0, "not as far as the 10's"},
      {"line_deer_r.pnga", {707, 626}, 3, 150, 220, "the deer line under the outer lower lid"},
      {"line_deer_l.pnga", {383, 626}, 3, 200, 255, "on the left too"},
      {"line_deer_r.pnga", {675, 637}, 3, 0, 0, "only its outer third"},
      {"line_10_r.pnga", {707, 626}, 3, 0, 0, "no lower line for the 10"},
      // The band grows with the square of the way along the lid: at the
      // lid point (693, 602), three quarters along, 4.47 thick.
      {"line_08_r.pnga", {693, 597}, 3, 70, 140, "the band's top edge, part covered"},
      {"line_08_r.pnga", {693, 596}, 3, 0, 0, "clear above it"},
      {"line_08_r.pnga", {640, 605}, 3, 240, 255, "full on the lid"},
  };
  checkProbes(std::begin(cases), std::end(cases), anchorOf);
}

TEST(EyeDrawings, ShadowsFadeAlongAndAboveTheLid) {
  // yanying_07 (rose, height 24): alpha exp(−(d / h)²) with d the distance
  // to the lid and h = 24 (0.7 + 0.5 along); faded in over the first 0.3 of
  // the inner corner and out over 0.35 past the outer corner (along 1 at
  // x 719, 1.35 at x 754.7); below the lid a trace of 0.35 exp(−(d / 6)²).
  const Probe cases[] = {
      {"yanying_07_r.pnga", {680, 575}, 3, 95, 118, "about 24 above the lid, along 0.62: 0.39"},
      {"yanying_07_r.pnga", {735, 600}, 3, 55, 75, "past the corner: 0.48 faded to 0.55 of it"},
      {"yanying_07_r.pnga", {760, 600}, 3, 0, 0, "nothing past along 1.35"},
      {"yanying_07_l.pnga", {410, 575}, 3, 85, 110, "the left one rises as far"},
      {"yanying_07_r.pnga", {724, 621}, 3, 20, 40, "the trace beside the corner"},
      {"yanying_07_r.pnga", {600, 620}, 3, 0, 0, "nothing before along −0.15"},
      {"yanying_07_r.pnga", {616, 618}, 3, 75, 105, "fading in just before the inner corner"},
      {"yanying_07_r.pnga", {632, 612}, 3, 245, 255, "full on the lid from along 0.15"},
      {"yanying_07_r.pnga", {718, 619}, 3, 70, 105, "on the outer corner itself"},
      {"yanying_07_r.pnga", {618, 635}, 3, 0, 5, "the trace below the lid is none at the inner corner"},
  };
  checkProbes(std::begin(cases), std::end(cases), anchorOf);
  // Two tones: lilac up to half way, the deep tone mixed in over the next
  // 0.4 (at x 690 along 0.72, 0.55 deep).
  const cv::Vec4b inner = pixel("yanying_13_r.pnga", {640, 590}), mid = pixel("yanying_13_r.pnga", {690, 590}),
                  outer = pixel("yanying_13_r.pnga", {710, 600});
  EXPECT_EQ(cv::Vec3b(inner[0], inner[1], inner[2]), cv::Vec3b(180, 140, 190));
  EXPECT_EQ(cv::Vec3b(mid[0], mid[1], mid[2]), cv::Vec3b(136, 96, 149));
  EXPECT_EQ(cv::Vec3b(outer[0], outer[1], outer[2]), cv::Vec3b(100, 60, 115));
  const cv::Vec4b leftInner = pixel("yanying_13_l.pnga", {460, 590}), leftOuter = pixel("yanying_13_l.pnga", {380, 600});
  EXPECT_EQ(cv::Vec3b(leftInner[0], leftInner[1], leftInner[2]), cv::Vec3b(180, 140, 190));
  EXPECT_EQ(cv::Vec3b(leftOuter[0], leftOuter[1], leftOuter[2]), cv::Vec3b(100, 60, 115));
  // The other shadows keep one tone.
  const cv::Vec4b peach = pixel("yanying_02_r.pnga", {710, 600});
  EXPECT_EQ(cv::Vec3b(peach[0], peach[1], peach[2]), cv::Vec3b(230, 140, 90));
}

TEST(EyeDrawings, LashAndBrowReach) {
  // Where ink above a quarter shows, in template pixels.
  const struct {
    const char* file;
    int channel;
    int left, top, right, bottom;
    const char* what;
  } cases[] = {
      {"eyelash_0710_01_r.pnga", 3, 619, 585, 731, 624, "lashes 6 growing to 14 long, off the upper lid"},
      {"eyelash_0710_01_l.pnga", 3, 359, 586, 478, 624, "mirrored"},
      {"eyebrow_mask.pnga", 0, 595, 517, 759, 562, "the image-right brow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    const cv::Rect box = inkBox(drawn(c.file), anchorOf(c.file), c.channel);
    EXPECT_NEAR(box.x, c.left, 2);
    EXPECT_NEAR(box.y, c.top, 2);
    EXPECT_NEAR(box.x + box.width - 1, c.right, 2);
    EXPECT_NEAR(box.y + box.height - 1, c.bottom, 2);
  }
  // Lashes a shade darker than the liners.
  const cv::Vec4b lash = drawn("eyelash_0710_01_r.pnga").at<cv::Vec4b>(0, 0);
  EXPECT_EQ(cv::Vec3b(lash[0], lash[1], lash[2]), cv::Vec3b(12, 10, 12));
  // The brow mask is opaque everywhere: the engine reads its red.
  const cv::Mat brow = drawn("eyebrow_mask.pnga");
  double least = 0;
  std::vector<cv::Mat> planes;
  cv::split(brow, planes);
  cv::minMaxLoc(planes[3], &least);
  EXPECT_EQ(least, 255);
  // Hair strokes lift the body's 0.72 toward full.
  double most = 0;
  cv::minMaxLoc(planes[0], nullptr, &most);
  EXPECT_EQ(most, 255);
}

// The brow's hair strokes, one every 4.5 pixels from x 598, each rising
// to the right from a root that wavers by 4 pixels: 9 to 14 right and 10 to
// 4 up. Inside the brow a hair lifts the body's 184 to full red.
TEST(EyeDrawings, BrowHairsLeanTowardTheTail) {
  const Probe cases[] = {
      {"eyebrow_mask.pnga", {679, 539}, 0, 235, 255, "a hair"},
      {"eyebrow_mask.pnga", {685, 539}, 0, 170, 192, "the gap after it"},
      {"eyebrow_mask.pnga", {691, 539}, 0, 235, 255, "another hair"},
      {"eyebrow_mask.pnga", {694, 537}, 0, 235, 255, "two rows up, further right"},
      {"eyebrow_mask.pnga", {690, 537}, 0, 170, 192, "not to the left"},
      {"eyebrow_mask.pnga", {687, 541}, 0, 235, 255, "two rows down, further left"},
      {"eyebrow_mask.pnga", {700, 539}, 0, 170, 192, "a gap"},
      {"eyebrow_mask.pnga", {704, 541}, 0, 235, 255, "a hair"},
      {"eyebrow_mask.pnga", {712, 538}, 0, 235, 255, "a hair"},
  };
  checkProbes(std::begin(cases), std::end(cases), anchorOf);
}

TEST(EyeDrawings, SoftDecorations) {
  // exp(−3 r²) with r the distance from the centre over the half size.
  const struct {
    const char* file;
    cv::Size size;
    cv::Point point;
    cv::Vec4b expected;
  } cases[] = {
      {"blush_3d.pnga", {400, 300}, {200, 150}, {240, 120, 130, 255}},
      {"blush_3d.pnga", {400, 300}, {299, 150}, {240, 120, 130, 121}},  // r 0.5: 0.476
      {"blush_3d.pnga", {400, 300}, {200, 225}, {240, 120, 130, 119}},
      {"eyeshadow_3d.pnga", {300, 180}, {150, 90}, {190, 120, 150, 255}},
      {"eyeshadow_3d.pnga", {300, 180}, {225, 90}, {190, 120, 150, 119}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const cv::Mat image = drawn(c.file);
    ASSERT_EQ(image.size(), c.size);
    EXPECT_EQ(image.at<cv::Vec4b>(c.point), c.expected);
  }
}
