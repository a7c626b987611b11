// The face drawings, point by point: where each region's ink starts and
// stops, both sides of the face, and the exact tones the painters read.
#include <string>

#include <gtest/gtest.h>

#include "tools/makeupmaterials/MakeupMaterials.h"
#include "tools/makeupmaterials/tests/DrawnMaterials.h"

namespace mm = makeupmaterials;


TEST(FaceRegions, CutSizes) {
  const struct {
    const char* file;
    cv::Size size;
  } cases[] = {
      {"defect_remove_mask.png", {626, 600}},  // down past the chin: its alpha bounds the blush
      {"blush_mask_tuoyuan.pnga", {800, 1000}}, {"blush_mask_fang.pnga", {800, 1000}},
      {"shadow_b.pnga", {800, 1000}},           {"shadow_c.pnga", {800, 1000}},
      {"shadow_e.pnga", {800, 1000}},           {"lip_hl_f_wm_2_d.png", {250, 160}},
      {"lip_hl_f_wm_2_up.png", {250, 160}},     {"lip_edge_d.pnga", {250, 160}},
      {"lip_edge_up.pnga", {250, 160}},
  };
  for (const auto& c : cases) EXPECT_EQ(drawn(c.file).size(), c.size) << c.file;
}

TEST(FaceRegions, DefectRegionsCoverBothSidesAndStopWhereTheyShould) {
  // Placed at (241, 474). Eye centres (428, 620) / (668, 619), outer eye
  // corners (373, 621) / (719, 619), folds from the nose wings down past
  // the mouth corners.
  const Probe cases[] = {
      {"defect_remove_mask.png", {428, 620}, 0, 250, 255, "red on the left eye"},
      {"defect_remove_mask.png", {428, 620}, 2, 250, 255, "blue on the left eye"},
      // The eye ellipses follow the lids' slight tilt: inner ends lower.
      {"defect_remove_mask.png", {483, 628}, 0, 200, 255, "left eye, inner end, low side"},
      {"defect_remove_mask.png", {483, 612}, 0, 90, 160, "left eye, inner end, high side"},
      {"defect_remove_mask.png", {373, 612}, 0, 200, 255, "left eye, outer end, high side"},
      {"defect_remove_mask.png", {373, 628}, 0, 90, 160, "left eye, outer end, low side"},
      {"defect_remove_mask.png", {613, 628}, 0, 190, 255, "right eye, inner end, low side"},
      {"defect_remove_mask.png", {613, 612}, 0, 110, 180, "right eye, inner end, high side"},
      {"defect_remove_mask.png", {723, 628}, 0, 70, 140, "right eye, outer end, low side"},
      // Crow's feet 30 pixels out from each outer corner, 24 wide, 34 tall.
      {"defect_remove_mask.png", {343, 629}, 2, 250, 255, "blue at the left crow's feet"},
      {"defect_remove_mask.png", {343, 629}, 0, 0, 0, "no red at the left crow's feet"},
      {"defect_remove_mask.png", {769, 627}, 2, 160, 230, "the crow's feet reach 20 pixels out"},
      {"defect_remove_mask.png", {323, 629}, 2, 160, 230, "on the left too"},
      // Where the eye's region begins the crow's feet step back: blue there
      // is the crow's feet times what the eye leaves, not both at full.
      {"defect_remove_mask.png", {731, 617}, 0, 70, 110, "the eye's end"},
      {"defect_remove_mask.png", {731, 617}, 2, 115, 160, "the crow's feet weakened"},
      {"defect_remove_mask.png", {749, 657}, 2, 150, 220, "and 30 down"},
      {"defect_remove_mask.png", {749, 672}, 2, 0, 20, "but not 45"},
      // Dark circles 40 under each eye centre, 52 wide.
      {"defect_remove_mask.png", {428, 660}, 1, 250, 255, "green under the left eye"},
      {"defect_remove_mask.png", {428, 660}, 0, 0, 0, "no red under the left eye"},
      {"defect_remove_mask.png", {708, 659}, 1, 220, 255, "the circle reaches 40 pixels along"},
      {"defect_remove_mask.png", {668, 687}, 1, 0, 20, "and stops above the cheek"},
      // Folds: a 22-pixel band.
      {"defect_remove_mask.png", {463, 809}, 0, 245, 255, "red on the left fold"},
      {"defect_remove_mask.png", {437, 884}, 0, 245, 255, "down past the left mouth corner"},
      {"defect_remove_mask.png", {463, 809}, 2, 0, 0, "no blue on the left fold"},
      {"defect_remove_mask.png", {471, 812}, 0, 160, 220, "8 pixels beside the left fold"},
      {"defect_remove_mask.png", {635, 812}, 0, 170, 235, "8 pixels beside the right fold"},
      {"defect_remove_mask.png", {660, 806}, 0, 0, 40, "19 pixels beside it, none"},
      // The face: opaque well inside the outline, feathered over it.
      {"defect_remove_mask.png", {553, 520}, 3, 255, 255, "the forehead"},
      {"defect_remove_mask.png", {553, 1010}, 3, 245, 255, "the chin"},
      {"defect_remove_mask.png", {553, 490}, 3, 8, 35, "10 pixels above the outline, a trace"},
      {"defect_remove_mask.png", {553, 1035}, 3, 5, 25, "9 pixels below the chin, a trace"},
  };
  checkProbes(std::begin(cases), std::end(cases), {241, 474});
}

TEST(FaceRegions, BlushAndShadowTonesOnTheCanvas) {
  // Placed at (144, 164). Shadows: shade 0.5 − 0.4 · dark + 0.45 · light,
  // alpha the larger of the two; blush carries its shape in red. Both keep
  // no ink over the sides of the nose and fade in past a margin there, so
  // the points by the nose read that fade.
  const Probe cases[] = {
      {"blush_mask_tuoyuan.pnga", {481, 745}, 0, 0, 0, "none at the oval's inner rim, by the nose"},
      {"blush_mask_tuoyuan.pnga", {807, 745}, 0, 4, 30, "a trace 30 pixels past it"},
      {"blush_mask_tuoyuan.pnga", {299, 745}, 0, 4, 30, "on the other side too"},
      // The ovals tilt 12 degrees, inner ends up.
      {"blush_mask_tuoyuan.pnga", {456, 711}, 0, 0, 6, "left oval toward the nose: high, cleared"},
      {"blush_mask_tuoyuan.pnga", {455, 780}, 0, 57, 63, "low, fading in"},
      {"blush_mask_tuoyuan.pnga", {650, 711}, 0, 7, 13, "right oval toward the nose: high, cleared"},
      {"blush_mask_tuoyuan.pnga", {651, 780}, 0, 68, 74, "low, fading in"},
      {"blush_mask_fang.pnga", {407, 690}, 0, 105, 111, "half at the square's top edge, a little less by the nose"},
      {"blush_mask_fang.pnga", {360, 706}, 0, 130, 170, "still fading 16 pixels inside a corner"},
      {"blush_mask_fang.pnga", {746, 706}, 0, 130, 170, "in both squares"},
      {"blush_mask_fang.pnga", {407, 800}, 0, 115, 145, "and its bottom"},
      {"blush_mask_fang.pnga", {345, 745}, 0, 115, 145, "its outer side"},
      {"blush_mask_fang.pnga", {637, 745}, 0, 5, 11, "the other square's inner side, by the nose: a trace"},
      {"blush_mask_fang.pnga", {762, 745}, 0, 115, 145, "and its outer side"},
      {"shadow_b.pnga", {350, 770}, 0, 24, 27, "full dark: 0.1"},
      {"shadow_b.pnga", {756, 770}, 0, 24, 27, "the other cheek"},
      {"shadow_b.pnga", {553, 700}, 0, 207, 213, "the bridge lit, narrowed"},
      {"shadow_b.pnga", {553, 648}, 3, 0, 0, "the nose light stops short of the eyes"},
      {"shadow_b.pnga", {553, 752}, 3, 136, 142, "and fades 52 down"},
      {"shadow_b.pnga", {298, 703}, 3, 160, 195, "the jaw shade's upper end, 34 wide"},
      {"shadow_b.pnga", {399, 943}, 0, 50, 66, "its lower end"},
      {"shadow_b.pnga", {553, 700}, 3, 180, 186, "the light's alpha on the bridge"},
      {"shadow_b.pnga", {553, 985}, 0, 241, 243, "the chin lit"},
      {"shadow_b.pnga", {553, 960}, 3, 70, 110, "the chin's light fades upward"},
      {"shadow_c.pnga", {508, 700}, 0, 128, 128, "neutral beside the nose: no side shade"},
      {"shadow_c.pnga", {598, 700}, 0, 128, 128, "on both sides"},
      {"shadow_c.pnga", {508, 700}, 3, 0, 0, "no alpha there"},
      {"shadow_c.pnga", {553, 700}, 0, 202, 208, "a bright bridge, narrowed"},
      {"shadow_c.pnga", {553, 745}, 0, 189, 195, "down toward the nose's tip"},
      {"shadow_c.pnga", {430, 680}, 0, 139, 145, "the cheekbone light faded by the nose side"},
      {"shadow_c.pnga", {676, 680}, 0, 169, 175, "on the other side"},
      {"shadow_c.pnga", {400, 760}, 0, 30, 65, "the cheek hollow dark"},
      {"shadow_c.pnga", {553, 450}, 3, 0, 0, "nothing on the forehead"},
      {"shadow_e.pnga", {553, 420}, 0, 238, 243, "the forehead lit"},
      {"shadow_e.pnga", {553, 480}, 3, 150, 200, "fading down the forehead"},
      {"shadow_e.pnga", {553, 980}, 0, 195, 230, "the chin lit"},
      {"shadow_e.pnga", {487, 1007}, 0, 25, 50, "dark along the jaw"},
      {"shadow_e.pnga", {296, 589}, 0, 30, 60, "and up the side of the face"},
      {"shadow_e.pnga", {553, 675}, 0, 128, 128, "neutral on the nose: its light kept off the sides"},
      {"shadow_e.pnga", {450, 760}, 3, 0, 0, "nothing on the cheek"},
      {"shadow_e.pnga", {450, 760}, 0, 128, 128, "a clear point keeps the neutral 0.5"},
  };
  checkProbes(std::begin(cases), std::end(cases), {144, 164});
}

TEST(FaceRegions, LipImages) {
  // Placed at (430, 816): the lower lip's middle near (553, 905), the upper
  // lip's near (553, 850).
  const Probe cases[] = {
      {"lip_hl_f_wm_2_d.png", {553, 906}, 3, 250, 255, "a full core to the gloss"},
      {"lip_hl_f_wm_2_d.png", {580, 908}, 3, 180, 225, "the gloss at 0.9 beside it"},
      {"lip_hl_f_wm_2_d.png", {553, 921}, 3, 30, 80, "fading off the lip"},
      {"lip_edge_d.pnga", {553, 905}, 0, 255, 255, "deep in the lower lip"},
      {"lip_edge_d.pnga", {553, 905}, 3, 255, 255, "red and alpha alike"},
      {"lip_edge_d.pnga", {610, 905}, 0, 150, 195, "fading toward the corner"},
      {"lip_edge_d.pnga", {625, 905}, 0, 0, 10, "none past it"},
      {"lip_edge_d.pnga", {553, 885}, 0, 15, 50, "little near where the lips meet"},
      {"lip_edge_d.pnga", {553, 929}, 0, 0, 10, "none below the lip"},
      {"lip_edge_up.pnga", {553, 850}, 0, 255, 255, "deep in the upper lip"},
      {"lip_edge_up.pnga", {605, 850}, 0, 145, 190, "fading toward the corner"},
      {"lip_edge_up.pnga", {620, 850}, 0, 0, 10, "none past it"},
      {"lip_edge_up.pnga", {553, 866}, 0, 0, 10, "none where the lips meet"},
      {"lip_edge_up.pnga", {553, 834}, 0, 0, 10, "none above the lip"},
  };
  checkProbes(std::begin(cases), std::end(cases), {430, 816});
}
