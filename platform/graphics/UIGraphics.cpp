/*
 * Keeps a stack of drawing contexts per thread, whose top is where UIKit-style drawing goes. Image
 * contexts are created here, while existing contexts are pushed as they are. Each kind has its own
 * call to take it off, and the calls must nest: the wrong one leaves the stack unchanged. The
 * image has to be fetched before its context is ended.
 */
#include "platform/graphics/UIGraphics.h"

#include "platform/graphics/UIImage.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Entry {
  CGContextRef context;
  bool imageContext = false;
  CGFloat scale = 1;
};

std::vector<Entry>& stack() {
  thread_local std::vector<Entry> s;
  return s;
}

std::atomic<double> g_screenScale{2.0};

}  // namespace

CGFloat UIGraphics_mainScreenScale() { return g_screenScale.load(); }
void UIGraphics_setMainScreenScale(CGFloat scale) {
  if (scale > 0) g_screenScale.store(scale);
}

void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1); }

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
  // Written as a negation so that NaN falls back to the screen scale along with 0 and negatives.
  if (!(scale > 0)) scale = UIGraphics_mainScreenScale();
  Entry e;
  e.imageContext = true;
  e.scale = scale;
  const double w = std::ceil(size.width * scale), h = std::ceil(size.height * scale);
  if (std::isfinite(w) && std::isfinite(h) && w >= 1 && h >= 1 && w <= 32767 && h <= 32767) {
    const CGBitmapInfo info = (opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Little;
    e.context = CGBitmapContextCreate(nullptr, size_t(w), size_t(h), 8, 0, CGColorSpaceCreateDeviceRGB(), info);
  }
  // h is in pixels: for 21 points at scale 2 it is 42, so y = 0 maps to 42 and y = 21 to 0.
  if (e.context) {
    // UIKit's user space: origin top-left, y down, units of points.
    CGContextConcatCTM(e.context, CGAffineTransformMake(scale, 0, 0, -scale, 0, h));
  } else {
    std::fprintf(stderr, "UIGraphicsBeginImageContext() failed to allocate CGBitmapContext: size={%g, %g}, scale=%g\n",
                 size.width, size.height, scale);
  }
  // Pushed even when creation failed, so that the matching end call removes this entry and not an
  // outer image context. Until then the current context is null and UIRectFill does nothing.
  stack().push_back(std::move(e));
}

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
  if (stack().empty() || !stack().back().imageContext || !stack().back().context) return nullptr;
  const Entry& e = stack().back();
  return UIImage::imageWithCGImage(CGBitmapContextCreateImage(e.context), e.scale, UIImageOrientationUp);
}

void UIGraphicsEndImageContext() {
  if (!stack().empty() && stack().back().imageContext) stack().pop_back();
}

CGContextRef UIGraphicsGetCurrentContext() { return stack().empty() ? nullptr : stack().back().context; }

void UIGraphicsPushContext(const CGContextRef& context) { stack().push_back(Entry{context, false, 1}); }

void UIGraphicsPopContext() {
  if (!stack().empty() && !stack().back().imageContext) stack().pop_back();
}

void UIRectFillUsingBlendMode(CGRect rect, CGBlendMode mode) {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (!c) return;
  // Keeps the blend mode from reaching later drawing.
  CGContextSaveGState(c);
  CGContextSetBlendMode(c, mode);
  CGContextFillRect(c, rect);
  CGContextRestoreGState(c);
}

void UIRectFill(CGRect rect) { UIRectFillUsingBlendMode(rect, kCGBlendModeNormal); }
