#include "platform/graphics/CGGeometry.h"

#include <gtest/gtest.h>

#include <string>

TEST(GeometryText, WritesBracedShortestNumbers) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {NSStringFromCGPoint({551, 539}), "{551, 539}"},
      {NSStringFromCGPoint({-0.0, 1.5}), "{0, 1.5}"},
      {NSStringFromCGPoint({0.1, -2}), "{0.1, -2}"},
      {NSStringFromCGSize({375, 812.5}), "{375, 812.5}"},
      {NSStringFromCGRect({{1, 2}, {3, 4.25}}), "{{1, 2}, {3, 4.25}}"},
      {NSStringFromUIEdgeInsets({44, 0, 34, 0}), "{44, 0, 34, 0}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(GeometryText, ReadsBackWhatItWritesAndZeroForWhatIsMissing) {
  const CGPoint odd{1.0 / 3, -1e-7};
  EXPECT_EQ(CGPointFromString(NSStringFromCGPoint(odd)), odd);  // exact round trip
  const CGRect r{{-3.5, 2}, {1e6, 0.125}};
  EXPECT_EQ(CGRectFromString(NSStringFromCGRect(r)), r);
  EXPECT_EQ(UIEdgeInsetsFromString("{1,2,3,4}"), (UIEdgeInsets{1, 2, 3, 4}));
  EXPECT_EQ(CGSizeFromString(" {7 , 8} "), (CGSize{7, 8}));

  struct Case {
    const char* text;
    CGPoint want;
  } cases[] = {
      {"", {0, 0}},
      {"{12}", {12, 0}},          // one number only
      {"{3, x}", {3, 0}},         // reading stops at the letter
      {"garbage", {0, 0}},
      {"{+4, -5}", {4, -5}},
      {"{nan, inf}", {0, 0}},     // never a non-finite point
  };
  for (const auto& c : cases) EXPECT_EQ(CGPointFromString(c.text), c.want) << c.text;
}

#include "platform/graphics/NSValue+UIGeometry.h"

namespace {

class GeoHolder : public NSObject {
 public:
  static Class objcClass() {
    static Class cls = ClassBuilder<GeoHolder>("GeoHolder", NSObject_class())
                           .property("at", &GeoHolder::at, &GeoHolder::setAt)
                           .property("extent", &GeoHolder::extent, &GeoHolder::setExtent)
                           .property("box", &GeoHolder::box, &GeoHolder::setBox)
                           .registerClass();
    return cls;
  }
  CGPoint at() const { return at_; }
  void setAt(CGPoint p) { at_ = p; }
  CGSize extent() const { return extent_; }
  void setExtent(CGSize s) { extent_ = s; }
  CGRect box() const { return box_; }
  void setBox(CGRect r) { box_ = r; }

 private:
  CGPoint at_;
  CGSize extent_;
  CGRect box_;
};
const Class kGeoHolder = GeoHolder::objcClass();

}  // namespace

TEST(GeometryBoxes, BoxUnderThePlatformsTypesAndUnboxOnlyTheirOwn) {
  auto p = NSValue_valueWithCGPoint({1, -2});
  EXPECT_EQ(p->objCType(), "{CGPoint=dd}");
  EXPECT_EQ(NSValue_CGPointValue(p.get()), (CGPoint{1, -2}));
  EXPECT_EQ(NSValue_valueWithCGSize({3, 4})->objCType(), "{CGSize=dd}");
  EXPECT_EQ(NSValue_valueWithCGRect({{1, 2}, {3, 4}})->objCType(), "{CGRect={CGPoint=dd}{CGSize=dd}}");
  EXPECT_EQ(NSValue_CGRectValue(Value(NSValue_valueWithCGRect({{1, 2}, {3, 4}}))), (CGRect{{1, 2}, {3, 4}}));
  // A size has a point's bytes but is no point.
  EXPECT_EQ(NSValue_CGPointValue(NSValue_valueWithCGSize({3, 4}).get()), (CGPoint{}));
  EXPECT_EQ(NSValue_CGSizeValue(nullptr), (CGSize{}));
  EXPECT_TRUE(NSValue_isCGPoint(Value(p)));
  EXPECT_FALSE(NSValue_isCGPoint(Value(NSValue_valueWithCGSize({}))));
  EXPECT_FALSE(NSValue_isCGPoint(Value(1)));
}

TEST(GeometryBoxes, StructurePropertiesCrossKeyValueCodingBoxed) {
  auto h = std::make_shared<GeoHolder>();
  EXPECT_EQ(property_getAttributes(class_getProperty(kGeoHolder, "at")), "T{CGPoint=dd},N,V_at");
  EXPECT_EQ(property_getAttributes(class_getProperty(kGeoHolder, "box")),
            "T{CGRect={CGPoint=dd}{CGSize=dd}},N,V_box");
  EXPECT_TRUE(NSObject_setValueForKey(*h, Value(NSValue_valueWithCGPoint({5, 6})), "at"));
  EXPECT_TRUE(NSObject_setValueForKey(*h, Value(NSValue_valueWithCGRect({{1, 2}, {3, 4}})), "box"));
  EXPECT_EQ(h->at(), (CGPoint{5, 6}));
  EXPECT_EQ(h->box(), (CGRect{{1, 2}, {3, 4}}));
  h->setExtent({7, 8});
  EXPECT_EQ(NSValue_CGSizeValue(NSObject_valueForKey(*h, "extent")), (CGSize{7, 8}));
}
