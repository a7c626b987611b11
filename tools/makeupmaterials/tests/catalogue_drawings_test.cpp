// The catalogue's own drawings (the items no painter draws): their colours
// from the colour wheel, where their ink sits on the template eye, lip and
// face, and how the item's place in its family shapes it.
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tools/makeupmaterials/MakeupMaterials.h"
#include "tools/makeupmaterials/tests/DrawnMaterials.h"

namespace mm = makeupmaterials;


TEST(CatalogueDrawings, EyeShadowColoursComeFromTheWheel) {
  // Item i (yanying_0{i+1}) washes the lid in hue 47 i + 10 (saturation
  // 0.45, value 0.8) and deepens the outer corner toward hue 47 i + 350
  // (0.6, 0.5). Round the wheel: h = hue / 60, c = v s, x = c (1 − |h mod
  // 2 − 1|), m = v − c, the sextant picking the channels.
  const struct {
    const char* file;
    cv::Vec3b wash, corner;
    const char* hues;
  } cases[] = {
      {"yanying_01_r.pnga", {204, 128, 112}, {128, 51, 64}, "10 / 350"},
      {"yanying_03_r.pnga", {137, 204, 112}, {97, 128, 51}, "104 / 84"},
      {"yanying_04_l.pnga", {112, 204, 160}, {51, 128, 65}, "151 / 131"},
      {"yanying_05_r.pnga", {112, 176, 204}, {51, 128, 125}, "198 / 178"},
      {"yanying_06_r.pnga", {120, 112, 204}, {51, 70, 128}, "245 / 225"},
      {"yanying_08_r.pnga", {204, 112, 144}, {128, 51, 103}, "339 / 319"},
      {"yanying_09_r.pnga", {204, 152, 112}, {128, 59, 51}, "386 wraps to 26 / 6"},
      {"yanying_20_l.pnga", {112, 199, 204}, {51, 128, 106}, "903 wraps to 183 / 163"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " hues " + c.hues);
    const cv::Mat image = drawn(c.file);
    ASSERT_EQ(image.size(), cv::Size(300, 200));
    const bool right = anchorOf(c.file).x == 551;
    // On the lid near the inner corner, far from the deep corner: the
    // wash's colour exactly, and visible.
    const cv::Vec4b lid = pixel(image, anchorOf(c.file), right ? cv::Point(640, 600) : cv::Point(460, 600));
    EXPECT_EQ(cv::Vec3b(lid[0], lid[1], lid[2]), c.wash);
    EXPECT_GT(lid[3], 100);
    // Just past the outer corner the deep tone rules: each channel within a
    // quarter of the way from the corner colour toward the wash.
    const cv::Vec4b deep = pixel(image, anchorOf(c.file), right ? cv::Point(725, 609) : cv::Point(375, 609));
    EXPECT_GT(deep[3], 140);
    for (int k = 0; k < 3; ++k) {
      const float toward = (deep[k] - c.corner[k]) / float(c.wash[k] - c.corner[k]);
      EXPECT_GE(toward, 0.0f) << k;
      EXPECT_LE(toward, 0.25f) << k;
    }
  }
}

TEST(CatalogueDrawings, EyeShadowsRiseWithTheirItem) {
  // Item i washes 28 + 8 (i mod 3) pixels up from the lid (top at y 598).
  const struct {
    const char* file;
    int top;
  } cases[] = {{"yanying_01_r.pnga", 569}, {"yanying_05_r.pnga", 561}, {"yanying_03_r.pnga", 553}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_NEAR(inkBox(drawn(c.file), anchorOf(c.file), 3).y, c.top, 2);
  }
}

TEST(CatalogueDrawings, EyelinersFollowTheirStyle) {
  // Right-hand eye: lid (617, 635) → (635, 611) → (663, 598) → (693, 602) →
  // (719, 619). Item i: thickness 4 + 1.6 (i mod 5) at the outer end, a
  // wing of 6 + 7 (i mod 4) lifted half its length, a lower line when
  // i mod 3 is 2; named styles override.
  const Probe cases[] = {
      {"line_01_r.pnga", {663, 597}, 3, 200, 255, "ink on the lid's middle"},
      {"line_01_l.pnga", {429, 597}, 3, 150, 255, "the left eye's too"},
      {"line_01_r.pnga", {663, 592}, 3, 0, 0, "thin there: nothing 6 pixels up"},
      {"line_01_r.pnga", {663, 610}, 3, 0, 0, "nothing in the eye"},
      {"line_01_r.pnga", {705, 603}, 3, 0, 30, "item 0 stays thin toward the corner"},
      {"line_05_r.pnga", {705, 604}, 3, 200, 255, "item 4 is thick there"},
      {"line_01_r.pnga", {707, 625}, 3, 0, 0, "no lower line for item 0"},
      {"line_03_r.pnga", {707, 625}, 3, 100, 160, "item 2 has one, at 0.6"},
      {"line_cat_r.pnga", {728, 604}, 3, 200, 255, "the cat wing rises steeply out of the corner"},
      {"line_cat_r.pnga", {740, 595}, 3, 40, 130, "toward its tip"},
      {"line_puppy_r.pnga", {728, 604}, 3, 0, 0, "the puppy wing does not rise"},
      {"line_puppy_r.pnga", {731, 623}, 3, 200, 255, "it droops below the corner"},
      {"line_01_r.pnga", {728, 604}, 3, 0, 0, "item 0's short wing stops before it"},
  };
  checkProbes(std::begin(cases), std::end(cases), anchorOf);
  // Near-black ink, brown for the orange theme.
  const cv::Vec4b black = pixel(drawn("line_01_r.pnga"), anchorOf("line_01_r.pnga"), {663, 597});
  EXPECT_EQ(cv::Vec3b(black[0], black[1], black[2]), cv::Vec3b(22, 16, 18));
  const cv::Vec4b brown = pixel(drawn("line_jusezhuti_r.pnga"), anchorOf("line_jusezhuti_r.pnga"), {663, 597});
  EXPECT_EQ(cv::Vec3b(brown[0], brown[1], brown[2]), cv::Vec3b(120, 60, 30));
}

TEST(CatalogueDrawings, LashesGrowWithTheirItem) {
  // Item i: length 22 + 5 (i mod 5), lower lashes when i mod 4 is 3; all
  // from the upper lid (top at y 598), inside the lid's span.
  const struct {
    const char* file;
    int top, bottom, left, right;
  } cases[] = {
      {"eyelash_0710_02_r.pnga", 576, 628, 622, 730},  // length 27
      {"eyelash_0710_05_r.pnga", 562, 628, 622, 738},  // 42, the longest
      {"eyelash_0710_04_r.pnga", 568, 650, 622, 729},  // 37, with lower lashes
      {"eyelash_0710_02_l.pnga", 577, 628, 362, 477},  // mirrored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const cv::Mat image = drawn(c.file);
    const cv::Rect box = inkBox(image, anchorOf(c.file), 3);
    EXPECT_NEAR(box.y, c.top, 2);
    EXPECT_NEAR(box.y + box.height - 1, c.bottom, 2);
    EXPECT_NEAR(box.x, c.left, 2);
    EXPECT_NEAR(box.x + box.width - 1, c.right, 2);
    // Near-black ink.
    const cv::Vec4b ink = pixel(image, anchorOf(c.file), {box.x, box.y + box.height - 1});
    EXPECT_EQ(cv::Vec3b(ink[0], ink[1], ink[2]), cv::Vec3b(25, 18, 20));
  }
}

TEST(CatalogueDrawings, LensesCarryTheirColourThroughTheIris) {
  // 200 × 200, iris radius 96 about the centre, clear pupil of radius 30,
  // at most 0.85 opaque. At (160, 100): shade 0.75 + 0.25 fibre − 0.45
  // ring⁶ with fibre from the item's pattern, e.g. 0.9668 for the brown.
  const struct {
    const char* file;
    cv::Point point;
    cv::Vec4b expected;
    const char* what;
  } cases[] = {
      {"brown_h.pnga", {160, 100}, {116, 70, 39, 217}, "(120, 72, 40) in the iris, 0.85 opaque"},
      {"green_g.pnga", {160, 100}, {59, 127, 78, 217}, "(60, 130, 80) shaded"},
      {"brown_h.pnga", {185, 100}, {95, 57, 32, 217}, "darker toward the rim"},
      {"brown_h.pnga", {133, 100}, {90, 54, 30, 127}, "fading in out of the pupil over 6 pixels"},
      {"brown_h.pnga", {100, 100}, {108, 65, 36, 0}, "a clear pupil"},
      {"brown_h.pnga", {197, 100}, {65, 39, 22, 0}, "clear past the rim"},
      // Past the six named colours, hue 29 i: item 6 hue 174, item 21 hue 249.
      {"eyepup_01.pnga", {160, 100}, {78, 174, 165, 217}, "(80, 179, 169) shaded"},
      {"eyepup_16.pnga", {160, 100}, {92, 78, 174, 217}, "(95, 80, 179) shaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    const cv::Mat image = drawn(c.file);
    ASSERT_EQ(image.size(), cv::Size(200, 200));
    EXPECT_EQ(image.at<cv::Vec4b>(c.point), c.expected);
  }
}

TEST(CatalogueDrawings, LipGlossHighlights) {
  // 250 × 150 at (430, 816): a gloss across the upper lip at (553, 860) or
  // the lower at (551, 912); white, warm for the orange theme's gloss.
  const struct {
    const char* file;
    cv::Point point;
    cv::Vec3b colour;
    int least, most;
    const char* what;
  } cases[] = {
      {"lip_hl_f_xc_up.pnga", {553, 860}, {255, 255, 255}, 175, 210, "on the upper lip"},
      {"lip_hl_f_xc_up.pnga", {553, 875}, {255, 255, 255}, 0, 20, "not where the lips meet"},
      {"lip_hl_f_xc_d.pnga", {551, 912}, {255, 255, 255}, 185, 215, "on the lower lip"},
      {"lip_hl_f_xc_d.pnga", {551, 930}, {255, 255, 255}, 10, 30, "fading below it"},
      {"lip_hl_jusezhuti_up.pnga", {553, 860}, {255, 226, 196}, 175, 210, "warm"},
      {"lip_hl_jusezhuti_d.pnga", {551, 912}, {255, 226, 196}, 185, 215, "warm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    const cv::Mat image = drawn(c.file);
    ASSERT_EQ(image.size(), cv::Size(250, 150));
    const cv::Vec4b p = pixel(image, {430, 816}, c.point);
    EXPECT_EQ(cv::Vec3b(p[0], p[1], p[2]), c.colour);
    EXPECT_GE(p[3], c.least);
    EXPECT_LE(p[3], c.most);
  }
}

TEST(CatalogueDrawings, BlushAndContourShapes) {
  // Blush masks carry their shape in red on an opaque image; contours are
  // one brown whose alpha is the shade. Both at (144, 164). Cheek centres
  // (385, 770) and (710, 770). Neither keeps ink over the sides of the nose.
  const struct {
    const char* file;
    cv::Point point;
    int channel, least, most;
    const char* what;
  } cases[] = {
      {"blush_mask_yuan.pnga", {385, 770}, 0, 200, 220, "round, peak 0.9"},
      {"blush_mask_yuan.pnga", {710, 770}, 0, 200, 220, "both cheeks"},
      {"blush_mask_yuan.pnga", {470, 770}, 0, 8, 14, "its inner rim, by the clear nose side: a trace"},
      {"blush_mask_yuan.pnga", {470, 770}, 3, 255, 255, "opaque: red is the alpha"},
      {"blush_mask_danpinfen.pnga", {385, 770}, 0, 120, 145, "a pale wash, peak 0.55"},
      {"blush_mask_suzui.pnga", {385, 700}, 0, 210, 235, "high on the cheek"},
      {"blush_mask_suzui.pnga", {710, 700}, 0, 210, 235, "both sides"},
      {"blush_mask_suzui.pnga", {385, 770}, 0, 10, 40, "not on the cheek's middle"},
      {"blush_mask_saishang.pnga", {400, 730}, 0, 195, 225, "moved out and up"},
      {"blush_mask_saishang.pnga", {695, 730}, 0, 195, 225, "mirrored"},
      {"blush_mask_saishang.pnga", {548, 725}, 0, 59, 65, "across the nose, thinned by the clear nose sides"},
      {"blush_mask_jusezhuti.pnga", {360, 730}, 0, 195, 225, "moved out and up"},
      {"blush_mask_jusezhuti.pnga", {735, 730}, 0, 195, 225, "mirrored"},
      {"shadow_a.pnga", {330, 790}, 3, 100, 122, "under the cheekbone, depth 0.45"},
      {"shadow_a.pnga", {390, 950}, 3, 75, 100, "along the jaw"},
      {"shadow_a.pnga", {508, 720}, 3, 0, 0, "nothing beside the nose"},
      {"shadow_a.pnga", {550, 330}, 3, 45, 65, "at the hairline"},
      {"shadow_a.pnga", {553, 800}, 3, 0, 0, "nothing on the face's middle"},
      {"shadow_d.pnga", {330, 790}, 3, 160, 182, "deeper for item 3: 0.69"},
      {"shadow_d.pnga", {390, 950}, 3, 0, 0, "item 3 leaves the jaw"},
      {"shadow_d.pnga", {508, 720}, 3, 0, 0, "nor beside the nose"},
      {"shadow_a.pnga", {330, 790}, 0, 115, 115, "brown"},
      {"shadow_a.pnga", {330, 790}, 1, 78, 78, "brown"},
      {"shadow_a.pnga", {330, 790}, 2, 58, 58, "brown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    const cv::Mat image = drawn(c.file);
    ASSERT_EQ(image.size(), cv::Size(800, 1000));
    const int v = pixel(image, {144, 164}, c.point)[c.channel];
    EXPECT_GE(v, c.least);
    EXPECT_LE(v, c.most);
  }
}
