// What the makeup library reads out of the bundle: every file the catalogue
// or the app names, once, and colour tables holding their maps' values.
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/render/catalogue/RQFaceBeautyHelper.h"
#include "tools/makeupmaterials/MakeupMaterials.h"

namespace mm = makeupmaterials;

namespace {

const mm::Material* material(const std::string& file) {
  for (const auto& m : mm::materials())
    if (m.file == file) return &m;
  return nullptr;
}

// The entry of a table for the levels (0..15) of red, green and blue.
cv::Vec4b entry(const cv::Mat& table, int r, int g, int b) {
  return table.at<cv::Vec4b>((b / 4) * 16 + g, (b % 4) * 16 + r);
}

}  // namespace

TEST(MakeupBundle, HoldsEveryFileTheCatalogueAndTheAppName) {
  std::map<std::string, int> drawn;
  for (const auto& m : mm::materials()) ++drawn[m.file];
  for (const auto& [file, count] : drawn) EXPECT_EQ(count, 1) << file << " is written more than once";

  std::vector<std::string> named = RQFaceBeautyHelper::catalogueFileNames();
  ASSERT_GT(named.size(), 100u);
  // Loaded by name, outside the catalogue's records.
  for (const char* file : {"defect_remove_mask.png", "lip_hl_f_wm_2_up.png", "lip_hl_f_wm_2_d.png", "skin_lc.pnga"})
    named.push_back(file);
  for (const std::string& file : named) {
    EXPECT_EQ(drawn.count(file), 1u) << file;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::string(KALMORA_MATERIALS_OUT) + "/" + file)) << file;
  }
}

TEST(MakeupBundle, APaintersDrawingIsNotReplacedByTheCataloguesStandIn) {
  for (const mm::Material& painted : mm::faceMaterials()) {
    SCOPED_TRACE(painted.file);
    const mm::Material* kept = material(painted.file);
    ASSERT_NE(kept, nullptr);
    const cv::Mat a = painted.draw(), b = kept->draw();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  }
}

TEST(MakeupBundle, ColourTablesHoldTheirMapsValues) {
  // Stored inverted: 255 · (1 − target), rounded to nearest.
  const struct {
    const char* file;
    int r, g, b;         // levels 0..15
    cv::Vec3b expected;  // the stored bytes
  } cases[] = {
      {"lut_identity.pnga", 7, 2, 11, {136, 221, 68}},
      {"skin_lc.pnga", 12, 9, 7, {32, 77, 102}},           // mid tones lifted, red kept warmer
      {"skin_lc.pnga", 15, 15, 15, {0, 0, 0}},             // white stays white
      {"tooth_test.pnga", 13, 12, 8, {19, 23, 39}},        // yellow taken out, brightened
      {"tooth_test.pnga", 15, 15, 15, {0, 0, 0}},
      {"lut_saturation.pnga", 10, 4, 6, {66, 193, 151}},   // pushed from its grey
      {"lut_saturation.pnga", 5, 5, 5, {170, 170, 170}},   // greys stay (weights sum to one)
      {"lut_saturation.pnga", 15, 0, 0, {0, 255, 255}},    // kept within 0..1
      {"lut_dark_adjust.pnga", 6, 3, 12, {135, 188, 47}},  // shadows opened
      {"lips_color_lut.pnga", 12, 3, 3, {51, 222, 217}},   // a red, fully deepened
      {"lips_color_lut.pnga", 9, 6, 5, {102, 182, 187}},   // a weak red, partly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
    const mm::Material* m = material(c.file);
    ASSERT_NE(m, nullptr);
    const cv::Mat table = m->draw();
    ASSERT_EQ(table.size(), cv::Size(64, 64));
    const cv::Vec4b e = entry(table, c.r, c.g, c.b);
    EXPECT_EQ(cv::Vec3b(e[0], e[1], e[2]), c.expected);
    EXPECT_EQ(e[3], 255);
  }
  // 127.5 rounds up.
  const cv::Mat half = mm::lookupTable([](cv::Vec3f) { return cv::Vec3f(0.5f, 0.5f, 0.5f); });
  EXPECT_EQ(entry(half, 3, 4, 5), cv::Vec4b(128, 128, 128, 255));
}

TEST(MakeupBundle, FaceDrawingsSitOnTheTemplateFeatures) {
  // A template point seen in a material placed at leftTop; channel 3 is
  // alpha, 0 red (the masks that carry their shape in red).
  const cv::Point regions(241, 474), canvas(144, 164), lips(430, 816);
  const struct {
    const char* file;
    cv::Point leftTop, point;
    int channel;
    int least, most;
    const char* what;
  } cases[] = {
      {"defect_remove_mask.png", regions, {668, 619}, 0, 200, 255, "red on the eye"},
      {"defect_remove_mask.png", regions, {668, 619}, 2, 200, 255, "blue on the eye"},
      {"defect_remove_mask.png", regions, {668, 588}, 0, 0, 40, "the eye ends above the lid"},
      {"defect_remove_mask.png", regions, {668, 652}, 0, 0, 40, "and below the eye"},
      {"defect_remove_mask.png", regions, {600, 619}, 0, 0, 40, "and past the inner corner"},
      {"defect_remove_mask.png", regions, {668, 659}, 1, 200, 255, "green under the eye"},
      {"defect_remove_mask.png", regions, {668, 659}, 0, 0, 0, "no fold under the eye"},
      {"defect_remove_mask.png", regions, {752, 627}, 2, 150, 255, "blue at the crow's feet"},
      {"defect_remove_mask.png", regions, {752, 627}, 0, 0, 0, "no red at the crow's feet"},
      {"defect_remove_mask.png", regions, {641, 806}, 0, 150, 255, "red on the fold"},
      {"defect_remove_mask.png", regions, {641, 806}, 2, 0, 0, "no blue on the fold"},
      {"defect_remove_mask.png", regions, {553, 760}, 3, 255, 255, "the face is opaque"},
      {"defect_remove_mask.png", regions, {250, 480}, 3, 0, 0, "outside the face is clear"},
      {"blush_mask_tuoyuan.pnga", canvas, {405, 745}, 0, 200, 255, "full on the cheek"},
      {"blush_mask_tuoyuan.pnga", canvas, {701, 745}, 0, 200, 255, "full on the other cheek"},
      {"blush_mask_tuoyuan.pnga", canvas, {553, 745}, 0, 0, 10, "none on the nose"},
      {"blush_mask_fang.pnga", canvas, {407, 745}, 0, 200, 255, "full on the cheek"},
      {"blush_mask_fang.pnga", canvas, {553, 745}, 0, 0, 10, "none on the nose"},
      {"lip_hl_f_wm_2_d.png", lips, {553, 908}, 3, 200, 255, "gloss on the lower lip"},
      {"lip_hl_f_wm_2_d.png", lips, {553, 860}, 3, 0, 0, "none on the upper lip"},
      {"lip_hl_f_wm_2_d.png", lips, {553, 908}, 0, 255, 255, "white"},
      {"lip_hl_f_wm_2_up.png", lips, {522, 858}, 3, 150, 255, "a glint on the upper lip"},
      {"lip_hl_f_wm_2_up.png", lips, {584, 858}, 3, 150, 255, "the other glint"},
      {"lip_hl_f_wm_2_up.png", lips, {553, 908}, 3, 0, 0, "none on the lower lip"},
      {"shadow_b.pnga", canvas, {318, 800}, 0, 0, 110, "dark on the jaw"},
      {"shadow_b.pnga", canvas, {318, 800}, 3, 200, 255, "the jaw shade shows"},
      {"shadow_b.pnga", canvas, {553, 700}, 0, 180, 255, "light on the nose"},
      {"shadow_b.pnga", canvas, {553, 500}, 3, 0, 0, "nothing on the forehead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    const mm::Material* m = material(c.file);
    ASSERT_NE(m, nullptr);
    const cv::Mat image = m->draw();
    const cv::Point at = c.point - c.leftTop;
    ASSERT_TRUE(cv::Rect(0, 0, image.cols, image.rows).contains(at));
    const int v = image.at<cv::Vec4b>(at)[c.channel];
    EXPECT_GE(v, c.least);
    EXPECT_LE(v, c.most);
  }
}

TEST(MakeupBundle, EyeMaterialsCarryTheirColoursAndOpacity) {
  // Image pixels (x, y); channel 3 is alpha.
  const struct {
    const char* file;
    int x, y, channel;
    int least, most;
    const char* what;
  } cases[] = {
      {"yanying_07_r.pnga", 129, 51, 0, 172, 172, "rose"},
      {"yanying_07_r.pnga", 129, 51, 1, 96, 96, "rose"},
      {"yanying_07_r.pnga", 129, 51, 2, 92, 92, "rose"},
      // Two tones: the inner part in the lilac, the outer corner (template
      // x 725, past the corner at 719) in the deep one.
      {"yanying_13_r.pnga", 86, 61, 0, 180, 180, "lilac inside"},
      {"yanying_13_r.pnga", 86, 61, 2, 190, 190, "lilac inside"},
      {"yanying_13_r.pnga", 174, 71, 0, 100, 100, "deep at the corner"},
      {"yanying_13_r.pnga", 174, 71, 2, 115, 115, "deep at the corner"},
      {"line_10_r.pnga", 0, 0, 0, 22, 22, "near black"},
      {"line_10_r.pnga", 0, 0, 1, 16, 16, "near black"},
      {"line_10_l.pnga", 0, 0, 2, 18, 18, "near black"},
      // The lens (radius 88 around (100, 100), pupil 0.3 of it): at most
      // 235 opaque so the eye shows through, fading in over 3 pixels out
      // of the pupil, darker at the rim.
      {"eyepup_17.pnga", 160, 100, 3, 235, 235, "the iris"},
      {"eyepup_17.pnga", 127, 100, 3, 70, 100, "the pupil's soft edge"},
      {"eyepup_17.pnga", 170, 100, 2, 125, 145, "inside the rim"},
      {"eyepup_17.pnga", 180, 100, 2, 60, 80, "the dark rim"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    const mm::Material* m = material(c.file);
    ASSERT_NE(m, nullptr);
    const cv::Mat image = m->draw();
    const int v = image.at<cv::Vec4b>(c.y, c.x)[c.channel];
    EXPECT_GE(v, c.least);
    EXPECT_LE(v, c.most);
  }
}
