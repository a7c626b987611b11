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
