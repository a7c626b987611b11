// The shipped catalogue as a whole: sizes agree with themselves, byte limits
// are ordered and every backdrop colour reads.
#include "platform/foundation/NSFileManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace {

// The trailing slash matters, because file names are appended to this string directly.
const std::string kFolder = std::string(KALMORA_BUILD_DIR) + "/resources/Resource.bundle/VTRJson/";

// Specs whose rule is given in pixels (or inches): their millimetres are a
// rounded print size and need not meet the pixels at the resolution.
const std::map<std::string, std::string> kPixelRules = {
    {"美国签证", "2 × 2 inches, 600 × 600 px; 51 mm is 50.8 rounded"},
    {"印度签证", "2 × 2 inches, 600 × 600 px; 51 mm is 50.8 rounded"},
    {"英语四六级考试", "registration rule 144 × 192 px"},
    {"计算机等级考试", "registration rule 144 × 192 px"},
    {"护士资格考试", "registration rule 160 × 210 px"},
    {"会计资格考试", "registration rule 114 × 156 px"},
    {"研究生考试", "学信网 capture rule 480 × 640 px"},
    {"成人高考", "学信网 capture rule 480 × 640 px"},
    {"毕业生图像采集", "学信网 capture rule 480 × 640 px"},
    {"学位照", "学信网 capture rule 480 × 640 px"},
    {"社交头像", "a square avatar of 500 × 500 px"},
};

// Reads index.json as a list of group names, then each group's own file, and pairs every spec with
// its group for the failure messages. Problems are noted with EXPECT because gtest's ASSERT cannot
// be used in a function that returns a value; a group that cannot be read is skipped and the rest
// still come back.
std::vector<std::pair<std::string, Value>> allSpecs() {
  std::vector<std::pair<std::string, Value>> out;
  auto index = NSJSONSerialization::JSONObjectWithData(NSData_dataWithContentsOfFile(kFolder + "index.json").value_or(NSData{}));
  EXPECT_TRUE(index && index->isArray());
  if (!index) return out;
  for (const auto& group : index->array()) {
    auto data = NSData_dataWithContentsOfFile(kFolder + group.string() + ".json");
    // A missing file becomes nullopt here, so one expectation covers a missing file, bad JSON and
    // a file without "specs".
    auto file = data ? NSJSONSerialization::JSONObjectWithData(*data) : std::nullopt;
    EXPECT_TRUE(file && file->objectForKey("specs")) << group.string();
    if (!file) continue;
    for (const auto& spec : (*file)["specs"].array()) out.emplace_back(group.string(), spec);
  }
  return out;
}

// The size in pixels should be mm × ppi / 25.4. For 25 × 35 mm at 300 ppi that is 295.28 × 413.39,
// so 295 × 413 px agrees.
TEST(CatalogueRules, PixelsMeetMillimetresAtTheResolution) {
  std::set<std::string> excepted;
  int checked = 0;
  for (const auto& [group, spec] : allSpecs()) {
    const std::string name = spec.objectForKey("name")->string();
    const int64_t ppi = spec.objectForKey("density_ppi")->integerValue();
    const int64_t mmW = spec.objectForKey("width_mm")->integerValue(), mmH = spec.objectForKey("height_mm")->integerValue();
    // Without a resolution and both millimetre sides there is nothing to compare. Such a spec does
    // not count as shipped for the exception table either.
    if (ppi <= 0 || mmW <= 0 || mmH <= 0) continue;
    const double w = mmW * ppi / 25.4, h = mmH * ppi / 25.4;
    // One pixel of slack admits rounding either way: for 295.28 both 295 and 296 pass, while 294
    // is 1.28 off and fails.
    const bool agrees = std::fabs(w - spec.objectForKey("width_px")->integerValue()) <= 1 &&
                        std::fabs(h - spec.objectForKey("height_px")->integerValue()) <= 1;
    // Cutting at the full-width bracket lets all variants of a spec share one table entry. Without
    // a bracket, find gives npos and the whole name stays.
    std::string cut = name.substr(0, name.find("（"));
    if (kPixelRules.count(cut)) {
      excepted.insert(cut);
      continue;
    }
    ++checked;
    EXPECT_TRUE(agrees) << group << " " << name << ": " << mmW << " × " << mmH << " mm at " << ppi << " ppi is " << w
                        << " × " << h << " px";
  }
  // Keeps the test from passing on a catalogue where nearly every spec was skipped; excepted specs
  // are not in this count.
  EXPECT_GT(checked, 40);
  for (const auto& [name, why] : kPixelRules) EXPECT_TRUE(excepted.count(name)) << name << " is named but not shipped";
}

TEST(CatalogueRules, ByteLimitsAreOrderedAndColoursRead) {
  for (const auto& [group, spec] : allSpecs()) {
    const std::string name = spec.objectForKey("name")->string();
    const int64_t lo = spec.objectForKey("min_bytes")->integerValue(), hi = spec.objectForKey("max_bytes")->integerValue();
    EXPECT_GE(lo, 0) << name;
    EXPECT_GE(hi, 0) << name;
    // A minimum may stand without a maximum: 20480 with 0 passes, 20480 with 10240 fails.
    if (hi > 0) {
      EXPECT_LE(lo, hi) << group << " " << name << " (a maximum of 0 is no limit)";
    }
    const Value* backdrops = spec.objectForKey("backdrops");
    // Has to be an ASSERT, since the loop below dereferences the pointer.
    ASSERT_TRUE(backdrops && backdrops->isArray() && backdrops->count() > 0) << name;
    for (const auto& b : backdrops->array()) {
      for (const char* key : {"begin_color", "end_color"}) {
        const Value* c = b.objectForKey(key);
        ASSERT_NE(c, nullptr) << name << " " << key;
        // Decimal RGB, as a number or as its text.
        const std::string text = c->isString() ? c->string() : c->stringValue();
        EXPECT_FALSE(text.empty()) << name;
        // Rules out signs, points and hexadecimal letters, so only the upper bound is left to
        // check: 16777215 passes, 16777216 does not. An empty text would slip through this search,
        // hence the separate check before it.
        EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << name << " " << key << " " << text;
        EXPECT_TRUE(c->isNumber() || c->isString()) << name;
        EXPECT_LE(c->integerValue(), 0xFFFFFF) << name << " " << key;
      }
    }
  }
}

TEST(CatalogueRules, TheCorrectedSpecs) {
  std::map<std::string, Value> byName;
  // If two groups ship the same name, the spec read last is the one kept.
  for (const auto& [group, spec] : allSpecs()) byName[spec.objectForKey("name")->string()] = spec;
  auto colours = [&](const std::string& name) {
    std::set<std::string> out;
    for (const auto& b : byName[name]["backdrops"].array()) out.insert(b.objectForKey("name")->string());
    return out;
  };
  // Exact values are pinned here, because the pixel test allows a difference of one and does not
  // compare specs named in kPixelRules, such as 学位照.
  EXPECT_EQ(byName["新加坡签证"]["width_px"], Value(400));
  EXPECT_EQ(byName["新加坡签证"]["density_ppi"], Value(290));
  EXPECT_EQ(byName["学位照"]["width_px"], Value(480));
  EXPECT_EQ(byName["学位照"]["height_px"], Value(640));
  EXPECT_EQ(byName["国家公务员考试"]["min_bytes"], Value(20480));
  EXPECT_EQ(colours("英国签证"), (std::set<std::string>{"浅灰", "奶油色"}));
  EXPECT_EQ(colours("居住证"), (std::set<std::string>{"白色"}));
}

}  // namespace
