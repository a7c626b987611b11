#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using gfxtest::RGBA;

namespace {

// A w × h RGBA premultiplied-last context over its own bytes.
struct Canvas {
  size_t w, h;
  std::vector<uint8_t> px;
  CGContextRef c;
  Canvas(size_t w_, size_t h_) : w(w_), h(h_), px(w_ * h_ * 4) {
    c = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                              kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  }
  // (x, y) with y counted from the top row of memory.
  RGBA at(size_t x, size_t y) const { return gfxtest::pixel(px, w, x, y); }
};

// An image context in UIKit coordinates; returns its pixels.
std::vector<uint8_t> drawUIKit(size_t w, size_t h, const std::function<void(CGContextRef)>& f, double scale = 1) {
  UIGraphicsBeginImageContextWithOptions({double(w) / scale, double(h) / scale}, false, scale);
  f(UIGraphicsGetCurrentContext());
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return gfxtest::rgbaPixels(img->CGImage());
}

double softLight(double d, double s) {
  if (s <= 0.5) return d - (1 - 2 * s) * d * (1 - d);
  const double g = d <= 0.25 ? ((16 * d - 12) * d + 4) * d : std::sqrt(d);
  return d + (2 * s - 1) * (g - d);
}

}  // namespace

TEST(CGBlendModes, EachModeOnTwoColoursFollowsItsFormula) {
  const uint8_t D[3] = {204, 102, 51};  // 0.8, 0.4, 0.2
  const uint8_t S[3] = {51, 153, 230};  // 0.2, 0.6, 0.9
  struct Case {
    const char* name;
    CGBlendMode mode;
    double sourceAlpha;
    std::function<double(double, double)> blend;  // separable, opaque backdrop
    bool clears = false;
  } cases[] = {
      {"normal", kCGBlendModeNormal, 1, [](double, double s) { return s; }},
      {"normal half", kCGBlendModeNormal, 0.5, [](double, double s) { return s; }},
      {"multiply", kCGBlendModeMultiply, 1, [](double d, double s) { return d * s; }},
      {"screen", kCGBlendModeScreen, 1, [](double d, double s) { return d + s - d * s; }},
      {"overlay", kCGBlendModeOverlay, 1,
       [](double d, double s) { return d <= 0.5 ? 2 * d * s : 1 - 2 * (1 - d) * (1 - s); }},
      {"soft light", kCGBlendModeSoftLight, 1, softLight},
      {"clear", kCGBlendModeClear, 1, nullptr, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas cv(1, 1);
    CGContextSetRGBFillColor(cv.c, D[0] / 255.0, D[1] / 255.0, D[2] / 255.0, 1);
    CGContextFillRect(cv.c, CGRectMake(0, 0, 1, 1));
    CGContextSetBlendMode(cv.c, k.mode);
    CGContextSetRGBFillColor(cv.c, S[0] / 255.0, S[1] / 255.0, S[2] / 255.0, k.sourceAlpha);
    CGContextFillRect(cv.c, CGRectMake(0, 0, 1, 1));
    RGBA got = cv.at(0, 0);
    if (k.clears) {
      EXPECT_EQ(got, (RGBA{0, 0, 0, 0}));
      continue;
    }
    EXPECT_EQ(got[3], 255);
    for (int i = 0; i < 3; ++i) {
      const double d = D[i] / 255.0, s = S[i] / 255.0, a = k.sourceAlpha;
      const double want = ((1 - a) * d + a * k.blend(d, s)) * 255;
      EXPECT_NEAR(got[i], want, 2.0) << "channel " << i;
    }
  }
  // Destination-in and -out keep or remove the backdrop by the source's alpha.
  for (auto [mode, keep] : {std::pair{kCGBlendModeDestinationIn, true}, std::pair{kCGBlendModeDestinationOut, false}}) {
    Canvas cv(1, 1);
    CGContextSetRGBFillColor(cv.c, D[0] / 255.0, D[1] / 255.0, D[2] / 255.0, 1);
    CGContextFillRect(cv.c, CGRectMake(0, 0, 1, 1));
    CGContextSetBlendMode(cv.c, mode);
    CGContextSetRGBFillColor(cv.c, S[0] / 255.0, S[1] / 255.0, S[2] / 255.0, 0.25);
    CGContextFillRect(cv.c, CGRectMake(0, 0, 1, 1));
    const double f = keep ? 0.25 : 0.75;
    RGBA got = cv.at(0, 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], D[i] * f, 2.0) << (keep ? "in " : "out ") << i;
    EXPECT_NEAR(got[3], 255 * f, 2.0);
  }
}

TEST(CGBlendModes, DestinationInWithAnImageKeepsTheMaskedPart) {
  // The cut-out of a photo by a matte: opaque matte keeps, transparent removes.
  std::vector<uint8_t> photo{255, 0, 0, 255, 0, 255, 0, 255};
  std::vector<uint8_t> matte{255, 255, 255, 255, 0, 0, 0, 0};
  auto px = drawUIKit(2, 1, [&](CGContextRef) {
    UIImage::imageWithCGImage(gfxtest::makeImage(2, 1, photo))->drawInRect({0, 0, 2, 1});
    UIImage::imageWithCGImage(gfxtest::makeImage(2, 1, matte))->drawInRect({0, 0, 2, 1}, kCGBlendModeDestinationIn, 1);
  });
  EXPECT_EQ(px, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}));
}

// Premultiplied colours above their alpha (a filter's output marked
// premultiplied) add with saturation, as in Core Graphics: over white they
// give white, never a channel that overflowed into its neighbour.
TEST(CGBlendModes, PremultipliedColoursAboveTheirAlphaDoNotOverflow) {
  std::vector<uint8_t> bright{250, 200, 100, 128, 60, 40, 20, 128};
  Canvas canvas(2, 1);
  CGContextSetRGBFillColor(canvas.c, 1, 1, 1, 1);
  CGContextFillRect(canvas.c, CGRectMake(0, 0, 2, 1));
  CGContextDrawImage(canvas.c, CGRectMake(0, 0, 2, 1), gfxtest::makeImage(2, 1, bright));
  EXPECT_EQ(canvas.at(0, 0), (RGBA{255, 255, 100 + 127, 255}));  // red and green above the alpha of 128
  EXPECT_EQ(canvas.at(1, 0), (RGBA{60 + 127, 40 + 127, 20 + 127, 255}));
  // Over nothing the bytes come through as they are (a filter's output read back).
  Canvas clear(2, 1);
  CGContextDrawImage(clear.c, CGRectMake(0, 0, 2, 1), gfxtest::makeImage(2, 1, bright));
  EXPECT_EQ(clear.px, bright);
}

TEST(CGGradient, LinearGradientSpansTheAxisAndExtendsOnlyWhenAsked) {
  const CGFloat comps[] = {1, 0, 0, 1, 0, 0, 1, 1};
  auto g = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), comps, nullptr, 2);
  ASSERT_TRUE(g);
  {
    Canvas cv(100, 1);
    CGContextDrawLinearGradient(cv.c, g, {0, 0}, {100, 0}, 0);
    EXPECT_GE(cv.at(0, 0)[0], 250);
    EXPECT_GE(cv.at(99, 0)[2], 250);
    EXPECT_NEAR(cv.at(50, 0)[0], 127, 4);
    EXPECT_NEAR(cv.at(50, 0)[2], 127, 4);
  }
  for (auto [opts, before, after] : {std::tuple{0u, false, false},
                                     std::tuple{kCGGradientDrawsBeforeStartLocation, true, false},
                                     std::tuple{kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation, true, true}}) {
    Canvas cv(100, 1);
    CGContextDrawLinearGradient(cv.c, g, {25, 0}, {75, 0}, opts);
    EXPECT_EQ(cv.at(10, 0)[3], before ? 255 : 0) << opts;
    EXPECT_EQ(cv.at(90, 0)[3], after ? 255 : 0) << opts;
    if (before) {
      EXPECT_GE(cv.at(10, 0)[0], 250);
    }
    EXPECT_EQ(cv.at(50, 0)[3], 255);
  }
  // Components are interpolated as they are, not premultiplied: half-way from
  // transparent red to blue is half-transparent purple.
  {
    const CGFloat fade[] = {1, 0, 0, 0, 0, 0, 1, 1};
    Canvas cv(101, 1);
    CGContextDrawLinearGradient(cv.c, CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), fade, nullptr, 2),
                                {0, 0}, {101, 0}, 0);
    const RGBA mid = cv.at(50, 0);
    EXPECT_NEAR(mid[0], 64, 2);
    EXPECT_NEAR(mid[2], 64, 2);
    EXPECT_NEAR(mid[3], 128, 2);
  }
  // Vertical in UIKit space: top colour at the top.
  auto px = drawUIKit(1, 10, [&](CGContextRef c) { CGContextDrawLinearGradient(c, g, {0, 0}, {0, 10}, 0); });
  EXPECT_GE(gfxtest::pixel(px, 1, 0, 0)[0], 230);
  EXPECT_GE(gfxtest::pixel(px, 1, 0, 9)[2], 230);
}

TEST(CGContextState, TransformClipAndRestore) {
  auto px = drawUIKit(10, 10, [](CGContextRef c) {
    CGContextSaveGState(c);
    CGContextTranslateCTM(c, 5, 0);
    CGContextClipToRect(c, CGRectMake(0, 0, 2, 2));
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 10, 10));  // clipped to (5…7, 0…2)
    CGContextRestoreGState(c);
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 8, 1, 1));  // no translation, no clip
    CGContextTranslateCTM(c, 10, 0);
    CGContextRotateCTM(c, M_PI / 2);  // x axis now points down
    CGContextSetRGBFillColor(c, 0, 1, 0, 1);
    CGContextFillRect(c, CGRectMake(4, 0, 1, 1));  // lands at (9, 4)
  });
  EXPECT_EQ(gfxtest::pixel(px, 10, 5, 0), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(gfxtest::pixel(px, 10, 6, 1), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(gfxtest::pixel(px, 10, 7, 0)[3], 0);
  EXPECT_EQ(gfxtest::pixel(px, 10, 4, 0)[3], 0);
  EXPECT_EQ(gfxtest::pixel(px, 10, 0, 8), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(gfxtest::pixel(px, 10, 9, 4), (RGBA{0, 255, 0, 255}));
}

TEST(CGPaths, FillRulesAndReversedHoles) {
  auto ring = [](bool evenOdd, bool reverseInner) {
    auto p = UIBezierPath::bezierPathWithRect({0, 0, 10, 10});
    auto inner = UIBezierPath::bezierPathWithRect({3, 3, 4, 4});
    p->appendPath(reverseInner ? inner->bezierPathByReversingPath() : inner);
    p->setUsesEvenOddFillRule(evenOdd);
    return drawUIKit(10, 10, [&](CGContextRef) {
      UIColor::blackColor()->setFill();
      p->fill();
    });
  };
  struct Case {
    const char* name;
    bool evenOdd, reverse, holeEmpty;
  } cases[] = {{"nonzero same direction", false, false, false},
               {"even-odd", true, false, true},
               {"nonzero reversed hole", false, true, true}};
  for (const auto& k : cases) {
    auto px = ring(k.evenOdd, k.reverse);
    EXPECT_EQ(gfxtest::pixel(px, 10, 5, 5)[3], k.holeEmpty ? 0 : 255) << k.name;
    EXPECT_EQ(gfxtest::pixel(px, 10, 1, 1)[3], 255) << k.name;
  }
  auto p = UIBezierPath::bezierPathWithRect({0, 0, 10, 10});
  p->appendPath(UIBezierPath::bezierPathWithRect({3, 3, 4, 4}));
  p->setUsesEvenOddFillRule(true);
  EXPECT_FALSE(p->containsPoint({5, 5}));
  EXPECT_TRUE(p->containsPoint({1, 5}));
}

TEST(CGPaths, CurvesArcsAndRoundedCorners) {
  auto arc = UIBezierPath::bezierPathWithArcCenter({10, 10}, 5, 0, M_PI / 2, true);
  EXPECT_NEAR(arc->currentPoint().x, 10, 1e-9);
  EXPECT_NEAR(arc->currentPoint().y, 15, 1e-9);  // clockwise on screen: down from the right
  auto ccw = UIBezierPath::bezierPathWithArcCenter({10, 10}, 5, 0, M_PI / 2, false);
  EXPECT_NEAR(CGPathGetPathBoundingBox(ccw->CGPath()).size.width, 10, 1e-6);  // the long way round
  auto quad = UIBezierPath::bezierPath();
  quad->moveToPoint({0, 0});
  quad->addQuadCurveToPoint({10, 0}, {5, 10});
  EXPECT_NEAR(CGPathGetPathBoundingBox(quad->CGPath()).size.height, 5, 1e-6);
  EXPECT_NEAR(quad->bounds().size.height, 10, 1e-6);

  for (auto [corners, tlEmpty, trEmpty] : {std::tuple{unsigned(UIRectCornerAllCorners), true, true},
                                          std::tuple{unsigned(UIRectCornerTopRight), false, true},
                                          std::tuple{unsigned(UIRectCornerBottomLeft), false, false}}) {
    auto r = UIBezierPath::bezierPathWithRoundedRect({0, 0, 20, 20}, corners, {8, 8});
    auto px = drawUIKit(20, 20, [&](CGContextRef) {
      UIColor::blackColor()->setFill();
      r->fill();
    });
    EXPECT_EQ(gfxtest::pixel(px, 20, 0, 0)[3] == 0, tlEmpty) << corners;
    EXPECT_EQ(gfxtest::pixel(px, 20, 19, 0)[3] == 0, trEmpty) << corners;
    EXPECT_EQ(gfxtest::pixel(px, 20, 0, 19)[3] == 0, corners != UIRectCornerTopRight) << corners;
    EXPECT_EQ(gfxtest::pixel(px, 20, 10, 10)[3], 255);
  }
}

TEST(CGPaths, CornerRadiiStopAtHalfTheShorterSide) {
  // A 20 x 10 rectangle asked for radius 8 gets 5: a pill whose ends are half circles.
  for (auto path : {UIBezierPath::bezierPathWithRoundedRect({0, 0, 20, 10}, 8),
                    UIBezierPath::bezierPathWithCGPath(CGPathCreateWithRoundedRect({0, 0, 20, 10}, 8, 8, nullptr))}) {
    auto px = drawUIKit(20, 10, [&](CGContextRef) {
      UIColor::blackColor()->setFill();
      path->fill();
    });
    EXPECT_EQ(gfxtest::pixel(px, 20, 0, 0)[3], 0);
    EXPECT_GE(gfxtest::pixel(px, 20, 0, 4)[3], 200);  // (0.5, 4.5) lies 4.53 from the end's centre (5, 5)
    EXPECT_GE(gfxtest::pixel(px, 20, 19, 5)[3], 200);
    EXPECT_EQ(gfxtest::pixel(px, 20, 10, 0)[3], 255);
    EXPECT_EQ(gfxtest::pixel(px, 20, 10, 9)[3], 255);
  }
}

TEST(CGPaths, StrokeWidthCapsAndDashes) {
  auto line = [](CGLineCap cap, std::vector<CGFloat> dash) {
    return drawUIKit(20, 4, [&](CGContextRef c) {
      CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
      CGContextSetLineWidth(c, 2);
      CGContextSetLineCap(c, cap);
      CGContextSetLineDash(c, 0, dash.data(), dash.size());
      CGContextMoveToPoint(c, 4, 2);
      CGContextAddLineToPoint(c, 16, 2);
      CGContextStrokePath(c);
    });
  };
  auto solid = line(kCGLineCapButt, {});
  EXPECT_EQ(gfxtest::pixel(solid, 20, 10, 1)[3], 255);
  EXPECT_EQ(gfxtest::pixel(solid, 20, 10, 3)[3], 0);  // width 2 covers rows 1 and 2
  EXPECT_EQ(gfxtest::pixel(solid, 20, 3, 1)[3], 0);
  auto square = line(kCGLineCapSquare, {});
  EXPECT_EQ(gfxtest::pixel(square, 20, 3, 1)[3], 255);
  auto dashed = line(kCGLineCapButt, {4, 4});
  EXPECT_EQ(gfxtest::pixel(dashed, 20, 5, 1)[3], 255);   // 4…8 on
  EXPECT_EQ(gfxtest::pixel(dashed, 20, 9, 1)[3], 0);     // 8…12 off
  EXPECT_EQ(gfxtest::pixel(dashed, 20, 13, 1)[3], 255);  // 12…16 on
  // A right angle: the miter fills the outer corner, a bevel cuts it.
  for (auto [join, filled] : {std::pair{kCGLineJoinMiter, true}, std::pair{kCGLineJoinBevel, false}}) {
    auto px = drawUIKit(20, 20, [&](CGContextRef c) {
      CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
      CGContextSetLineWidth(c, 6);
      CGContextSetLineJoin(c, join);
      CGContextMoveToPoint(c, 5, 15);
      CGContextAddLineToPoint(c, 5, 5);
      CGContextAddLineToPoint(c, 15, 5);
      CGContextStrokePath(c);
    });
    EXPECT_EQ(gfxtest::pixel(px, 20, 2, 2)[3] > 128, filled) << join;
    EXPECT_EQ(gfxtest::pixel(px, 20, 6, 6)[3], 255) << join;
  }
  // Clear mode erases along a stroke (the mask painter's eraser).
  auto erased = drawUIKit(10, 4, [](CGContextRef c) {
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 10, 4));
    CGContextSetBlendMode(c, kCGBlendModeClear);
    CGContextSetLineWidth(c, 2);
    CGContextMoveToPoint(c, 0, 2);
    CGContextAddLineToPoint(c, 10, 2);
    CGContextStrokePath(c);
  });
  EXPECT_EQ(gfxtest::pixel(erased, 10, 5, 1)[3], 0);
  EXPECT_EQ(gfxtest::pixel(erased, 10, 5, 3)[3], 255);
}

TEST(CGShadowsAndLayers, ShadowFallsByItsOffsetAndLayersGroupAlpha) {
  auto px = drawUIKit(20, 20, [](CGContextRef c) {
    // Base space is y up: a negative height moves the shadow down on screen.
    CGContextSetShadowWithColor(c, {0, -6}, 0, UIColor::blackColor()->CGColor());
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, CGRectMake(5, 2, 10, 6));
  });
  EXPECT_EQ(gfxtest::pixel(px, 20, 10, 4), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(gfxtest::pixel(px, 20, 10, 11), (RGBA{0, 0, 0, 255}));
  EXPECT_EQ(gfxtest::pixel(px, 20, 10, 15)[3], 0);

  auto group = drawUIKit(10, 4, [](CGContextRef c) {
    CGContextSetAlpha(c, 0.5);
    CGContextBeginTransparencyLayer(c);
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 6, 4));
    CGContextFillRect(c, CGRectMake(4, 0, 6, 4));
    CGContextEndTransparencyLayer(c);
  });
  EXPECT_NEAR(gfxtest::pixel(group, 10, 5, 1)[3], 128, 1);  // overlap: one layer, not two
  EXPECT_NEAR(gfxtest::pixel(group, 10, 1, 1)[3], 128, 1);
}

TEST(CGShadowsAndLayers, BlurredShadowFollowsTheGaussianProfile) {
  // A wide rectangle's shadow, moved clear of it: across an edge its alpha is
  // the Gaussian's integral with sigma = blur / 2, narrow blurs at full size
  // and wide ones on a reduced copy alike; drawn twice it comes out the same.
  // The blur and the offset are in pixels whatever the scale: at scale 2 the
  // same pixels come from a rectangle of half the points.
  for (double scale : {1.0, 2.0})
  for (double sigma : {1.5, 3.0, 6.0, 16.0}) {
    SCOPED_TRACE(testing::Message() << "sigma " << sigma << ", scale " << scale);
    auto draw = [&](CGContextRef c) {
      CGContextSetShadowWithColor(c, {300, 0}, 2 * sigma, UIColor::blackColor()->CGColor());
      CGContextSetRGBFillColor(c, 1, 1, 1, 1);
      CGContextFillRect(c, CGRectMake(40 / scale, 50 / scale, 100 / scale, 200 / scale));
    };
    const auto px = drawUIKit(600, 300, draw, scale);
    int worst = 0;
    for (int x = 300; x < 480; ++x) {
      auto cdf = [&](double d) { return 0.5 * (1 + std::erf(d / (sigma * std::sqrt(2.0)))); };
      const double want = 255 * (cdf(x + 0.5 - 340) - cdf(x + 0.5 - 440));
      worst = std::max(worst, int(std::lround(std::fabs(gfxtest::pixel(px, 600, size_t(x), 150)[3] - want))));
    }
    EXPECT_LE(worst, 3);
    EXPECT_EQ(drawUIKit(600, 300, draw, scale), px);
  }
}

// Shadowed shapes many times the context's size: drawn as far as they show,
// their shadows too (the inner-shadow idiom: a far frame around a hole,
// clipped to the hole, shades the hole's edges), on the context itself and
// inside a transparency layer.
TEST(CGShadowsAndLayers, ShapesFarLargerThanTheContextCastTheirShadows) {
  const double far = 1e6;
  const CGRect hole = CGRectMake(10, 10, 20, 20);
  for (bool inLayer : {false, true}) {
    SCOPED_TRACE(inLayer ? "in a layer" : "on the context");
    auto inner = drawUIKit(40, 40, [&](CGContextRef c) {
      if (inLayer) CGContextBeginTransparencyLayer(c);
      CGContextClipToRect(c, hole);
      CGContextSetShadowWithColor(c, {0, 0}, 4, UIColor::blackColor()->CGColor());
      CGContextSetRGBFillColor(c, 1, 1, 1, 1);
      CGContextAddRect(c, CGRectMake(-far, -far, 2 * far, 2 * far));
      CGContextAddRect(c, hole);
      CGContextEOFillPath(c);
      if (inLayer) CGContextEndTransparencyLayer(c);
    });
    EXPECT_GT(gfxtest::pixel(inner, 40, 10, 20)[3], 80) << "the hole's edge is shaded";
    EXPECT_EQ(gfxtest::pixel(inner, 40, 10, 20)[0], 0);
    EXPECT_EQ(gfxtest::pixel(inner, 40, 20, 20)[3], 0) << "its middle is not";
    EXPECT_EQ(gfxtest::pixel(inner, 40, 5, 5)[3], 0) << "nothing outside the clip";

    for (double side : {2 * far, 1e12}) {
      SCOPED_TRACE(side);
      auto filled = drawUIKit(40, 40, [&](CGContextRef c) {
        if (inLayer) CGContextBeginTransparencyLayer(c);
        CGContextSetShadowWithColor(c, {0, -3}, 2, UIColor::blackColor()->CGColor());
        CGContextSetRGBFillColor(c, 1, 1, 1, 1);
        CGContextFillRect(c, CGRectMake(-side / 2, -side / 2, side, side));
        if (inLayer) CGContextEndTransparencyLayer(c);
      });
      for (size_t y : {0, 20, 39})
        for (size_t x : {0, 20, 39}) EXPECT_EQ(gfxtest::pixel(filled, 40, x, y), (RGBA{255, 255, 255, 255}));
    }
  }
}

TEST(CGPaths, ContextArcsContinueFromTheCurrentPoint) {
  auto px = drawUIKit(20, 20, [](CGContextRef c) {
    CGContextSetRGBFillColor(c, 0, 0, 0, 1);
    CGContextAddArc(c, 10, 10, 6, 0, 2 * M_PI, 0);
    CGContextFillPath(c);
  });
  EXPECT_EQ(gfxtest::pixel(px, 20, 10, 10)[3], 255);
  EXPECT_EQ(gfxtest::pixel(px, 20, 10, 5)[3], 255);
  EXPECT_EQ(gfxtest::pixel(px, 20, 2, 2)[3], 0);
  EXPECT_EQ(gfxtest::pixel(px, 20, 17, 10)[3], 0);
  // A pie slice: move to the centre, the arc joins it with a line.
  auto pie = drawUIKit(20, 20, [](CGContextRef c) {
    CGContextSetRGBFillColor(c, 0, 0, 0, 1);
    CGContextMoveToPoint(c, 10, 10);
    CGContextAddArc(c, 10, 10, 8, 0, M_PI / 2, 0);
    CGContextClosePath(c);
    CGContextFillPath(c);
    EXPECT_TRUE(CGContextIsPathEmpty(c));
  });
  EXPECT_EQ(gfxtest::pixel(pie, 20, 13, 13)[3], 255);  // the quarter towards +x, +y
  EXPECT_EQ(gfxtest::pixel(pie, 20, 6, 6)[3], 0);
  EXPECT_EQ(gfxtest::pixel(pie, 20, 13, 6)[3], 0);
}

TEST(CGContextState, ClipToMaskByGrayImageImageMaskAndAlpha) {
  std::vector<uint8_t> ramp{0, 128, 255};
  auto gray = CGImageCreate(3, 1, 8, 8, 3, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone,
                            CGDataProviderCreateWithData(ramp.data(), 3));
  auto inverse = CGImageMaskCreate(3, 1, 8, 8, 3, CGDataProviderCreateWithData(ramp.data(), 3));
  std::vector<uint8_t> rgba{0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 255};
  auto alpha = gfxtest::makeImage(3, 1, rgba);
  struct Case {
    const char* name;
    CGImageRef mask;
    int a0, a1, a2;
    bool inLayer;
  } cases[] = {{"gray", gray, 0, 128, 255, false},
               {"image mask", inverse, 255, 127, 0, false},
               {"alpha", alpha, 0, 128, 255, false},
               {"gray, drawn in a transparency layer", gray, 0, 128, 255, true}};
  for (const auto& k : cases) {
    Canvas cv(3, 1);
    CGContextSaveGState(cv.c);
    CGContextClipToMask(cv.c, CGRectMake(0, 0, 3, 1), k.mask);
    if (k.inLayer) CGContextBeginTransparencyLayer(cv.c);
    CGContextSetRGBFillColor(cv.c, 1, 0, 0, 1);
    CGContextFillRect(cv.c, CGRectMake(0, 0, 3, 1));
    if (k.inLayer) CGContextEndTransparencyLayer(cv.c);
    CGContextRestoreGState(cv.c);
    EXPECT_NEAR(cv.at(0, 0)[3], k.a0, 2) << k.name;
    EXPECT_NEAR(cv.at(1, 0)[3], k.a1, 2) << k.name;
    EXPECT_NEAR(cv.at(2, 0)[3], k.a2, 2) << k.name;
    EXPECT_EQ(cv.at(2, 0)[0], cv.at(2, 0)[3]) << k.name;  // red, premultiplied
    // Restored: no mask any more.
    CGContextSetRGBFillColor(cv.c, 0, 0, 1, 1);
    CGContextFillRect(cv.c, CGRectMake(0, 0, 3, 1));
    EXPECT_EQ(cv.at(0, 0), (RGBA{0, 0, 255, 255})) << k.name;
  }
}

TEST(UIGraphicsContext, SizeScaleOpacityAndStack) {
  UIGraphicsBeginImageContextWithOptions({10.25, 3}, true, 2);
  CGContextRef outer = UIGraphicsGetCurrentContext();
  ASSERT_TRUE(outer);
  UIGraphicsBeginImageContextWithOptions({1, 1}, false, 0);
  EXPECT_NE(UIGraphicsGetCurrentContext(), outer);
  auto inner = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  EXPECT_EQ(inner->scale(), UIGraphics_mainScreenScale());
  EXPECT_EQ(UIGraphicsGetCurrentContext(), outer);
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  EXPECT_EQ(CGImageGetWidth(img->CGImage()), 21u);
  EXPECT_EQ(CGImageGetHeight(img->CGImage()), 6u);
  EXPECT_EQ(CGImageGetAlphaInfo(img->CGImage()), kCGImageAlphaNoneSkipFirst);
  EXPECT_EQ(gfxtest::pixel(gfxtest::rgbaPixels(img->CGImage()), 21, 3, 3), (RGBA{0, 0, 0, 255}));
  EXPECT_FALSE(UIGraphicsGetCurrentContext());
}

TEST(CGContextState, FillComponentsOutsideZeroToOneAreHeldAtTheLimits) {
  Canvas cv(1, 1);
  CGContextSetRGBFillColor(cv.c, 1.5, -0.5, 0.5, 2);
  CGContextFillRect(cv.c, CGRectMake(0, 0, 1, 1));
  EXPECT_EQ(cv.at(0, 0), (RGBA{255, 0, 128, 255}));
}

namespace {

// A path's elements as (type, end point) pairs and its curves' control points.
struct Shape {
  std::vector<CGPathElementType> types;
  std::vector<CGPoint> ends;
  std::vector<CGPathElement> all;
};

Shape shapeOf(const CGPathRef& path) {
  Shape s;
  for (const auto& e : path->elements) {
    s.types.push_back(e.type);
    s.all.push_back(e);
    const int last = e.type == kCGPathElementAddCurveToPoint       ? 2
                     : e.type == kCGPathElementAddQuadCurveToPoint ? 1
                                                                   : 0;
    s.ends.push_back(e.type == kCGPathElementCloseSubpath ? CGPoint{NAN, NAN} : e.points[last]);
  }
  return s;
}

bool near(CGPoint a, CGPoint b) { return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9; }

}  // namespace

// A quarter turn is one cubic whose handles lie 4/3 · tan(π/8) of the
// radius along the tangents; a turn is cut in quarters or less.
TEST(CGPaths, ArcElementsTheirHandlesAndDirections) {
  auto quarter = CGPathCreateMutable();
  CGPathAddArc(quarter, nullptr, 0, 0, 2, 0, M_PI / 2, false);
  const Shape q = shapeOf(quarter);
  ASSERT_EQ(q.types.size(), 2u);
  const double k = 2 * 4.0 / 3.0 * std::tan(M_PI / 8);  // 1.1046
  EXPECT_TRUE(near(q.ends[0], {2, 0}));
  EXPECT_TRUE(near(q.all[1].points[0], {2, k}));
  EXPECT_TRUE(near(q.all[1].points[1], {k, 2}));
  EXPECT_TRUE(near(q.all[1].points[2], {0, 2}));

  // The number of cubics for an arc from `start` to `end`, and where it ends.
  struct Case {
    const char* what;
    double start, end;
    bool clockwise;
    size_t curves;
    CGPoint last;
  } const cases[] = {
      {"quarter, rounding kept", 0.7, 0.7 + M_PI / 2, false, 1, {std::cos(0.7 + M_PI / 2), std::sin(0.7 + M_PI / 2)}},
      {"clockwise the long way", 0, M_PI / 2, true, 3, {0, 1}},
      {"backwards taken forwards", 0, -5 * M_PI / 2, false, 3, {0, -1}},
      {"more than a turn forwards", 0, 3 * M_PI, false, 4, {1, 0}},
      {"forwards taken clockwise", 0, 5 * M_PI / 2, true, 3, {0, 1}},
      {"more than a turn clockwise", 0, -3 * M_PI, true, 4, {1, 0}},
      {"no sweep", 1, 1, false, 0, {std::cos(1.0), std::sin(1.0)}},
      {"no sweep clockwise", 1, 1, true, 0, {std::cos(1.0), std::sin(1.0)}},
  };
  for (const Case& c : cases) {
    auto p = CGPathCreateMutable();
    CGPathAddArc(p, nullptr, 0, 0, 1, c.start, c.end, c.clockwise);
    const Shape s = shapeOf(p);
    EXPECT_EQ(s.types.size(), c.curves + 1) << c.what;
    EXPECT_TRUE(near(s.ends.back(), c.last)) << c.what << ": " << s.ends.back().x << ", " << s.ends.back().y;
    // The first cubic leaves in the arc's direction.
    if (c.curves > 0) {
      const CGPoint h = s.all[1].points[0], a = s.ends[0];
      const double turn = (h.x - a.x) * -a.y + (h.y - a.y) * a.x;  // along the counter-clockwise tangent
      EXPECT_EQ(turn > 0, !c.clockwise) << c.what;
    }
  }

  // After a current point an arc begins with a line to its start; an ellipse
  // always begins its own subpath.
  auto joined = CGPathCreateMutable();
  CGPathMoveToPoint(joined, nullptr, 0, 0);
  CGPathAddArc(joined, nullptr, 10, 0, 2, 0, M_PI / 2, false);
  CGPathAddEllipseInRect(joined, nullptr, {{20, 0}, {4, 2}});
  const Shape j = shapeOf(joined);
  ASSERT_GE(j.types.size(), 4u);
  EXPECT_EQ(j.types[1], kCGPathElementAddLineToPoint);
  EXPECT_TRUE(near(j.ends[1], {12, 0}));
  EXPECT_EQ(j.types[3], kCGPathElementMoveToPoint);
  EXPECT_TRUE(near(j.ends[3], {24, 1}));
  // The ellipse is made in its rectangle, then moved by the transform.
  auto moved = CGPathCreateMutable();
  const CGAffineTransform shift = CGAffineTransformMakeTranslation(10, 0);
  CGPathAddEllipseInRect(moved, &shift, {{0, 0}, {4, 2}});
  EXPECT_TRUE(near(shapeOf(moved).ends[0], {14, 1}));
}

// Corners are TL, TR, BR, BL; each rounded corner is an arc, a square one
// a plain corner; unequal radii take the smaller.
TEST(CGPaths, RoundedRectElementsPerCorner) {
  auto some = UIBezierPath::bezierPathWithRoundedRect({0, 0, 20, 10}, UIRectCornerTopRight | UIRectCornerBottomLeft,
                                                      {3, 3});
  const Shape s = shapeOf(some->CGPath());
  // Each arc starts with a line to its start, which the side before reached already.
  const auto M = kCGPathElementMoveToPoint, L = kCGPathElementAddLineToPoint, C = kCGPathElementAddCurveToPoint;
  EXPECT_EQ(s.types, (std::vector<CGPathElementType>{M, L, L, C, L, L, L, C, L, kCGPathElementCloseSubpath}));
  const CGPoint ends[] = {{0, 0}, {17, 0}, {17, 0}, {20, 3}, {20, 10}, {3, 10}, {3, 10}, {0, 7}, {0, 0}};
  for (size_t i = 0; i < std::size(ends) && i < s.ends.size(); ++i)
    EXPECT_TRUE(near(s.ends[i], ends[i])) << i << ": " << s.ends[i].x << ", " << s.ends[i].y;

  struct Case {
    const char* what;
    CGPathRef path;
    CGPoint start;
  } const cases[] = {
      {"UIKit, wider than high", UIBezierPath::bezierPathWithRoundedRect({0, 0, 20, 10}, UIRectCornerAllCorners, {4, 2})->CGPath(), {2, 0}},
      {"UIKit, higher than wide", UIBezierPath::bezierPathWithRoundedRect({0, 0, 20, 10}, UIRectCornerAllCorners, {1, 3})->CGPath(), {1, 0}},
      {"Core Graphics", CGPathCreateWithRoundedRect({{0, 0}, {20, 10}}, 4, 2, nullptr), {2, 0}},
      {"negative radii square the corners", UIBezierPath::bezierPathWithRoundedRect({0, 0, 20, 10}, UIRectCornerAllCorners, {-3, -3})->CGPath(), {0, 0}},
  };
  for (const Case& c : cases) EXPECT_TRUE(near(shapeOf(c.path).ends[0], c.start)) << c.what;
  EXPECT_EQ(shapeOf(UIBezierPath::bezierPathWithRoundedRect({0, 0, 20, 10}, UIRectCornerAllCorners, {-3, -3})->CGPath()).types.size(), 6u);
}

TEST(CGPaths, CurrentPointBoundsAndReversal) {
  auto p = CGPathCreateMutable();
  CGPathCloseSubpath(p);
  EXPECT_TRUE(CGPathIsEmpty(p));  // closing nothing adds nothing
  CGPathMoveToPoint(p, nullptr, 1, 1);
  CGPathAddQuadCurveToPoint(p, nullptr, 5, 10, 10, 0);
  EXPECT_TRUE(near(CGPathGetCurrentPoint(p), {10, 0}));
  CGPathAddCurveToPoint(p, nullptr, 11, 5, 12, -5, 18, 1);
  EXPECT_TRUE(near(CGPathGetCurrentPoint(p), {18, 1}));
  // Control points count for the bounding box.
  const CGRect box = CGPathGetBoundingBox(p);
  EXPECT_EQ(box, (CGRect{{1, -5}, {17, 15}}));
  CGPathCloseSubpath(p);
  EXPECT_TRUE(near(CGPathGetCurrentPoint(p), {1, 1}));  // back at the subpath's start
  auto quad = CGPathCreateMutable();
  CGPathMoveToPoint(quad, nullptr, 0, 0);
  CGPathAddQuadCurveToPoint(quad, nullptr, 5, 10, 10, 0);
  EXPECT_EQ(CGPathGetBoundingBox(quad), (CGRect{{0, 0}, {10, 10}}));

  // Reversed, a cubic swaps its handles and a closed subpath stays closed.
  auto c = UIBezierPath::bezierPath();
  c->moveToPoint({0, 0});
  c->addCurveToPoint({5, 0}, {1, 2}, {3, 4});
  c->closePath();
  const Shape r = shapeOf(c->bezierPathByReversingPath()->CGPath());
  ASSERT_EQ(r.types.size(), 3u);
  EXPECT_TRUE(near(r.ends[0], {5, 0}));
  EXPECT_TRUE(near(r.all[1].points[0], {3, 4}));
  EXPECT_TRUE(near(r.all[1].points[1], {1, 2}));
  EXPECT_TRUE(near(r.all[1].points[2], {0, 0}));
  EXPECT_EQ(r.types[2], kCGPathElementCloseSubpath);
}

// A UIBezierPath strokes with its own width, cap, join, miter limit and dash.
TEST(CGPaths, BezierPathStrokeSettings) {
  auto stroke = [](const std::function<void(UIBezierPath&)>& set, const std::function<void(UIBezierPath&)>& shape) {
    return drawUIKit(20, 20, [&](CGContextRef) {
      auto p = UIBezierPath::bezierPath();
      shape(*p);
      set(*p);
      UIColor::blackColor()->setStroke();
      p->stroke();
    });
  };
  auto line = [](UIBezierPath& p) {
    p.moveToPoint({4, 10});
    p.addLineToPoint({16, 10});
  };
  auto corner = [](UIBezierPath& p) {
    p.moveToPoint({5, 15});
    p.addLineToPoint({5, 5});
    p.addLineToPoint({15, 5});
  };
  // Dash 4 on, 4 off from phase 2: on 4…6, off 6…10, on 10…14.
  const auto dashed = stroke(
      [](UIBezierPath& p) {
        p.setLineWidth(2);
        const CGFloat d[] = {4, 4};
        p.setLineDash(d, 2, 2);
      },
      line);
  EXPECT_EQ(gfxtest::pixel(dashed, 20, 4, 9)[3], 255);
  EXPECT_EQ(gfxtest::pixel(dashed, 20, 7, 9)[3], 0);
  EXPECT_EQ(gfxtest::pixel(dashed, 20, 11, 9)[3], 255);
  const auto capped = stroke(
      [](UIBezierPath& p) {
        p.setLineWidth(2);
        p.setLineCapStyle(kCGLineCapSquare);
      },
      line);
  EXPECT_EQ(gfxtest::pixel(capped, 20, 3, 9)[3], 255);
  // Width 6 at a right angle: a miter reaches (2, 2) unless the join bevels
  // or the limit (under √2 here) cuts it.
  struct Case {
    CGLineJoin join;
    CGFloat limit;
    bool filled;
  } const cases[] = {{kCGLineJoinMiter, 10, true}, {kCGLineJoinBevel, 10, false}, {kCGLineJoinMiter, 1.2, false}};
  for (const Case& k : cases) {
    const auto px = stroke(
        [&](UIBezierPath& p) {
          p.setLineWidth(6);
          p.setLineJoinStyle(k.join);
          p.setMiterLimit(k.limit);
        },
        corner);
    EXPECT_EQ(gfxtest::pixel(px, 20, 2, 2)[3] > 128, k.filled) << k.join << " " << k.limit;
  }
}

// A hard shadow is its colour at the colour's alpha: the alpha rounds to
// nearest and the premultiplied components truncate (101 · 128 / 255 =
// 50.7 gives 50). CGContextSetShadow's own colour is black at a third.
TEST(CGShadowsAndLayers, HardShadowTintAndDefaultColour) {
  auto shadowed = [](const std::function<void(CGContextRef)>& set) {
    return drawUIKit(10, 20, [&](CGContextRef c) {
      set(c);
      CGContextSetRGBFillColor(c, 1, 1, 1, 1);
      CGContextFillRect(c, CGRectMake(2, 0, 6, 4));
    });
  };
  const auto tinted = shadowed([](CGContextRef c) {
    CGContextSetShadowWithColor(c, {0, -10}, 0, CGColorCreateGenericRGB(101 / 255.0, 3 / 255.0, 254 / 255.0, 128 / 255.0));
  });
  EXPECT_EQ(gfxtest::pixel(tinted, 10, 5, 12), (RGBA{50, 1, 127, 128}));
  EXPECT_EQ(gfxtest::pixel(tinted, 10, 5, 2), (RGBA{255, 255, 255, 255}));
  const auto plain = shadowed([](CGContextRef c) { CGContextSetShadow(c, {0, -10}, 0); });
  EXPECT_EQ(gfxtest::pixel(plain, 10, 5, 12), (RGBA{0, 0, 0, 85}));
}

// Stops sit at their locations (sorted), or evenly without them; grey
// components are a level and an alpha.
TEST(CGGradient, StopLocationsOrderAndGreyComponents) {
  const CGFloat rgb[] = {0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 0, 1};  // blue, red, green
  const CGFloat at[] = {1, 0, 0.25};
  struct Case {
    const char* what;
    const CGFloat* locations;
    int x;
    RGBA want;
  } const cases[] = {
      {"green at a quarter", at, 25, {0, 255, 0, 255}},
      {"a third of the way on to blue", at, 50, {0, 170, 85, 255}},
      {"even: red in the middle", nullptr, 50, {255, 0, 0, 255}},
      {"even: half-way to green", nullptr, 75, {128, 128, 0, 255}},
  };
  for (const Case& c : cases) {
    Canvas cv(101, 1);
    CGContextDrawLinearGradient(cv.c, CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), rgb, c.locations, 3),
                                {0.5, 0}, {100.5, 0}, 0);
    const RGBA p = cv.at(size_t(c.x), 0);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], c.want[k], 3) << c.what << " channel " << k;
  }
  const CGFloat grey[] = {0, 1, 1, 0.5};
  Canvas cv(101, 1);
  // Extended both ways, so that the end pixels are covered whole.
  CGContextDrawLinearGradient(cv.c, CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceGray(), grey, nullptr, 2),
                              {0.5, 0}, {100.5, 0}, kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
  EXPECT_EQ(cv.at(0, 0), (RGBA{0, 0, 0, 255}));
  EXPECT_NEAR(cv.at(100, 0)[3], 128, 2);
  EXPECT_NEAR(cv.at(100, 0)[0], 128, 2);  // white at half alpha, premultiplied
}
