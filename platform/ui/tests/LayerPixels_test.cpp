// What a layer tree puts into pixels, checked at a few points worked out by
// hand: edges of borders and corners, blend values, where contents land.
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/tests/LayerPicture.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using layer_picture::hex;
using layer_picture::LayerPicture;
using layer_picture::near;
using layer_picture::rgb;

// A picture of w × h pixels: the top half `top`, the bottom half `bottom`.
CGImageRef halves(int w, int h, UIColor::Ref top, UIColor::Ref bottom) {
  UIGraphicsBeginImageContextWithOptions({double(w), double(h)}, false, 1);
  top->setFill();
  UIRectFill(CGRectMake(0, 0, w, h / 2.0));
  bottom->setFill();
  UIRectFill(CGRectMake(0, h / 2.0, w, h / 2.0));
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return img->CGImage();
}

CALayer::Ref box(CGRect frame, CGColorRef colour) {
  auto l = CALayer::layer();
  l->setFrame(frame);
  l->setBackgroundColor(std::move(colour));
  return l;
}

struct Probe {
  int x, y;
  uint32_t argb;
  const char* what;
};

struct Case {
  const char* name;
  std::function<CALayer::Ref()> make;
  std::vector<Probe> probes;
  CGSize canvas = {60, 60};
  double scale = 1;
  int tol = 3;
};

void expectPixels(const Case& c) {
  SCOPED_TRACE(c.name);
  const LayerPicture px(c.make(), c.canvas, c.scale);
  for (const auto& p : c.probes) {
    const uint32_t got = px.at(p.x, p.y);
    EXPECT_TRUE(near(got, p.argb, c.tol)) << p.what << " at " << p.x << "," << p.y << ": " << hex(got) << " not "
                                          << hex(p.argb);
  }
}

constexpr uint32_t kClear = 0, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000;

class LayerPixelsTest : public UITest {};

TEST_F(LayerPixelsTest, BordersCornersClipsAndBlends) {
  const Case cases[] = {
      // A border of w lies in the bounds from 0 to w, over the background.
      {"border inside the bounds",
       [] {
         auto l = box(CGRectMake(0, 0, 20, 20), rgb(1, 0, 0));
         l->setBorderWidth(4);
         l->setBorderColor(rgb(0, 1, 0));
         return l;
       },
       {{3, 10, kGreen, "inner column of the border"}, {4, 10, kRed, "just inside it"}, {16, 16, kGreen, "far edge"}}},
      // Half a pixel of border still shows, over part of the outer pixels.
      {"hairline border",
       [] {
         auto l = CALayer::layer();
         l->setFrame(CGRectMake(0, 0, 20, 20));
         l->setBorderWidth(0.5);
         l->setBorderColor(rgb(0, 0, 0));
         return l;
       },
       {{10, 0, 0x80000000, "partly covered"}, {10, 1, kClear, "inside"}},
       {60, 60},
       1,
       40},
      // Radius 20, border 8: the border's outer edge follows the rounded
      // background (ring 12…20 round (20, 20)), so no red shows past it.
      // Only the top-left corner is rounded; the others keep square borders.
      {"rounded border follows the corner it rounds",
       [] {
         auto l = box(CGRectMake(0, 0, 60, 60), rgb(1, 0, 0));
         l->setCornerRadius(20);
         l->setMaskedCorners(kCALayerMinXMinYCorner);
         l->setBorderWidth(8);
         l->setBorderColor(rgb(0, 1, 0));
         return l;
       },
       {{6, 6, kGreen, "on the ring, by the background's edge"},
        {1, 1, kClear, "outside the rounded corner"},
        {59, 59, kGreen, "square corner"},
        {59, 0, kGreen, "square corner"},
        {0, 59, kGreen, "square corner"},
        {20, 20, kRed, "inside"}}},
      // masksToBounds with a radius clips sublayers to the rounded shape,
      // as one layer and as a group.
      {"rounded clip of sublayers",
       [] {
         auto l = CALayer::layer();
         l->setFrame(CGRectMake(0, 0, 40, 40));
         l->setCornerRadius(10);
         l->setMasksToBounds(true);
         l->addSublayer(box(CGRectMake(0, 0, 40, 40), rgb(0, 0, 1)));
         return l;
       },
       {{1, 1, kClear, "cut corner"}, {38, 38, kClear, "cut corner"}, {20, 20, kBlue, "inside"}, {20, 1, kBlue, "edge"}}},
      {"rounded clip of sublayers in a group",
       [] {
         auto l = CALayer::layer();
         l->setFrame(CGRectMake(0, 0, 40, 40));
         l->setCornerRadius(10);
         l->setMasksToBounds(true);
         l->setOpacity(0.5f);
         l->addSublayer(box(CGRectMake(0, 0, 40, 40), rgb(0, 0, 1)));
         return l;
       },
       {{1, 1, kClear, "cut corner"}, {20, 20, 0x80000080, "half blue"}}},
      // A background of alpha 0.4 blends as such: 0.4 × 255 = 102.
      {"translucent background",
       [] { return box(CGRectMake(0, 0, 20, 20), rgb(0, 0, 1, 0.4)); },
       {{10, 10, 0x66000066, "alpha 102"}}},
      // Two overlapping sublayers of a half-opaque layer blend as one:
      // the overlap shows the top one at half, not both.
      {"opacity of a group over overlapping sublayers",
       [] {
         auto l = CALayer::layer();
         l->setFrame(CGRectMake(0, 0, 40, 20));
         l->setOpacity(0.5f);
         l->addSublayer(box(CGRectMake(0, 0, 30, 20), rgb(1, 0, 0)));
         l->addSublayer(box(CGRectMake(10, 0, 30, 20), rgb(0, 0, 1)));
         return l;
       },
       {{5, 10, 0x80800000, "red alone"}, {20, 10, 0x80000080, "overlap: blue only"}, {35, 10, 0x80000080, "blue"}}},
      // A hidden sublayer draws nothing; a higher zPosition draws on top
      // whatever the order.
      {"hidden and zPosition",
       [] {
         auto l = CALayer::layer();
         l->setFrame(CGRectMake(0, 0, 40, 20));
         auto front = box(CGRectMake(0, 0, 20, 20), rgb(1, 0, 0));
         front->setZPosition(1);
         l->addSublayer(front);
         l->addSublayer(box(CGRectMake(0, 0, 20, 20), rgb(0, 0, 1)));
         auto hidden = box(CGRectMake(20, 0, 20, 20), rgb(0, 1, 0));
         hidden->setHidden(true);
         l->addSublayer(hidden);
         return l;
       },
       {{10, 10, kRed, "raised layer on top"}, {30, 10, kClear, "hidden"}}},
      // Many sublayers of one zPosition keep their order: the last on top.
      {"equal zPosition keeps the order",
       [] {
         auto l = CALayer::layer();
         l->setFrame(CGRectMake(0, 0, 20, 20));
         for (int i = 0; i < 40; ++i) l->addSublayer(box(CGRectMake(0, 0, 20, 20), rgb(i % 2, 0, 1 - i % 2)));
         l->addSublayer(box(CGRectMake(0, 0, 20, 20), rgb(0, 1, 0)));
         return l;
       },
       {{10, 10, kGreen, "the last one added"}}},
      // A shadow of opacity 0.5 (radius 0) is black at half, 10 points down;
      // one from a path as well, and a half-opaque layer halves it again.
      {"shadow opacity",
       [] {
         auto root = CALayer::layer();
         root->setFrame(CGRectMake(0, 0, 60, 60));
         auto l = box(CGRectMake(10, 10, 20, 20), rgb(1, 1, 1));
         l->setShadowOpacity(0.5f);
         l->setShadowRadius(0);
         l->setShadowOffset({0, 10});
         root->addSublayer(l);
         auto p = box(CGRectMake(35, 10, 20, 20), rgb(1, 1, 1));
         p->setShadowOpacity(0.5f);
         p->setShadowRadius(0);
         p->setShadowOffset({0, 10});
         p->setShadowPath(CGPathCreateWithRect(CGRectMake(0, 0, 20, 20), nullptr));
         p->setOpacity(0.5f);
         root->addSublayer(p);
         return root;
       },
       {{20, 35, 0x80000000, "half black below"},
        {20, 5, kClear, "nothing above"},
        {45, 35, 0x40000000, "path shadow of a half-opaque layer"},
        {45, 5, kClear, "nothing above the path's"}}},
      // Anchor (0, 1) at (10, 30): the 20 × 10 layer sits above the point.
      // Bounds from (5, 0) with the anchor in the middle at (20, 20): its
      // points map by x + 5, so a sublayer at 5…15 lands at 10…20.
      // Turned a quarter about its middle at (45, 20): 40…50 across, 10…30 down.
      {"anchor points and transforms",
       [] {
         auto root = CALayer::layer();
         root->setFrame(CGRectMake(0, 0, 60, 60));
         auto up = box(CGRectMake(0, 0, 20, 10), rgb(1, 0, 0));
         up->setAnchorPoint({0, 1});
         up->setPosition({10, 30});
         root->addSublayer(up);
         auto shifted = CALayer::layer();
         shifted->setBounds(CGRectMake(5, 0, 20, 10));
         shifted->setPosition({20, 45});
         shifted->addSublayer(box(CGRectMake(5, 0, 10, 10), rgb(0, 0, 1)));
         root->addSublayer(shifted);
         auto turned = box(CGRectMake(0, 0, 20, 10), rgb(0, 1, 0));
         turned->setPosition({45, 20});
         turned->setAffineTransform(CGAffineTransformMakeRotation(M_PI / 2));
         root->addSublayer(turned);
         return root;
       },
       {{15, 25, kRed, "above the anchor"},
        {15, 32, kClear, "below it"},
        {12, 45, kBlue, "bounds origin taken off"},
        {22, 45, kClear, "past the sublayer"},
        {45, 25, kGreen, "turned down and left"},
        {55, 15, kClear, "where it lay unturned"}}},
      // The offset is in points: at scale 2 a path's shadow 10 points down
      // lies 20 pixels down (points 20…40 under the layer at 10…30).
      {"path shadow at scale 2",
       [] {
         auto root = CALayer::layer();
         root->setFrame(CGRectMake(0, 0, 40, 50));
         auto p = box(CGRectMake(10, 10, 20, 20), rgb(1, 1, 1));
         p->setShadowOpacity(1);
         p->setShadowRadius(0);
         p->setShadowOffset({0, 10});
         p->setShadowPath(CGPathCreateWithRect(CGRectMake(0, 0, 20, 20), nullptr));
         root->addSublayer(p);
         return root;
       },
       {{40, 76, kBlack, "38 points down"}, {40, 84, kClear, "past the shadow"}},
       {40, 50},
       2},
      // A mask in the space of a layer whose bounds start away from zero:
      // it keeps the left half of what the layer shows.
      {"mask on shifted bounds",
       [] {
         auto l = CALayer::layer();
         l->setBounds(CGRectMake(10, 0, 20, 20));
         l->setPosition({20, 10});
         l->addSublayer(box(CGRectMake(10, 0, 20, 20), rgb(0, 1, 0)));
         l->setMask(box(CGRectMake(10, 0, 10, 20), rgb(0, 0, 0)));
         return l;
       },
       {{15, 10, kGreen, "kept"}, {25, 10, kClear, "masked away"}},
       {40, 20}},
  };
  for (const auto& c : cases) expectPixels(c);
}

// Each corner bit rounds its own corner and only it.
TEST_F(LayerPixelsTest, EachMaskedCornerRoundsItsOwnCorner) {
  struct Corner {
    CACornerMask bit;
    int x, y;
  };
  const Corner corners[] = {{kCALayerMinXMinYCorner, 1, 1},
                            {kCALayerMaxXMinYCorner, 38, 1},
                            {kCALayerMaxXMaxYCorner, 38, 38},
                            {kCALayerMinXMaxYCorner, 1, 38}};
  for (const auto& rounded : corners) {
    auto l = box(CGRectMake(0, 0, 40, 40), rgb(1, 0, 0));
    l->setCornerRadius(10);
    l->setMaskedCorners(rounded.bit);
    const LayerPicture px(l, {40, 40});
    for (const auto& c : corners)
      EXPECT_EQ(px.at(c.x, c.y), c.bit == rounded.bit ? kClear : kRed)
          << "corner " << c.x << "," << c.y << " with bit " << rounded.bit;
  }
}

// Contents: drawn upright (rows top first), at the size their scale gives, where the
// gravity puts them.
TEST_F(LayerPixelsTest, ContentsLandUprightAtTheirScale) {
  // 20 × 20 pixels, red over blue.
  const CGImageRef picture = halves(20, 20, UIColor::redColor(), UIColor::blueColor());
  const Case cases[] = {
      {"rows top first",
       [&] {
         auto l = CALayer::layer();
         l->setFrame(CGRectMake(0, 0, 20, 20));
         l->setContents(picture);
         return l;
       },
       {{10, 2, kRed, "top"}, {10, 17, kBlue, "bottom"}},
       {20, 20}},
      // At scale 2 the picture is 10 × 10 points, centred: 5…15.
      {"scale 2, centred",
       [&] {
         auto l = CALayer::layer();
         l->setFrame(CGRectMake(0, 0, 20, 20));
         l->setContents(picture);
         l->setContentsScale(2);
         l->setContentsGravity(kCAGravityCenter);
         return l;
       },
       {{3, 10, kClear, "left of it"}, {6, 6, kRed, "its top half"}, {13, 13, kBlue, "its bottom half"},
        {10, 16, kClear, "below it"}},
       {20, 20}},
  };
  for (const auto& c : cases) expectPixels(c);
}

// Gradients spread their colours evenly or at the locations given, inside
// the rounded bounds; shape strokes end and join as asked.
TEST_F(LayerPixelsTest, GradientStopsAndStrokeEnds) {
  auto gradient = [](std::vector<double> locations, CGFloat radius) -> CALayer::Ref {
    auto g = CAGradientLayer::layer();
    g->setFrame(CGRectMake(0, 0, 101, 20));
    g->setColors({rgb(1, 0, 0), rgb(0, 1, 0), rgb(0, 0, 1)});
    g->setLocations(std::move(locations));
    g->setStartPoint({0, 0.5});
    g->setEndPoint({1, 0.5});
    g->setCornerRadius(radius);
    return g;
  };
  // A line from (10, 30) to (30, 30) and up to (30, 10), 20 wide: ends
  // and the outer corner at (40, 40) as cap and join make them.
  auto stroke = [](const std::string& cap, const std::string& join) -> CALayer::Ref {
    auto s = CAShapeLayer::layer();
    s->setFrame(CGRectMake(0, 0, 60, 60));
    auto path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, 10, 30);
    CGPathAddLineToPoint(path, nullptr, 30, 30);
    CGPathAddLineToPoint(path, nullptr, 30, 10);
    s->setPath(path);
    s->setFillColor(nullptr);
    s->setStrokeColor(rgb(0, 0, 0));
    s->setLineWidth(20);
    s->setLineCap(cap);
    s->setLineJoin(join);
    return s;
  };
  const Case cases[] = {
      {"three colours evenly: green in the middle", [&] { return gradient({}, 0); }, {{50, 10, kGreen, "middle"}}, {101, 20}, 1, 8},
      {"at the locations given", [&] { return gradient({0, 0.25, 1}, 0); }, {{25, 10, kGreen, "a quarter in"}}, {101, 20}, 1, 8},
      {"inside rounded bounds", [&] { return gradient({}, 10); }, {{1, 1, kClear, "cut corner"}}, {101, 20}},
      {"butt cap, miter join",
       [&] { return stroke(kCALineCapButt, kCALineJoinMiter); },
       {{7, 30, kClear, "nothing past the start"}, {38, 38, kBlack, "square outer corner"}}},
      // Round: half a width past the end; a round corner (36.5 is 9.2 from
      // the corner, 38.5 is 12).
      {"round cap and join",
       [&] { return stroke(kCALineCapRound, kCALineJoinRound); },
       {{5, 30, kBlack, "round end"}, {1, 21, kClear, "past the round end's reach"}, {36, 36, kBlack, "round corner"},
        {38, 38, kClear, "outside the round corner"}}},
      // Square: a half-width square past the end; bevel: the corner cut
      // along x + y = 70.
      {"square cap, bevel join",
       [&] { return stroke(kCALineCapSquare, kCALineJoinBevel); },
       {{1, 21, kBlack, "square end's corner"}, {36, 36, kClear, "cut off by the bevel"}, {33, 33, kBlack, "inside the bevel"}}},
  };
  for (const auto& c : cases) expectPixels(c);
}

// A blurred shadow (radius 10) fades out the same way in points at any
// scale, and all the way: no edge where what is drawn of it stops short.
// Cast by a sublayer of a half-opaque layer it spreads as far, at half.
TEST_F(LayerPixelsTest, ShadowBlurIsInPointsAndFadesOut) {
  struct Way {
    int scale;
    bool inHalfOpaqueLayer;
  };
  const Way ways[] = {{1, false}, {2, false}, {1, true}};
  std::vector<int> fade[3];  // alpha at 0.5, 1.5, … points left of the layer
  for (size_t w = 0; w < 3; ++w) {
    const int s = ways[w].scale;
    auto root = CALayer::layer();
    root->setFrame(CGRectMake(0, 0, 80, 80));
    auto l = box(CGRectMake(20, 20, 40, 40), rgb(1, 1, 1));
    l->setShadowOpacity(1);
    l->setShadowRadius(10);
    l->setShadowOffset({0, 0});
    if (ways[w].inHalfOpaqueLayer) {
      auto half = CALayer::layer();
      half->setFrame(CGRectMake(20, 20, 40, 40));
      half->setOpacity(0.5f);
      l->setFrame(CGRectMake(0, 0, 40, 40));
      half->addSublayer(l);
      root->addSublayer(half);
    } else {
      root->addSublayer(l);
    }
    const LayerPicture px(root, {80, 80}, s);
    for (int k = 0; k < 20; ++k) {
      int sum = 0;
      for (int i = 0; i < s; ++i) sum += int(px.at((19 - k) * s + i, 40 * s) >> 24);
      fade[w].push_back(sum / s);
    }
  }
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE(k + 0.5);
    EXPECT_NEAR(fade[1][size_t(k)], fade[0][size_t(k)], 8) << "scale 2 against scale 1";
    EXPECT_NEAR(fade[2][size_t(k)], fade[0][size_t(k)] / 2.0, 3) << "in the half-opaque layer";
    for (const auto& f : fade) {
      if (k == 0) continue;
      EXPECT_LE(f[size_t(k)], f[size_t(k - 1)]) << "fades outwards";
      if (f[size_t(k - 1)] > 4) {
        EXPECT_GT(f[size_t(k)], 0) << "no cut-off edge";
      }
    }
  }
  EXPECT_GT(fade[0][0], 60) << "dark next to the layer";
}

}  // namespace
