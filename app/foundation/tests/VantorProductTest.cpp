/*
 * Checks VantorProduct and VantorProductBackdrops as single objects, with no catalogue behind
 * them. The setters take raw text and the getters transform it: names are cut and decimal colours
 * become hex. Archives carry the raw text, so the round-trip tests compare both the stored form
 * and what the getters make of it. Because name() also changes what is stored, the order of calls
 * matters, and description() serves to look at the stored name. The last test pins the schema
 * names that saved data depends on.
 */
#include <gtest/gtest.h>

#include "app/foundation/KVRCameraOrder.h"
#include "app/foundation/VantorProduct.h"

namespace {

// The colours are passed as decimal text, the form the setters store, not as hex.
std::shared_ptr<VantorProductBackdrops> backdrop(std::string name, std::string begin, std::string end) {
  auto b = std::make_shared<VantorProductBackdrops>();
  b->setName(std::move(name));
  b->setBegin_color(std::move(begin));
  b->setEnd_color(std::move(end));
  return b;
}

// Half-width and full-width parentheses both count, and the earlier one decides: 大(一)寸（x） stops at
// the half-width one, 二寸（小(a)） at the full-width one. A name that starts with a parenthesis
// becomes empty.
TEST(VantorProduct, NameIsCutBeforeTheFirstParenthesis) {
  const std::pair<const char*, const char*> cases[] = {
      {"一寸（标准）", "一寸"},   {"美国签证(51x51mm)", "美国签证"}, {"大(一)寸（x）", "大"},
      {"二寸（小(a)）", "二寸"}, {"(头像)", ""},                   {"（头像）", ""},
      {"小(一)(二)", "小"},  // the first half-width one, not the last
      {"护照", "护照"},          {"", ""},
  };
  for (auto& [stored, cut] : cases) {
    VantorProduct p;
    p.setName(stored);
    // This has to run before name(), which overwrites the stored text with the cut one.
    EXPECT_EQ(p.description(), std::string("VantorProduct name : ") + stored);
    EXPECT_EQ(p.name(), cut) << stored;
    // The cut lasts: the stored name itself changed.
    EXPECT_EQ(p.description(), std::string("VantorProduct name : ") + cut);
  }
}

// Leading space and trailing letters are tolerated, so " 42px" reads as 42 and gives 2A, while
// text without a number gives 0. Short values are not padded: 255 is FF, not 0000FF. Past nine
// digits the upper ones are lost but zeros stay, so 68719476751, which is 16^9 + 15, gives
// 00000000F.
TEST(VantorProduct, ColourGettersAnswerUpperCaseHex) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"},           {"255", "FF"},     {"65280", "FF00"}, {"11259375", "ABCDEF"},
      {"16777215", "FFFFFF"}, {"white", "0"}, {"", "0"},         {" 42px", "2A"},
      {"68719476736", "000000000"},  // 16^9 keeps its lowest nine digits
      {"68719476751", "00000000F"},
      {"15", "F"},          {"16", "10"},      {"4096", "1000"},  // 16 is two digits, not "0"
  };
  for (auto& [decimal, hex] : cases) {
    auto b = backdrop("x", decimal, decimal);
    EXPECT_EQ(b->begin_color(), hex) << decimal;
    EXPECT_EQ(b->end_color(), hex) << decimal;
  }
  EXPECT_EQ(backdrop("蓝色", "1", "2")->description(), "VantorProductBackdrops name : 蓝色");
}

TEST(VantorProduct, KeyedArchiveKeepsEveryFieldAtFullWidth) {
  auto p = std::make_shared<VantorProduct>();
  p->setName("签证（美国）");
  p->setIds("qz-01");
  p->setWidth_mm(51);
  p->setHeight_mm(-51);
  // 2^33 does not fit in 32 bits and would come back as 0 if any step narrowed it. The negative
  // height and the two INT64 limits test sign and range in the same way.
  p->setWidth_px(int64_t(1) << 33);
  p->setHeight_px(600);
  p->setDensity_ppi(300);
  p->setMax_bytes(INT64_MAX);
  p->setMin_bytes(INT64_MIN);
  p->setOther_requirement("白色背景");
  p->setBackdrops({backdrop("白色", "16777215", "16777215"), backdrop("渐变", "4427483", "10930416")});

  auto back = std::dynamic_pointer_cast<VantorProduct>(
      NSKeyedUnarchiver::unarchiveObjectWithData(NSKeyedArchiver::archivedDataWithRootObject(*p)));
  ASSERT_TRUE(back);
  // Compared through description() because name() would cut the text and hide whether the
  // parenthesis survived the archive.
  EXPECT_EQ(back->description(), "VantorProduct name : 签证（美国）");
  EXPECT_EQ(back->ids(), "qz-01");
  EXPECT_EQ(back->width_mm(), 51);
  EXPECT_EQ(back->height_mm(), -51);
  EXPECT_EQ(back->width_px(), int64_t(1) << 33);
  EXPECT_EQ(back->height_px(), 600);
  EXPECT_EQ(back->density_ppi(), 300);
  EXPECT_EQ(back->max_bytes(), INT64_MAX);
  EXPECT_EQ(back->min_bytes(), INT64_MIN);
  EXPECT_EQ(back->other_requirement(), "白色背景");
  ASSERT_EQ(back->backdrops().size(), 2u);
  EXPECT_EQ(back->backdrops()[1]->name(), "渐变");
  EXPECT_EQ(back->backdrops()[1]->begin_color(), "438EDB");
  EXPECT_EQ(back->backdrops()[1]->end_color(), "A6C8F0");

  // An archive without "ids" reads it as the empty text.
  NSCoder coder;
  p->encodeWithCoder(coder);
  // This is a copy, so erasing the key leaves the first coder as it was; a second coder is then
  // built from the reduced entries.
  auto entries = coder.entries();
  entries.erase("ids");
  EXPECT_EQ(VantorProduct::initWithCoder(NSCoder(entries))->ids(), "");
}

// The leading zero in "0255" shows that the text itself is archived, not a number made from it. It
// is still read as decimal, giving FF; read as octal it would be AD.
TEST(VantorProduct, BackdropArchiveKeepsTheDecimalText) {
  NSCoder coder;
  backdrop("红色", "16711680", "0255")->encodeWithCoder(coder);
  EXPECT_EQ(coder.decodeValueForKey("begin_color")->string(), "16711680");
  EXPECT_EQ(coder.decodeValueForKey("end_color")->string(), "0255");
  auto back = VantorProductBackdrops::initWithCoder(coder);
  EXPECT_EQ(back->name(), "红色");
  EXPECT_EQ(back->begin_color(), "FF0000");
  EXPECT_EQ(back->end_color(), "FF");
}

// Stored files carry these class, key and column names; renaming one loses
// what existing users have saved.
TEST(VantorProduct, StoredNamesStayAsShipped) {
  // The names are compared as a vector, so the order of the columns is pinned along with their
  // spelling.
  auto columns = [](const RLMObjectSchema& s) {
    std::vector<std::string> out;
    for (auto& p : s.properties) out.push_back(p.name);
    return out;
  };
  struct Case {
    const RLMObjectSchema& schema;
    std::string primaryKey, className;
    std::vector<std::string> columns, ignored;
  } cases[] = {
      {VantorProduct::sharedSchema(), VantorProduct::primaryKey(), "VantorProduct",
       {"name", "ids", "width_mm", "height_mm", "width_px", "height_px", "density_ppi", "max_bytes", "min_bytes",
        "other_requirement", "backdrops"},
       {}},
      {VantorProductBackdrops::sharedSchema(), VantorProductBackdrops::primaryKey(), "VantorProductBackdrops",
       {"begin_color", "end_color", "name"},
       {}},
      {KVRCameraOrder::sharedSchema(), KVRCameraOrder::primaryKey(), "KVRCameraOrder",
       {"orderId", "orderDate", "product", "status", "imgPath"},
       {"hightDisplayImage"}},
  };
  // The loop below only compares each schema with its own primaryKey(), which would still pass if
  // both changed together. These literals pin the actual key names.
  EXPECT_EQ(cases[0].primaryKey, "name");
  EXPECT_EQ(cases[1].primaryKey, "name");
  EXPECT_EQ(cases[2].primaryKey, "orderId");
  for (const auto& c : cases) {
    EXPECT_EQ(c.schema.className, c.className);
    EXPECT_EQ(c.schema.primaryKey, c.primaryKey) << c.className;
    EXPECT_EQ(columns(c.schema), c.columns) << c.className;
    EXPECT_EQ(c.schema.ignoredProperties, c.ignored) << c.className;
  }
}

}  // namespace
