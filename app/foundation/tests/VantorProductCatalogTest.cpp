/*
 * Exercises the static catalogue queries of VantorProduct, first against a small set of JSON files
 * and then against the resources of the build. A query goes from index.json or Recommend.json to
 * one JSON file for each group name, and from there to the specs inside. Some entries are damaged,
 * absent or repeated, so the expected values also pin what is dropped and what remains as an empty
 * group. Some tests rewrite files through catalog_ and expect the next query to answer from the
 * new content.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/foundation/VantorProduct.h"
#include "app/foundation/tests/CatalogFixture.h"

namespace {

// File name to file content. The index names six groups, but Broken.json stops in the middle of an
// object, NoSpecs.json has no "specs" and Missing has no entry here, so three groups yield no
// products. 一寸 stands in HOT with width 295 and in 寸照 with width 1, which lets a test tell which
// group answered.
const std::map<std::string, std::string> kCatalog = {
    {"index.json", R"J(["HOT", "寸照", "签证", "Broken", "Missing", "NoSpecs"])J"},
    {"Recommend.json", R"J(["签证", "Missing"])J"},
    {"HOT.json", R"J({"specs": [
      {"name": "一寸", "width_px": 295, "height_px": 413, "num_faces": 1,
       "backdrops": [{"name": "白色", "begin_color": 16777215, "end_color": 16777215},
                     {"name": "蓝色", "begin_color": "4427483", "end_color": 4427483}]},
      {"name": "结婚照", "num_faces": 2},
      {"name": "无人数"},
      {"name": "零人", "num_faces": 0},
      {"name": "VISA Photo", "num_faces": 1}]})J"},
    {"寸照.json", R"J({"specs": [
      "not a spec",
      {"name": "一寸（标准）", "width_px": 1, "num_faces": 1},
      {"name": "二寸(大)", "width_px": 413, "num_faces": 1},
      {"name": "二寸（小）", "width_px": 390, "num_faces": 1}]})J"},
    {"签证.json", R"J({"specs": [
      {"name": "美国签证", "ids": "qz-01", "width_mm": "51", "height_mm": 51, "width_px": 600, "height_px": 600,
       "density_ppi": 300, "max_bytes": 245760, "min_bytes": 0, "other_requirement": "白色背景",
       "num_faces": 1, "extra": true}]})J"},
    {"Broken.json", "{\"specs\": [ {\"name\": "},
    {"NoSpecs.json", R"J({"list": []})J"},
};

std::vector<std::string> names(const VantorProduct::Products& products) {
  std::vector<std::string> out;
  for (auto& p : products) out.push_back(p->name());
  return out;
}

class VantorProductCatalogTest : public ::testing::Test {
 protected:
  // googletest constructs a new fixture object for each test, so every test begins with a
  // CatalogFixture built from kCatalog.
  CatalogFixture catalog_{kCatalog};
};

TEST_F(VantorProductCatalogTest, GroupNamesAndMaps) {
  EXPECT_EQ(VantorProduct::getAllProductsName(),
            (std::vector<std::string>{"HOT", "寸照", "签证", "Broken", "Missing", "NoSpecs"}));
  EXPECT_EQ(VantorProduct::getRecommendProductsName(), (std::vector<std::string>{"签证", "Missing"}));

  // A group that cannot be loaded keeps its place as an empty array, so positions here match
  // getAllProductsName: 3 is Broken, 4 is Missing, 5 is NoSpecs.
  auto all = VantorProduct::getAllProducts();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(names(all[0]), (std::vector<std::string>{"一寸", "VISA Photo"}));
  EXPECT_TRUE(all[3].empty() && all[4].empty() && all[5].empty());  // broken, missing, no "specs"

  auto map = VantorProduct::getAllProductsMap();
  // The size is checked before the lookups because operator[] would add an empty entry for an
  // absent group.
  EXPECT_EQ(map.size(), 6u);
  EXPECT_EQ(names(map["签证"]), std::vector<std::string>{"美国签证"});
  auto recommended = VantorProduct::getRecommendProductsMap();
  EXPECT_EQ(recommended.size(), 2u);
  EXPECT_EQ(names(recommended["签证"]), std::vector<std::string>{"美国签证"});
  EXPECT_EQ(names(VantorProduct::getHotProducts()), (std::vector<std::string>{"一寸", "VISA Photo"}));
}

TEST_F(VantorProductCatalogTest, GroupKeepsOneFaceSpecsByCutNameFirstWins) {
  // The plain string in "specs" is skipped. 一寸（标准） and 二寸(大) lose their parentheses, then 二寸（小）
  // cuts to 二寸 as well and is dropped as a duplicate. The width 413, not 390, shows that the
  // earlier one stayed.
  auto cun = VantorProduct::getProductsWithName("寸照");
  EXPECT_EQ(names(cun), (std::vector<std::string>{"一寸", "二寸"}));
  EXPECT_EQ(cun[1]->width_px(), 413);

  auto visa = VantorProduct::getProductsWithName("签证")[0];
  EXPECT_EQ(visa->ids(), "qz-01");
  EXPECT_EQ(visa->width_mm(), 51);  // given as text
  EXPECT_EQ(visa->max_bytes(), 245760);
  EXPECT_EQ(visa->other_requirement(), "白色背景");

  auto hot = VantorProduct::getHotProducts()[0];
  ASSERT_EQ(hot->backdrops().size(), 2u);
  // Colours arrive as decimal numbers and come out as hex: 16777215 is FFFFFF and 4427483 is
  // 438EDB. The file gives the second one as a string, which must load the same way.
  EXPECT_EQ(hot->backdrops()[0]->begin_color(), "FFFFFF");
  EXPECT_EQ(hot->backdrops()[1]->begin_color(), "438EDB");  // colour given as text
}

TEST_F(VantorProductCatalogTest, FindAndSearchWalkGroupsInOrder) {
  auto one = VantorProduct::findProductByName("一寸");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->width_px(), 295);  // HOT comes first
  // Lookup compares cut names, so the full stored text with its parenthesis finds nothing.
  EXPECT_FALSE(VantorProduct::findProductByName("一寸（标准）"));
  EXPECT_FALSE(VantorProduct::findProductByName("结婚照"));
  EXPECT_FALSE(VantorProduct::findProductByName("无人数"));
  EXPECT_FALSE(VantorProduct::findProductByName("零人"));  // only one face is kept
  EXPECT_FALSE(VantorProduct::findProductByName("一"));    // whole names, not prefixes
  EXPECT_FALSE(VantorProduct::findProductByName("VISA"));

  // Matching is by substring of the cut name and is case-sensitive, and an empty word matches
  // nothing. 照 stays empty because 结婚照 has two faces and the group name 寸照 is not searched.
  const std::pair<const char*, std::vector<std::string>> searches[] = {
      {"寸", {"一寸", "二寸"}}, {"VISA", {"VISA Photo"}}, {"visa", {}}, {"", {}}, {"签证", {"美国签证"}},
      {"照", {}},
  };
  for (auto& [word, expected] : searches) EXPECT_EQ(names(VantorProduct::getProductsWithSearchWord(word)), expected) << word;
  // In both groups' arrays, once in a search.
  EXPECT_EQ(VantorProduct::getProductsWithSearchWord("一寸").size(), 1u);
}

TEST_F(VantorProductCatalogTest, CustomSpecBorrowsTheOneInchBackdrops) {
  struct Case {
    int64_t w, h, wmm, hmm;
  };
  // Whole millimetres are expected, with the fraction dropped: at the one-inch ratio of 295 px to
  // 25 mm, 600 px is about 50.8 and must give 50. At that ratio 354 px is exactly 30, yet 29 is
  // pinned, so another formula or rounding shows up here. The size -1 is kept in pixels and gives
  // 0 mm.
  for (auto c : {Case{600, 800, 50, 67}, Case{295, 413, 25, 35}, Case{354, 472, 29, 40}, Case{-1, -1, 0, 0}}) {
    auto p = VantorProduct::productWithWidth(c.w, c.h);
    EXPECT_EQ(p->name(), "自定义");
    EXPECT_EQ(p->width_px(), c.w);
    EXPECT_EQ(p->height_px(), c.h);
    EXPECT_EQ(p->width_mm(), c.wmm) << c.w;
    EXPECT_EQ(p->height_mm(), c.hmm) << c.h;
    EXPECT_EQ(p->density_ppi(), 0);
    ASSERT_EQ(p->backdrops().size(), 2u);
    EXPECT_EQ(p->backdrops()[1]->name(), "蓝色");
  }
  // With HOT and 寸照 gone from the index there is no 一寸 to borrow from, although their files still
  // exist. The custom product is still returned, only without backdrops.
  catalog_.write("index.json", R"(["签证"])");
  EXPECT_TRUE(VantorProduct::productWithWidth(600, 800)->backdrops().empty());
}

TEST_F(VantorProductCatalogTest, UnreadableFilesGiveEmptyAnswers) {
  // An array cut short, an empty file, and valid JSON of the wrong type. The group files are
  // untouched, so the empty answers come from the index alone.
  for (const char* index : {"[\"HOT\"", "", "{\"HOT\": 1}"}) {
    catalog_.write("index.json", index);
    SCOPED_TRACE(index);
    EXPECT_TRUE(VantorProduct::getAllProductsName().empty());
    EXPECT_TRUE(VantorProduct::getAllProducts().empty());
    EXPECT_TRUE(VantorProduct::getAllProductsMap().empty());
    EXPECT_FALSE(VantorProduct::findProductByName("一寸"));
    EXPECT_TRUE(VantorProduct::getProductsWithSearchWord("寸").empty());
  }
  EXPECT_TRUE(VantorProduct::getProductsWithName("Broken").empty());
  EXPECT_TRUE(VantorProduct::getProductsWithName("NoSpecs").empty());
  // A group name never leads out of the catalogue folder.
  std::ofstream(catalog_.root() + "/Resource.bundle/outside.json") << kCatalog.at("签证.json");
  // The stream above is a temporary, closed at the end of its statement, so the file is complete
  // before this call. It holds the valid 签证 group, so an empty answer cannot come from bad JSON.
  EXPECT_TRUE(VantorProduct::getProductsWithName("../outside").empty());
}

// A damaged list naming one group hundreds of times: each query reads that
// group once (every read parses the file; thousands held a query for
// minutes), and the answers are those of the group listed once.
TEST_F(VantorProductCatalogTest, AGroupListedOftenIsReadOncePerQuery) {
  // Makes 601 entries: Broken at even positions and 签证 at odd ones up to 599, then HOT at 600.
  // With HOT last, finding 一寸 has to walk past all the repeats.
  std::string list = "[";
  for (int i = 0; i < 300; ++i) list += "\"Broken\", \"签证\", ";
  list += "\"HOT\"]";
  catalog_.write("index.json", list);
  catalog_.write("Recommend.json", list);
  // Counts reads of Broken.json by the error line that each failed parse leaves on stderr. The
  // search depends on that exact wording, so changing the log message makes the count 0 and fails
  // the test.
  auto reads = [](const std::function<void()>& query) {
    testing::internal::CaptureStderr();
    query();
    const std::string log = testing::internal::GetCapturedStderr();
    size_t n = 0;
    for (size_t at = log.find("Broken.json is not valid JSON"); at != std::string::npos;
         at = log.find("Broken.json is not valid JSON", at + 1))
      ++n;
    return n;
  };
  const std::pair<const char*, std::function<void()>> queries[] = {
      {"map", [] { EXPECT_EQ(VantorProduct::getAllProductsMap().size(), 3u); }},
      {"recommended", [] { EXPECT_EQ(names(VantorProduct::getRecommendProductsMap()["HOT"]).size(), 2u); }},
      {"find", [] { EXPECT_EQ(VantorProduct::findProductByName("一寸")->width_px(), 295); }},
      {"search", [] { EXPECT_EQ(names(VantorProduct::getProductsWithSearchWord("签证")), std::vector<std::string>{"美国签证"}); }},
      {"all", [] {
         auto all = VantorProduct::getAllProducts();
         // Reading a group once must not shorten this result: the array still has one element for
         // each listed name, repeats included.
         ASSERT_EQ(all.size(), 601u);
         EXPECT_EQ(names(all[599]), std::vector<std::string>{"美国签证"});
         EXPECT_EQ(names(all[600]), (std::vector<std::string>{"一寸", "VISA Photo"}));
       }},
  };
  for (auto& [what, query] : queries) EXPECT_EQ(reads(query), 1u) << what;
}

// The catalogue that ships with the program.
TEST(ShippedCatalog, HoldsTheNamedGroupsAndRealSpecs) {
  // No CatalogFixture here: the main bundle is pointed at the build folder, so the resources must
  // have been built before this test runs.
  Foundation_resetForTests();
  NSBundle::setMainBundlePathForTests(std::string(KALMORA_BUILD_DIR) + "/resources");
  auto groups = VantorProduct::getAllProductsName();
  EXPECT_GE(groups.size(), 6u);
  std::set<std::string> groupSet(groups.begin(), groups.end());
  EXPECT_TRUE(groupSet.count("HOT"));
  EXPECT_TRUE(groupSet.count("寸照"));
  // A recommended group must also be listed in the index.
  for (auto& g : VantorProduct::getRecommendProductsName()) EXPECT_TRUE(groupSet.count(g)) << g;

  std::set<std::string> specs;
  for (auto& [group, products] : VantorProduct::getAllProductsMap()) {
    // A group file that is missing or damaged loads as an empty group, so this check catches it.
    EXPECT_FALSE(products.empty()) << group;
    for (auto& p : products) {
      specs.insert(p->name());
      EXPECT_GT(p->width_px(), 0) << p->name();
      EXPECT_GT(p->height_px(), 0) << p->name();
      EXPECT_GT(p->width_mm(), 0) << p->name();
      EXPECT_GT(p->density_ppi(), 0) << p->name();
      // A max_bytes of 0 counts as no upper limit, so INT64_MAX stands in for it; otherwise any
      // positive minimum would fail.
      EXPECT_LE(p->min_bytes(), p->max_bytes() ? p->max_bytes() : INT64_MAX) << p->name();
      EXPECT_FALSE(p->backdrops().empty()) << p->name();
    }
  }
  // Counts distinct names, so a spec listed in several groups counts once.
  EXPECT_GE(specs.size(), 40u);

  auto one = VantorProduct::findProductByName("一寸");
  ASSERT_TRUE(one);
  // The figures agree with each other: 295 px at 300 ppi is 24.98 mm and 413 px is 34.97 mm, which
  // round to 25 and 35.
  EXPECT_EQ(one->width_mm(), 25);
  EXPECT_EQ(one->height_mm(), 35);
  EXPECT_EQ(one->width_px(), 295);
  EXPECT_EQ(one->height_px(), 413);
  EXPECT_EQ(one->density_ppi(), 300);
  EXPECT_EQ(one->backdrops()[0]->begin_color(), "FFFFFF");
  EXPECT_EQ(VantorProduct::productWithWidth(600, 800)->backdrops().size(), one->backdrops().size());
  EXPECT_FALSE(VantorProduct::getProductsWithName("寸照").empty());
}

}  // namespace
