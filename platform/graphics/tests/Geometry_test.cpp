/*
 * Checks the geometry types in four ways: their text form, the arithmetic on rectangles, the
 * affine transforms, and their boxing as NSValue objects. Several tests are tables whose rows pair
 * a result, computed as the table is built, with the value wanted; a loop below then compares
 * them. Computed rectangles and transforms go through the Near overloads, which allow for
 * rounding, while text, edges and stored values are compared exactly. The last test passes the
 * structures through key-value coding on GeoHolder, a small class registered with the runtime for
 * that purpose.
 */
#include "platform/graphics/CGGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Numbers lose what they do not need: 551.0 is written without a decimal point, 0.1 without the
// digits of its binary value, and negative zero without its sign.
TEST(GeometryText, WritesBracedShortestNumbers) {
  // Both sides are std::string, so the comparison is of characters and not of pointers.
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
  // One third has no finite decimal form, so it comes back equal only if enough digits are written
  // to single out the double. The other number would turn into zero if only six decimals were
  // kept.
  const CGPoint odd{1.0 / 3, -1e-7};
  EXPECT_EQ(CGPointFromString(NSStringFromCGPoint(odd)), odd);  // exact round trip
  const CGRect r{{-3.5, 2}, {1e6, 0.125}};
  EXPECT_EQ(CGRectFromString(NSStringFromCGRect(r)), r);
  // Spaces are optional to the reader: none after the commas here, extra ones around the braces
  // and the comma in the next check.
  EXPECT_EQ(UIEdgeInsetsFromString("{1,2,3,4}"), (UIEdgeInsets{1, 2, 3, 4}));
  EXPECT_EQ(CGSizeFromString(" {7 , 8} "), (CGSize{7, 8}));

  // Numbers read before the text goes wrong are kept and the others are 0, so a caller gets a
  // usable point from any of these strings and no sign of failure.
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

namespace {

// Compares the stored fields, so a rectangle with a negative size does not match its standardized
// form: the functions under test must return positive sizes. Two null rectangles do not match
// either, as infinity minus infinity is NaN and fails every comparison; null results therefore
// have a table of their own.
bool Near(CGRect a, CGRect b) {
  return std::fabs(a.origin.x - b.origin.x) < 1e-9 && std::fabs(a.origin.y - b.origin.y) < 1e-9 &&
         std::fabs(a.size.width - b.size.width) < 1e-9 && std::fabs(a.size.height - b.size.height) < 1e-9;
}

std::string Text(CGRect r) { return NSStringFromCGRect(r); }

}  // namespace

// Rectangles with a negative size are read as the rectangle they span;
// CGRectNull (an infinite origin) stands for "no rectangle".
TEST(GeometryRects, ResultsOfTheRectFunctions) {
  const CGRect flipped{{10, 8}, {-4, -6}};  // spans x 6..10, y 2..8
  // Integral rounds the edges outward, not the size: x 1.2 to 4.3 becomes 1 to 5, so a width of
  // 3.1 grows to 4. A width of exactly 0 stays 0. Edge insets are in the order top, left, bottom,
  // right: {1, 2, 3, 4} moves the origin to (2, 1) and leaves 100 - 2 - 4 = 94 by 50 - 1 - 3 = 46.
  struct Case {
    const char* what;
    CGRect got, want;
  } const cases[] = {
      {"standardize", CGRectStandardize(flipped), {{6, 2}, {4, 6}}},
      {"integral", CGRectIntegral({{1.2, 2.7}, {3.1, 0.5}}), {{1, 2}, {4, 2}}},
      {"integral of a flipped rect", CGRectIntegral({{5.5, 0}, {-2.2, 1}}), {{3, 0}, {3, 1}}},
      {"integral keeps a zero width", CGRectIntegral({{1.5, 1.5}, {0, 2}}), {{1, 1}, {0, 3}}},
      {"intersection", CGRectIntersection({{0, 0}, {10, 10}}, {{5, 4}, {10, 10}}), {{5, 4}, {5, 6}}},
      {"intersection of flipped", CGRectIntersection(flipped, {{0, 0}, {8, 4}}), {{6, 2}, {2, 2}}},
      {"touching edges meet in a line", CGRectIntersection({{0, 0}, {10, 10}}, {{10, 2}, {5, 5}}), {{10, 2}, {0, 5}}},
      {"union", CGRectUnion({{0, 0}, {2, 2}}, {{5, 1}, {1, 4}}), {{0, 0}, {6, 5}}},
      {"union with flipped", CGRectUnion(flipped, {{0, 3}, {1, 1}}), {{0, 2}, {10, 6}}},
      {"union with null", CGRectUnion(CGRectNull, flipped), {{6, 2}, {4, 6}}},
      {"null with union", CGRectUnion(flipped, CGRectNull), {{6, 2}, {4, 6}}},
      {"inset", CGRectInset({{0, 0}, {10, 10}}, 2, 3), {{2, 3}, {6, 4}}},
      {"inset to a line", CGRectInset({{0, 0}, {10, 10}}, 5, 0), {{5, 0}, {0, 10}}},
      {"negative inset grows", CGRectInset(flipped, -1, -2), {{5, 0}, {6, 10}}},
      {"offset", CGRectOffset({{1, 2}, {3, 4}}, -1, 5), {{0, 7}, {3, 4}}},
      {"edge insets", UIEdgeInsetsInsetRect({{0, 0}, {100, 50}}, {1, 2, 3, 4}), {{2, 1}, {94, 46}}},
  };
  for (const Case& c : cases) EXPECT_TRUE(Near(c.got, c.want)) << c.what << ": " << Text(c.got);

  // An inset of 6 on both sides of a width of 10 would leave -2, which gives null and not a
  // flipped rectangle; the inset of 5 above leaves 0 and is still a line. Each axis has cases of
  // its own, since an overlap in x alone is no intersection.
  struct Null {
    const char* what;
    CGRect got;
  } const nulls[] = {
      {"disjoint", CGRectIntersection({{0, 0}, {1, 1}}, {{3, 0}, {1, 1}})},
      {"apart in y only", CGRectIntersection({{0, 0}, {5, 1}}, {{1, 3}, {1, 1}})},
      {"with null", CGRectIntersection(CGRectNull, {{0, 0}, {1, 1}})},
      {"null with null", CGRectUnion(CGRectNull, CGRectNull)},
      {"inset past the middle", CGRectInset({{0, 0}, {10, 10}}, 6, 0)},
      {"inset past the middle in y", CGRectInset({{0, 0}, {10, 10}}, 0, 5.5)},
      {"standardized null", CGRectStandardize(CGRectNull)},
      {"integral null", CGRectIntegral(CGRectNull)},
  };
  for (const Null& n : nulls) EXPECT_TRUE(CGRectIsNull(n.got)) << n.what << ": " << Text(n.got);
}

TEST(GeometryRects, MeasuresAndTests) {
  const CGRect flipped{{10, 8}, {-4, -6}};
  // The origin is not the minimum corner here: x starts at 10 and the width is -4, so the minimum
  // is 6 and the maximum 10.
  EXPECT_EQ(CGRectGetMinX(flipped), 6);
  EXPECT_EQ(CGRectGetMinY(flipped), 2);
  EXPECT_EQ(CGRectGetMaxX(flipped), 10);
  EXPECT_EQ(CGRectGetMaxY(flipped), 8);
  EXPECT_EQ(CGRectGetMidX(flipped), 8);
  EXPECT_EQ(CGRectGetMidY(flipped), 5);
  EXPECT_EQ(CGRectGetWidth(flipped), 4);
  EXPECT_EQ(CGRectGetHeight(flipped), 6);

  // One infinite coordinate is enough to make a rectangle null. The zero rectangle is not null,
  // though it has no area.
  EXPECT_TRUE(CGRectIsNull({{0, INFINITY}, {0, 0}}));
  EXPECT_TRUE(CGRectIsNull({{INFINITY, 0}, {0, 0}}));
  EXPECT_FALSE(CGRectIsNull({{0, 0}, {0, 0}}));
  EXPECT_TRUE(CGRectIsEmpty({{0, 0}, {3, 0}}));
  EXPECT_TRUE(CGRectIsEmpty({{0, 0}, {0, 3}}));
  // A negative width is no empty one: this rectangle spans x from -1 to 0.
  EXPECT_FALSE(CGRectIsEmpty({{0, 0}, {-1, 3}}));
  // CGRectIntersection gives a line, not null, for rectangles that touch, so testing its result
  // for null is not the same as this call.
  EXPECT_FALSE(CGRectIntersectsRect({{0, 0}, {10, 10}}, {{10, 0}, {5, 5}}));  // sharing an edge only
  EXPECT_TRUE(CGRectIntersectsRect({{0, 0}, {10, 10}}, {{9, 9}, {5, 5}}));

  // The minimum edges belong to the rectangle, the maximum ones do not.
  struct Point {
    CGPoint p;
    bool inside;
  } const points[] = {
      {{6, 2}, true}, {{9.99, 7.99}, true}, {{10, 5}, false}, {{8, 8}, false}, {{5.99, 5}, false}, {{8, 1.99}, false},
  };
  for (const Point& q : points)
    EXPECT_EQ(CGRectContainsPoint(flipped, q.p), q.inside) << q.p.x << ", " << q.p.y;
  EXPECT_FALSE(CGRectContainsPoint(CGRectNull, {0, 0}));

  // Containment of rectangles includes the maximum edges, unlike that of points: a rectangle
  // contains itself, though not its own corner (10, 8). The third case fails because it reaches x
  // = 11.
  EXPECT_TRUE(CGRectContainsRect(flipped, {{6, 2}, {4, 6}}));
  EXPECT_TRUE(CGRectContainsRect(flipped, {{7, 3}, {1, 1}}));
  EXPECT_FALSE(CGRectContainsRect(flipped, {{7, 3}, {4, 1}}));
  EXPECT_FALSE(CGRectContainsRect(CGRectNull, {{0, 0}, {1, 1}}));
  EXPECT_FALSE(CGRectContainsRect({{0, 0}, {1, 1}}, CGRectNull));
  // Equality is of the area spanned, not of the stored fields, and null equals only null here, not
  // the zero rectangle.
  EXPECT_TRUE(CGRectEqualToRect(flipped, {{6, 2}, {4, 6}}));
  EXPECT_TRUE(CGRectEqualToRect(CGRectNull, CGRectNull));
  EXPECT_FALSE(CGRectEqualToRect(CGRectNull, {{0, 0}, {0, 0}}));
}

namespace {

// The tolerance is needed even for a quarter turn, whose cosine comes out near 6e-17 and not 0.
bool Near(CGAffineTransform a, CGAffineTransform b) {
  const double x[6] = {a.a, a.b, a.c, a.d, a.tx, a.ty}, y[6] = {b.a, b.b, b.c, b.d, b.tx, b.ty};
  for (int i = 0; i < 6; ++i)
    if (std::fabs(x[i] - y[i]) > 1e-9) return false;
  return true;
}

bool Near(CGPoint a, CGPoint b) { return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9; }

}  // namespace

// Concat(t1, t2) applies t1 first; Translate / Scale / Rotate(t, …) apply
// their own step before t.
TEST(GeometryTransforms, ComposeInvertAndApply) {
  // Six different values, so that a mixed-up field shows in the result. The determinant is 1 * 4 -
  // 2 * 3 = -2, so the transform can be inverted.
  const CGAffineTransform shear = CGAffineTransformMake(1, 2, 3, 4, 5, 6);
  const CGAffineTransform quarter = CGAffineTransformMakeRotation(M_PI / 2);
  // The order shows in the translation: a shift of (10, 1) made before a scale of (2, 3) ends as
  // (20, 3), one made after it stays (10, 1). The last row has the determinant 1 * 4 - 2 * 2 = 0,
  // and inverting it returns the input with no sign of failure.
  struct Case {
    const char* what;
    CGAffineTransform got, want;
  } const cases[] = {
      {"rotation", quarter, {0, 1, -1, 0, 0, 0}},
      {"translate then scale",
       CGAffineTransformConcat(CGAffineTransformMakeTranslation(10, 1), CGAffineTransformMakeScale(2, 3)),
       {2, 0, 0, 3, 20, 3}},
      {"concat of full matrices", CGAffineTransformConcat(shear, CGAffineTransformMake(2, 1, 4, 3, 7, 8)),
       {1 * 2 + 2 * 4, 1 * 1 + 2 * 3, 3 * 2 + 4 * 4, 3 * 1 + 4 * 3, 5 * 2 + 6 * 4 + 7, 5 * 1 + 6 * 3 + 8}},
      {"Translate steps first", CGAffineTransformTranslate(CGAffineTransformMakeScale(2, 3), 10, 1),
       {2, 0, 0, 3, 20, 3}},
      {"Scale steps first", CGAffineTransformScale(CGAffineTransformMakeTranslation(10, 1), 2, 3),
       {2, 0, 0, 3, 10, 1}},
      {"Rotate steps first", CGAffineTransformRotate(CGAffineTransformMakeTranslation(10, 0), M_PI / 2),
       {0, 1, -1, 0, 10, 0}},
      {"invert", CGAffineTransformInvert(shear), {-2, 1, 1.5, -0.5, 1, -2}},
      {"invert of scale and shift", CGAffineTransformInvert({2, 0, 0, 4, 6, 8}), {0.5, 0, 0, 0.25, -3, -2}},
      {"a singular one stays", CGAffineTransformInvert({1, 2, 2, 4, 5, 6}), {1, 2, 2, 4, 5, 6}},
  };
  for (const Case& c : cases) EXPECT_TRUE(Near(c.got, c.want)) << c.what;

  // x is 1 * 1 + 3 * 1 + 5 = 9 and y is 2 * 1 + 4 * 1 + 6 = 12.
  EXPECT_TRUE(Near(CGPointApplyAffineTransform({1, 1}, shear), {9, 12}));
  EXPECT_TRUE(Near(CGPointApplyAffineTransform({1, 0}, quarter), {0, 1}));
  EXPECT_TRUE(Near(CGPointApplyAffineTransform({9, 12}, CGAffineTransformInvert(shear)), {1, 1}));
  const CGSize s = CGSizeApplyAffineTransform({1, 1}, shear);  // no translation for sizes
  EXPECT_NEAR(s.width, 4, 1e-12);
  EXPECT_NEAR(s.height, 6, 1e-12);
  EXPECT_TRUE(CGAffineTransformIsIdentity(CGAffineTransformMakeScale(1, 1)));
  EXPECT_FALSE(CGAffineTransformIsIdentity(CGAffineTransformMakeTranslation(0, 1)));

  // A rectangle maps to the box around its four mapped corners.
  struct Box {
    const char* what;
    // For the turn by 30 degrees, (0, 1) lands at x = -0.5 and (2, 0) at x = √3, which sets the
    // width; (2, 1) lands highest, at y = 1 + √3 / 2.
    CGRect got, want;
  } const boxes[] = {
      {"sixth turn", CGRectApplyAffineTransform({{0, 0}, {2, 1}}, CGAffineTransformMakeRotation(M_PI / 6)),
       {{-0.5, 0}, {0.5 + std::sqrt(3.0), 1 + std::sqrt(3.0) / 2}}},
      {"mirrored", CGRectApplyAffineTransform({{1, 1}, {2, 1}}, CGAffineTransformMakeScale(-1, 2)), {{-3, 2}, {2, 2}}},
      {"flipped rect shifted", CGRectApplyAffineTransform({{3, 1}, {-2, -1}}, CGAffineTransformMakeTranslation(1, 1)),
       {{2, 1}, {2, 1}}},
  };
  for (const Box& b : boxes) EXPECT_TRUE(Near(b.got, b.want)) << b.what << ": " << Text(b.got);
  // Null has to be passed through, not mapped: this matrix would take an infinite corner to
  // infinity minus infinity, a NaN that no longer reads as null.
  EXPECT_TRUE(CGRectIsNull(CGRectApplyAffineTransform(CGRectNull, CGAffineTransformMake(1, -1, -1, 1, 0, 0))));
}

#include "platform/graphics/NSValue+UIGeometry.h"

namespace {

class GeoHolder : public NSObject {
 public:
  // The static local is initialised once, so repeated calls return the same class and register
  // nothing again.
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
// Initialising this constant registers the class, before a test looks up its properties.
const Class kGeoHolder = GeoHolder::objcClass();

}  // namespace

TEST(GeometryBoxes, BoxUnderThePlatformsTypesAndUnboxOnlyTheirOwn) {
  auto p = NSValue_valueWithCGPoint({1, -2});
  // The type string names the structure and its fields, "d" being a double; it is what tells a
  // boxed point from a boxed size of the same bytes.
  EXPECT_EQ(p->objCType(), "{CGPoint=dd}");
  EXPECT_EQ(NSValue_CGPointValue(p.get()), (CGPoint{1, -2}));
  EXPECT_EQ(NSValue_valueWithCGSize({3, 4})->objCType(), "{CGSize=dd}");
  EXPECT_EQ(NSValue_valueWithCGRect({{1, 2}, {3, 4}})->objCType(), "{CGRect={CGPoint=dd}{CGSize=dd}}");
  EXPECT_EQ(NSValue_CGRectValue(Value(NSValue_valueWithCGRect({{1, 2}, {3, 4}}))), (CGRect{{1, 2}, {3, 4}}));
  // A size has a point's bytes but is no point.
  EXPECT_EQ(NSValue_CGPointValue(NSValue_valueWithCGSize({3, 4}).get()), (CGPoint{}));
  // A null box reads as a zero size, just like a stored zero.
  EXPECT_EQ(NSValue_CGSizeValue(nullptr), (CGSize{}));
  // Unboxing the wrong type gives zeros and no error, so this check is how a caller tells a real
  // point at the origin from something else.
  EXPECT_TRUE(NSValue_isCGPoint(Value(p)));
  EXPECT_FALSE(NSValue_isCGPoint(Value(NSValue_valueWithCGSize({}))));
  EXPECT_FALSE(NSValue_isCGPoint(Value(1)));
}

TEST(GeometryBoxes, StructurePropertiesCrossKeyValueCodingBoxed) {
  auto h = std::make_shared<GeoHolder>();
  // The name after V comes from the property, with an underscore in front, not from the C++ field,
  // which is at_.
  EXPECT_EQ(property_getAttributes(class_getProperty(kGeoHolder, "at")), "T{CGPoint=dd},N,V_at");
  EXPECT_EQ(property_getAttributes(class_getProperty(kGeoHolder, "box")),
            "T{CGRect={CGPoint=dd}{CGSize=dd}},N,V_box");
  // Key-value coding takes the boxed structure and hands the setter a plain one.
  EXPECT_TRUE(NSObject_setValueForKey(*h, Value(NSValue_valueWithCGPoint({5, 6})), "at"));
  EXPECT_TRUE(NSObject_setValueForKey(*h, Value(NSValue_valueWithCGRect({{1, 2}, {3, 4}})), "box"));
  EXPECT_EQ(h->at(), (CGPoint{5, 6}));
  EXPECT_EQ(h->box(), (CGRect{{1, 2}, {3, 4}}));
  // The other direction: set directly, then read by key as a box.
  h->setExtent({7, 8});
  EXPECT_EQ(NSValue_CGSizeValue(NSObject_valueForKey(*h, "extent")), (CGSize{7, 8}));
}
