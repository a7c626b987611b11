/*
 * Checks the face beauty catalogue through RQFaceBeautyHelper, from record lookup by family number
 * and key to the files on disk that the records name. The lookup tests compare key counts, refused
 * keys and chosen fields of single records, reading fields through two small helpers that expect a
 * found record. The path tests first select a main bundle, because file lookups depend on that
 * process-wide choice. The last test gathers the named files, decodes each one and draws them on a
 * contact sheet for a person to look at.
 */
#include "app/render/catalogue/RQFaceBeautyHelper.h"
#include "app/render/tests/RenderTestSupport.h"

#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/gl/testing/GLTestHarness.h"

namespace {

std::string text(const std::optional<NSDictionary>& r, const char* key) {
  auto it = r->find(key);
  return it == r->end() ? "<none>" : it->second.isString() ? it->second.string() : it->second.description();
}
// Turns an array field into ints so that a whole colour compares in one expectation. An absent key
// throws from at() here, unlike in text().
std::vector<int> colour(const std::optional<NSDictionary>& r, const char* key) {
  std::vector<int> out;
  for (const Value& v : r->at(key).array()) out.push_back(v.intValue());
  return out;
}

TEST(Catalogue, FamiliesHoldTheirCounts) {
  // Keyed by the same family numbers that lookups take. The sizes add up to the 136 checked at the
  // end.
  const std::map<int64_t, size_t> counts = {{3, 4},   {20, 25}, {21, 13}, {22, 5}, {23, 9},
                                            {24, 18}, {25, 17}, {26, 21}, {27, 24}};
  size_t total = 0;
  for (const auto& [family, keys] : RQFaceBeautyHelper::catalogueKeys()) {
    // A family that is not in the map makes at() throw, so an added family fails here, while a
    // family that disappears shows in the total.
    EXPECT_EQ(keys.size(), counts.at(family)) << family;
    total += keys.size();
  }
  EXPECT_EQ(total, 136u);
}

TEST(Catalogue, LookupsGiveTheRecordsOrNothing) {
  RQFaceBeautyHelper c;
  auto skin = c.faceBeautyResourceDataWithType(3, "B");
  ASSERT_TRUE(skin);
  // Comparing the whole dictionary means an extra field in the record fails too, not just a
  // changed one.
  EXPECT_EQ(*skin, (NSDictionary{{"icon", "skin_lc_ui.pnga"}, {"filename", "skin_lc.pnga"}}));

  struct Missing {
    int64_t family;
    Value key;
  };
  // Mixes keys absent from a real family, keys of the wrong kind and numbers that are no family.
  // Value(7) is refused in family 26 although the string "7" is found there, so a number is not
  // converted to a key.
  const Missing missing[] = {{20, "J"},  {20, "Y"}, {21, "C"},  {21, "H"}, {21, "H-5"}, {25, "11"}, {25, "H"},
                             {3, "D"},   {22, "F"}, {24, "S"},  {27, "19"}, {27, "G"},  {26, "0"},  {26, "22"},
                             {26, Value(7)}, {23, "a"}, {20, ""}, {20, Value()}, {0, "A"}, {19, "A"}, {28, "A"},
                             {-1, "A"}, {4, "B"}};
  for (const Missing& m : missing)
    EXPECT_FALSE(c.faceBeautyResourceDataWithType(m.family, m.key)) << m.family << " " << m.key.description();
  // Keys are case-sensitive in each family: the lower-case letter finds nothing even where "A" has
  // a record.
  for (const auto& [family, keys] : RQFaceBeautyHelper::catalogueKeys())
    EXPECT_FALSE(c.faceBeautyResourceDataWithType(family, "a")) << family;
  EXPECT_TRUE(c.faceBeautyResourceDataWithType(26, "7"));
}

TEST(Catalogue, RecordsOfTheSuitsAndTheOddOnes) {
  RQFaceBeautyHelper c;
  auto lipU = c.faceBeautyResourceDataWithType(20, "U");
  EXPECT_EQ(text(lipU, "icon"), "lipcolor_u_ui.pnga");
  EXPECT_EQ(colour(lipU, "rgba"), (std::vector<int>{236, 36, 36, 255}));
  // A plain lip colour has type 0 and no nested material, whereas A-1 below has type 2 and carries
  // a highlight dictionary.
  EXPECT_EQ(lipU->at("type").intValue(), 0);
  EXPECT_EQ(lipU->count("material"), 0u);

  auto a1 = c.faceBeautyResourceDataWithType(20, "A-1");
  EXPECT_EQ(a1->at("type").intValue(), 2);
  const NSDictionary& hl = a1->at("material").dictionary();
  EXPECT_EQ(hl.at("materialType").intValue(), 0);
  // Sizes and points are stored as text in braces, so they are compared as strings and not as
  // numbers.
  EXPECT_EQ(hl.at("marginB").string(), "{430, 816}");
  EXPECT_EQ(hl.at("marginT").string(), "{0, 0}");
  EXPECT_EQ(hl.at("filenameT").string(), "lip_hl_f_xc_up.pnga");
  EXPECT_EQ(c.faceBeautyResourceDataWithType(20, "A-2")->at("type").intValue(), 1);

  auto h2 = c.faceBeautyResourceDataWithType(21, "H-2");
  EXPECT_EQ(text(h2, "filename"), "blush_mask_tuoyuan.pnga");
  EXPECT_EQ(colour(h2, "rgba"), (std::vector<int>{255, 78, 0, 255}));
  auto i1 = c.faceBeautyResourceDataWithType(21, "I-1");
  // This record holds two different colours, one under "rgba" and one under "color"; reading one
  // in place of the other would give the wrong tint.
  EXPECT_EQ(colour(i1, "rgba"), (std::vector<int>{253, 135, 158, 255}));
  EXPECT_EQ(colour(i1, "color"), (std::vector<int>{252, 215, 198, 255}));
  EXPECT_EQ(i1->at("type").intValue(), 2);
  auto h4 = c.faceBeautyResourceDataWithType(21, "H-4");
  EXPECT_EQ(text(h4, "colorName"), "@229, @72, @205, @255");
  EXPECT_EQ(colour(h4, "rgba"), (std::vector<int>{229, 72, 225, 255}));
  EXPECT_EQ(text(h4, "name"), "H");

  // Takes the fourth entry as family 22 by position, so this loop relies on catalogueKeys keeping
  // its family order.
  for (const auto& key : RQFaceBeautyHelper::catalogueKeys()[3].second)
    EXPECT_EQ(c.faceBeautyResourceDataWithType(22, Value(key))->at("type").intValue(), 1);

  // One expected record with separate right and left files. A single type is enough because both
  // sides must carry the same one.
  struct Eye {
    int64_t family;
    const char *key, *right, *left;
    int type;
  };
  const Eye eyes[] = {{25, "C", "line_deer_r.pnga", "line_deer_l.pnga", 0},
                      {25, "10", "line_10_r.pnga", "line_10_l.pnga", 0},
                      {25, "8", "line_08_r.pnga", "line_08_l.pnga", 0},
                      {25, "1", "line_01_r.pnga", "line_01_l.pnga", 0},
                      {25, "G", "line_jusezhuti_r.pnga", "line_jusezhuti_l.pnga", 2},
                      {26, "7", "yanying_07_r.pnga", "yanying_07_l.pnga", 2},
                      {26, "2", "yanying_02_r.pnga", "yanying_02_l.pnga", 2},
                      {26, "13", "yanying_13_r.pnga", "yanying_13_l.pnga", 2},
                      {26, "20", "yanying_20_r.pnga", "yanying_20_l.pnga", 5},
                      {26, "21", "yanying_jusezhuti_r.pnga", "yanying_jusezhuti_l.pnga", 0},
                      {24, "R", "eyelash_jusezhuti_r.pnga", "eyelash_jusezhuti_l.pnga", 2}};
  for (const Eye& e : eyes) {
    auto r = c.faceBeautyResourceDataWithType(e.family, e.key);
    // Stops before the field checks when the record is absent, since the helpers and at() would
    // dereference an empty optional.
    ASSERT_TRUE(r) << e.key;
    EXPECT_EQ(text(r, "filenameR"), e.right);
    EXPECT_EQ(text(r, "filenameL"), e.left);
    EXPECT_EQ(r->at("typeR").intValue(), e.type) << e.key;
    EXPECT_EQ(r->at("typeL").intValue(), e.type) << e.key;
    // The anchor points are the same for all the rows, across the three families 24, 25 and 26.
    EXPECT_EQ(text(r, "pointR"), "{551, 539}");
    EXPECT_EQ(text(r, "pointL"), "{274, 538}");
  }
  // Icon names cannot be worked out from the key or the texture name: G shows a "puppy" icon over
  // "jusezhuti" files, and key 21 shows icon 20.
  EXPECT_EQ(text(c.faceBeautyResourceDataWithType(25, "G"), "icon"), "line_puppy_ui.pnga");
  EXPECT_EQ(text(c.faceBeautyResourceDataWithType(26, "21"), "icon"), "yanying_20_ui.pnga");
  EXPECT_EQ(text(c.faceBeautyResourceDataWithType(26, "21"), "name"), "21");

  auto browA = c.faceBeautyResourceDataWithType(23, "A"), browF = c.faceBeautyResourceDataWithType(23, "F");
  EXPECT_EQ(colour(browA, "rgba"), (std::vector<int>{188, 169, 163, 255}));
  EXPECT_EQ(browA->at("type").intValue(), 2);
  EXPECT_EQ(colour(browF, "rgba"), (std::vector<int>{49, 49, 49, 255}));
  EXPECT_EQ(browF->at("type").intValue(), 1);
  EXPECT_EQ(text(browF, "filename"), "eyebrow_mask.pnga");
  EXPECT_EQ(text(browF, "point"), "{550, 468}");

  EXPECT_EQ(c.faceBeautyResourceDataWithType(27, "A")->at("typeR").intValue(), 4);
  for (const char* k : {"B", "F"}) EXPECT_EQ(c.faceBeautyResourceDataWithType(27, k)->at("typeR").intValue(), 3);
  for (const char* k : {"1", "18"}) EXPECT_EQ(c.faceBeautyResourceDataWithType(27, k)->at("typeR").intValue(), 0);
  // Key 17 differs from its neighbour in margin and borrows icon 16, so neither may be derived
  // from the key.
  EXPECT_EQ(text(c.faceBeautyResourceDataWithType(27, "17"), "margin"), "{12, 12}");
  EXPECT_EQ(text(c.faceBeautyResourceDataWithType(27, "17"), "icon"), "eyepup_16_ui.pnga");
  EXPECT_EQ(text(c.faceBeautyResourceDataWithType(27, "16"), "margin"), "{0, 0}");
  EXPECT_EQ(c.faceBeautyResourceDataWithType(27, "1")->count("filenameL"), 0u);
}

TEST(Catalogue, PathsResolveInTheMaterialFolderOnly) {
  rendertest::useBuildBundle();
  RQFaceBeautyHelper c;
  // Held as a path so that the file name and its folder can be checked apart from where the build
  // put the bundle.
  const std::filesystem::path defect = c.getDefectRemoveMaskPath();
  EXPECT_EQ(defect.filename(), "defect_remove_mask.png");
  EXPECT_EQ(defect.parent_path().filename(), "Materrial.bundle");
  EXPECT_EQ(std::filesystem::path(c.getMouthToothPath()).filename(), "tooth_test.pnga");
  EXPECT_EQ(std::filesystem::path(c.getResourcePath("blush_mask_fang.pnga", "")).parent_path(), defect.parent_path());
  EXPECT_EQ(c.getResourcePath("no_such.pnga", ""), "");
  // A name that climbs out of the folder with ".." gets the same empty string as a file that does
  // not exist.
  EXPECT_EQ(c.getResourcePath("../Info.json", ""), "");

  NSBundle::setMainBundlePathForTests(kalmora::gltest::outputPath("no_bundle_here"));
  RQFaceBeautyHelper none;
  // Asks twice so that the second request, made after a failed one, is shown to give the same
  // empty answers.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(none.getDefectRemoveMaskPath(), "");
    EXPECT_EQ(none.getMouthToothPath(), "");
    EXPECT_EQ(none.getResourcePath("blush_mask_fang.pnga", ""), "");
    EXPECT_FALSE(none.assetBundle());
  }
  // The folder appearing later is found by the next request.
  rendertest::useBuildBundle();
  EXPECT_NE(none.getDefectRemoveMaskPath(), "");
}

// Every file the catalogue names (records, nested highlights, the bridge's
// own highlight pair, the defect mask and the tooth table) is in the bundle
// and decodes; the contact sheet shows them all.
TEST(Catalogue, EveryNamedFileIsADecodableImage) {
  rendertest::useBuildBundle();
  RQFaceBeautyHelper c;
  std::vector<std::string> files = RQFaceBeautyHelper::catalogueFileNames();
  size_t thumbnails = 0, materials = 0;
  // Sorts names by the eight-character ending "_ui.pnga". The length test comes first because
  // size() - 8 is unsigned and would wrap on a shorter name.
  for (const auto& f : files) (f.size() > 8 && f.compare(f.size() - 8, 8, "_ui.pnga") == 0 ? thumbnails : materials)++;
  EXPECT_EQ(thumbnails, 118u);
  EXPECT_EQ(materials, 157u);
  for (const char* f : {"lip_hl_f_wm_2_up.png", "lip_hl_f_wm_2_d.png", "defect_remove_mask.png", "tooth_test.pnga"})
    files.push_back(f);
  // 118 + 157 + 4 = 279 distinct names, so no name is listed twice and the four added by hand are
  // not already in the catalogue.
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()).size(), 279u);

  const int cell = 96, columns = 20;
  // The row count rounds up: 279 files in 20 columns give (279 + 19) / 20 = 14 rows, a sheet of
  // 1920 by 1344 pixels.
  cv::Mat sheet(cell * int((files.size() + columns - 1) / columns), cell * columns, CV_8UC3, cv::Scalar(90, 90, 90));
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const std::string path = c.getResourcePath(files[i], "");
    ASSERT_NE(path, "");
    // Unchanged mode keeps the alpha channel, which the Vec4b reads below need; the channel check
    // guards them.
    const cv::Mat image = cv::imread(path, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(image.channels(), 4);
    // Over a checker so alpha shows, fitted into the cell.
    const double s = std::min(double(cell - 4) / image.cols, double(cell - 4) / image.rows);
    cv::Mat fitted;
    // At least one pixel each way, because a very thin image would shrink to zero: 1000 by 5
    // scales by 0.092, and 5 becomes 0.46, cut to 0.
    cv::resize(image, fitted, cv::Size(std::max(1, int(image.cols * s)), std::max(1, int(image.rows * s))), 0, 0,
               cv::INTER_AREA);
    // The offset of 2 leaves a border round the 92-pixel area that an image may fill in its
    // 96-pixel cell.
    const int ox = int(i % columns) * cell + 2, oy = int(i / columns) * cell + 2;
    for (int y = 0; y < fitted.rows; ++y)
      for (int x = 0; x < fitted.cols; ++x) {
        const cv::Vec4b p = fitted.at<cv::Vec4b>(y, x);
        const uchar bg = ((x / 8 + y / 8) % 2) ? 200 : 150;
        const float a = p[3] / 255.0f;
        cv::Vec3b& d = sheet.at<cv::Vec3b>(oy + y, ox + x);
        // Blends with straight alpha: background 200 under a value of 100 at alpha 128 gives about
        // 150. The channels stay in BGR order, as imwrite expects.
        for (int k = 0; k < 3; ++k) d[k] = cv::saturate_cast<uchar>(bg * (1 - a) + p[k] * a);
      }
  }
  cv::imwrite(kalmora::gltest::outputPath("render/catalogue_contact_sheet.png"), sheet);
}

}  // namespace
