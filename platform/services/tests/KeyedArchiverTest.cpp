#include <gtest/gtest.h>

#include "platform/services/KeyedArchiver.h"

namespace {

class Box : public NSCoding {
 public:
  int64_t size = 0;
  std::shared_ptr<Box> inner;
  std::string archiveClassName() const override { return "Box"; }
  void encodeWithCoder(NSCoder& coder) const override {
    coder.encodeInt64(size, "size");
    coder.encodeObject(std::shared_ptr<const NSCoding>(inner), "inner");
  }
};

std::shared_ptr<NSCoding> decodeBox(const NSCoder& coder) {
  auto b = std::make_shared<Box>();
  b->size = coder.decodeInt64ForKey("size");
  b->inner = std::dynamic_pointer_cast<Box>(coder.decodeObjectForKey("inner"));
  return b;
}

TEST(KeyedArchiver, NestedObjectsRoundTripWhenTheirClassIsKnown) {
  Box outer;
  outer.size = -(int64_t(1) << 50);
  outer.inner = std::make_shared<Box>();
  outer.inner->size = 7;
  NSData data = NSKeyedArchiver::archivedDataWithRootObject(outer);

  EXPECT_FALSE(NSKeyedUnarchiver::unarchiveObjectWithData(data));  // not registered yet
  NSKeyedUnarchiver::registerClass("Box", decodeBox);
  auto back = std::dynamic_pointer_cast<Box>(NSKeyedUnarchiver::unarchiveObjectWithData(data));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size, -(int64_t(1) << 50));
  ASSERT_TRUE(back->inner);
  EXPECT_EQ(back->inner->size, 7);
  EXPECT_FALSE(back->inner->inner);
}

TEST(KeyedArchiver, DataThatIsNoArchiveGivesNil) {
  NSKeyedUnarchiver::registerClass("Box", decodeBox);
  for (std::string text : {"", "{", "[]", "{\"size\": 1}", "{\"$class\": 5}", "{\"$class\": \"Nope\"}"}) {
    EXPECT_FALSE(NSKeyedUnarchiver::unarchiveObjectWithData(NSData(text.begin(), text.end()))) << text;
  }
}

}  // namespace
