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
