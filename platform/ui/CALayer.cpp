/*
 * Holds a tree of layers, works out which device pixels have changed since the last screen frame,
 * and paints the tree into a context. The setters here start an animation, store the model value
 * and give the layer a new version stamp; collectScreenDamage then compares stamps with what it
 * recorded last time and lists the areas to redraw. It has to run before renderTreeInContext in a
 * screen frame, because renderSelf skips trees by those same records. Translucent, masked or
 * shadowed layers go through renderGroup, which keeps their pixels between frames under a hash of
 * everything they show.
 */
#include "platform/ui/CALayer.h"

#include "platform/foundation/Clock.h"
#include "platform/graphics/ContextPrivate.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIAnimationPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>

namespace {

// Where layers taken out of their trees were last drawn on screen.
std::vector<CGRect>& detachedAreas() {
  // Filled by removeFromSuperlayer and emptied by takeDetachedAreas. The rectangles are in device
  // pixels, like the screen records they come from.
  static std::vector<CGRect> areas;
  return areas;
}

// One hook serves all layers. It is empty until setChangeHook gives it a function, so callers test
// it first.
std::function<void()>& changeHook() {
  static std::function<void()> hook;
  return hook;
}

// A null colour becomes four zeros, transparent black, so that a change from or to no colour can
// be animated component by component.
std::vector<double> rgbaOf(const CGColorRef& c) {
  CGFloat v[4] = {0, 0, 0, 0};
  if (c) c->getRGBA(v);
  return {v[0], v[1], v[2], v[3]};
}

CGColorRef colorOf(const std::vector<double>& v) {
  if (v.size() != 4) return nullptr;
  return CGColorCreateGenericRGB(v[0], v[1], v[2], v[3]);
}

// The square root of the area factor, so turning or mirroring does not alter it: a matrix with a =
// 2 and d = -2 has determinant -4 and gives 2. Uneven scales give their geometric mean, 1 by 4
// also giving 2. A matrix that flattens everything answers 1, which keeps the result usable as a
// factor.
double deviceScale(const CGContextRef& ctx) {
  const CGAffineTransform t = CGContextGetCTM(ctx);
  const double s = std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
  return s > 0 ? s : 1;
}

// Draws an image upright into a rectangle of a y-down user space.
void drawImageFlipped(const CGContextRef& ctx, CGRect r, const CGImageRef& image) {
  if (!image || r.size.width <= 0 || r.size.height <= 0) return;
  CGContextSaveGState(ctx);
  // The origin goes to the rectangle's far edge and y is turned there. With y 10 and height 20,
  // the image's top at 20 in the turned space lands at 30 - 20 = 10, the upper edge.
  CGContextTranslateCTM(ctx, r.origin.x, r.origin.y + r.size.height);
  CGContextScaleCTM(ctx, 1, -1);
  CGContextDrawImage(ctx, CGRectMake(0, 0, r.size.width, r.size.height), image);
  CGContextRestoreGState(ctx);
}

// A y-down bitmap context of size × scale, as the platform's image contexts.
CGContextRef makeBitmap(CGSize size, double scale, size_t* pw, size_t* ph) {
  // Part pixels round up so the last row and column are not lost: 10.3 points at scale 2 are 20.6,
  // so 21 pixels.
  const double w = std::ceil(size.width * scale), h = std::ceil(size.height * scale);
  // Written as a condition that must hold, so that a NaN size fails it as well as one that is
  // empty or too large. Callers have to expect null, and pw and ph are then left as they were.
  if (!(w >= 1 && h >= 1 && w <= 16384 && h <= 16384)) return nullptr;
  auto c = CGBitmapContextCreate(nullptr, size_t(w), size_t(h), 8, 0, CGColorSpaceCreateDeviceRGB(),
                                 kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  if (!c) return nullptr;
  // Sends y 0 to the top row and lets y grow downwards. The shift is the rounded pixel height, not
  // size times scale, so the origin falls exactly on a pixel corner.
  CGContextConcatCTM(c, CGAffineTransformMake(scale, 0, 0, -scale, 0, h));
  *pw = size_t(w);
  *ph = size_t(h);
  return c;
}

// Clips to the rounded bounds (or the plain ones when `rounded` is null).
void clipToShape(const CGContextRef& ctx, CGRect b, const CGPathRef& rounded) {
  // The clip narrows the one already set and nothing here undoes it, so the caller needs a saved
  // graphics state around it.
  if (rounded) {
    CGContextAddPath(ctx, rounded);
    CGContextClip(ctx);
  } else {
    CGContextClipToRect(ctx, b);
  }
}

// Looks at byte 3 of each pixel, which is alpha in the little-endian ARGB layout that makeBitmap
// asks for. Another pixel format would need another offset. Rows are stepped by the context's own
// row length, which may include padding.
bool allTransparent(const CGContextRef& c) {
  const auto* p = static_cast<const uint8_t*>(CGBitmapContextGetData(c));
  const size_t rows = CGBitmapContextGetHeight(c), bpr = CGBitmapContextGetBytesPerRow(c);
  const size_t w = CGBitmapContextGetWidth(c);
  for (size_t y = 0; y < rows; ++y)
    for (size_t x = 0; x < w; ++x)
      if (p[y * bpr + x * 4 + 3]) return false;
  return true;
}

}  // namespace

// Maps elapsed time, 0 to 1, to progress along the curve. A curve value that is not listed falls
// to the default, ease in and out, where t = 0.5 gives s = 0.5 and y = 0.375 + 0.125 = 0.5.
double CAAnimation_ease(unsigned curve, double t) {
  t = std::clamp(t, 0.0, 1.0);
  double x1, y1, x2, y2;
  switch (curve) {
    case UIViewAnimationCurveLinear: return t;
    case UIViewAnimationCurveEaseIn: x1 = 0.42, y1 = 0, x2 = 1, y2 = 1; break;
    case UIViewAnimationCurveEaseOut: x1 = 0, y1 = 0, x2 = 0.58, y2 = 1; break;
    default: x1 = 0.42, y1 = 0, x2 = 0.58, y2 = 1; break;
  }
  // Cubic Bézier from (0,0) to (1,1): find s with x(s) = t by bisection, answer y(s).
  auto bez = [](double p1, double p2, double s) {
    const double u = 1 - s;
    // The end points are 0 and 1, so the first Bernstein term drops out and the last is just s
    // cubed.
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  double lo = 0, hi = 1;
  // With both x control values between 0 and 1, x(s) does not fall, so halving the interval closes
  // in on the one answer. Sixty halvings go past what a double can tell apart.
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (bez(x1, x2, mid) < t ? lo : hi) = mid;
  }
  return bez(y1, y2, (lo + hi) / 2);
}

CGRect CALayer_rectForGravity(const std::string& g, CGRect b, CGSize c) {
  // Content without a size takes the whole bounds, which also keeps the divisions below away from
  // zero.
  if (g == kCAGravityResize || c.width <= 0 || c.height <= 0) return b;
  if (g == kCAGravityResizeAspect || g == kCAGravityResizeAspectFill) {
    const double sx = b.size.width / c.width, sy = b.size.height / c.height;
    // The smaller factor fits the content inside, the larger covers the bounds. For 50×50 content
    // in bounds of 100×50 the factors are 2 and 1: aspect gives 50×50 starting at x 25, aspect
    // fill gives 100×100 starting at y -25.
    const double s = g == kCAGravityResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    const CGSize sz{c.width * s, c.height * s};
    return {{b.origin.x + (b.size.width - sz.width) / 2, b.origin.y + (b.size.height - sz.height) / 2}, sz};
  }
  // The other gravities keep the content's size. It starts centred and each test below moves one
  // axis to an edge; the searches leave out the first letter so that they match it in either case,
  // alone or after top or bottom.
  double x = b.origin.x + (b.size.width - c.width) / 2, y = b.origin.y + (b.size.height - c.height) / 2;
  if (g.find("eft") != std::string::npos) x = b.origin.x;
  if (g.find("ight") != std::string::npos) x = b.origin.x + b.size.width - c.width;
  if (g == kCAGravityTop || g == kCAGravityTopLeft || g == kCAGravityTopRight) y = b.origin.y;
  if (g == kCAGravityBottom || g == kCAGravityBottomLeft || g == kCAGravityBottomRight)
    y = b.origin.y + b.size.height - c.height;
  return {{x, y}, c};
}

namespace {

// All layers share one counter, so a stamp is not given twice. It starts at 1, leaving 0 free for
// collectScreenDamage to mean that there is no mask.
uint64_t nextVersion() {
  static uint64_t count = 0;
  return ++count;
}

}  // namespace

// The stamp is taken at birth because group image keys mix a layer's address with its version: a
// new layer at a freed layer's address must not match an old key.
CALayer::CALayer() : shadowColor_(CGColorCreateGenericRGB(0, 0, 0, 1)) { version_ = contentVersion_ = nextVersion(); }

CALayer::~CALayer() {
  // Sublayers can outlive this layer if others hold them, and their link upwards is a plain
  // pointer, so it has to be cleared here.
  for (auto& s : sublayers_) s->superlayer_ = nullptr;
  if (mask_) mask_->isMask_ = false;
}

void CALayer::setChangeHook(std::function<void()> hook) { changeHook() = std::move(hook); }

// For changes to what the layer itself shows. Both stamps move, so its own group image is drawn
// again as well as the images of groups above it.
void CALayer::changed() {
  version_ = contentVersion_ = nextVersion();
  if (changeHook()) changeHook()();
}

// For changes to where or how strongly the layer is composited. contentVersion_ stays, so
// renderGroup can reuse this layer's image, while the new version_ still reaches the damage pass
// and the keys of groups around it.
void CALayer::moved() {
  version_ = nextVersion();
  if (changeHook()) changeHook()();
}

CGRect CALayerDelegate::directDrawingBounds(const CALayer* layer) const { return layer->bounds(); }

// ---- what the screen must draw again ----

namespace {

// State of the current screen redraw, read by renderSelf and renderGroup. ctx is nulled while a
// group is painted, which turns skipping off; display keeps its value then, so group images are
// still kept. Both are plain pointers and do not keep the context alive.
struct ScreenCull {
  const CGContext* ctx = nullptr;
  CGRect pixels = CGRectNull;
  uint64_t frame = 0;
  const CGContext* display = nullptr;  // the display's context (its group images are kept)
} gCull;

// A device rectangle grown to whole pixels and a pixel more for
// anti-aliased edges.
CGRect pixelArea(CGRect r) {
  // A null rectangle means nothing drawn and has to stay null. Otherwise edges at 3.2 and 7.5
  // become 3 and 8, then 1 and 10.
  if (CGRectIsNull(r)) return r;
  return CGRectInset(CGRectIntegral(r), -2, -2);
}

}  // namespace

// Adds to what the caller's list already holds and then empties the store, so an area is handed
// over once.
void CALayer::takeDetachedAreas(std::vector<CGRect>& into) {
  into.insert(into.end(), detachedAreas().begin(), detachedAreas().end());
  detachedAreas().clear();
}

// The frame number must be the one collectScreenDamage was given for this redraw, or renderSelf
// finds no matching records and skips nothing.
void CALayer::setScreenCull(const CGContext* ctx, CGRect pixels, uint64_t frame) { gCull = {ctx, pixels, frame, ctx}; }

// Walks the tree, adds the areas to redraw to d.areas, and returns the device area this tree
// covers within the clips above it. It also writes screen_, the record renderSelf uses to skip the
// tree. A hidden or fully transparent layer gets a null area and its sublayers are not visited, so
// just the place where it was last drawn is listed.
CGRect CALayer::collectScreenDamage(const CGAffineTransform& toDevice, ScreenDamage& d) {
  // The copy carries animated values but no sublayers, mask or delegate. Those are read from this
  // layer throughout, and geometry from p.
  Ref pres = !animations_.empty() ? presentationLayer() : nullptr;
  const CALayer& p = pres ? *pres : *this;
  const CGAffineTransform m = CGAffineTransformConcat(p.transformToSuperlayer(), toDevice);
  // Comparing the list's length after the sublayers' visits shows whether anything below reported
  // a change.
  const size_t before = d.areas.size();
  CGRect tree = CGRectNull;
  const bool shown = !p.hidden_ && p.opacity_ > 0;
  const bool shadow = p.shadowOpacity_ > 0 && p.shadowColor_ && p.shadowColor_->alpha() > 0;
  if (shown) {
    CGRect own = p.paintedBounds();
    if (contents_) {
      const CGSize px{double(CGImageGetWidth(contents_)) / contentsScale_,
                      double(CGImageGetHeight(contents_)) / contentsScale_};
      own = CGRectUnion(own, CALayer_rectForGravity(contentsGravity_, p.bounds_, px));
    }
    if (delegate_ && delegate_->drawsLayerDirectly(this)) own = CGRectUnion(own, delegate_->directDrawingBounds(this));
    CGRect sublayers = CGRectNull;
    // The clip is narrowed for the sublayers and put back for the siblings visited after this
    // layer.
    const CGRect outerClip = d.clip;
    if (p.masksToBounds_) d.clip = CGRectIntersection(d.clip, pixelArea(CGRectApplyAffineTransform(p.bounds_, m)));
    for (auto& s : sublayers_) sublayers = CGRectUnion(sublayers, s->collectScreenDamage(m, d));
    d.clip = outerClip;
    if (p.masksToBounds_ && !CGRectIsNull(sublayers))
      sublayers = CGRectIntersection(sublayers, pixelArea(CGRectApplyAffineTransform(p.bounds_, m)));
    tree = CGRectUnion(pixelArea(CGRectApplyAffineTransform(own, m)), sublayers);
    // renderSelf clips to the bounds before it draws the shadow, so a masking layer's shadow
    // cannot show outside them and adds no area.
    if (shadow && !p.masksToBounds_) {
      // The blur reaches past the offset shape (device pixels, as drawn).
      const CGRect shape = shadowPath_ ? CGRectApplyAffineTransform(CGPathGetBoundingBox(shadowPath_), m) : tree;
      // The offset is a direction, not a place, so the translation is left out.
      const CGSize off = CGSizeApplyAffineTransform(p.shadowOffset_, CGAffineTransformMake(m.a, m.b, m.c, m.d, 0, 0));
      const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
      // With radius 4 at scale 2 this is (12 + 2) * 2 + 2 = 30 device pixels on each side.
      const CGFloat reach = (3 * p.shadowRadius_ + 2) * scale + 2;
      tree = CGRectUnion(tree, CGRectIntegral(CGRectInset(CGRectOffset(shape, off.width, off.height), -reach, -reach)));
    }
  }
  // What shows of it: inside the clips of the layers above.
  tree = CGRectIntersection(tree, d.clip);
  // This must stay the same test as in renderSelf, or a layer composited as a whole would be
  // redrawn in part.
  const bool group = shown && (p.opacity_ < 1 || mask_ || (shadow && !shadowPath_));
  const uint64_t maskVersion = mask_ ? mask_->version_ : 0;
  const bool animating = pres && hasAnimations();
  ScreenRecord& r = screen_;
  // frame 0 means no record: not yet collected, or taken out of its tree. The matrix comparison
  // catches a superlayer that moved, since that leaves this layer's own version alone. The
  // recorded animating flag gives one more redraw after an animation ends, to replace its last
  // intermediate picture.
  const bool changedHere = r.frame == 0 || r.version != version_ || r.mask != mask_.get() ||
                           r.maskVersion != maskVersion || animating || r.animating || !(r.toDevice == m);
  // A change inside a group redraws all of it (its shadow and opacity come from the whole).
  if (changedHere || (group && d.areas.size() > before)) {
    // Both the old and the new area are needed: a moved layer must be wiped where it was and drawn
    // where it is.
    if (!CGRectIsNull(r.tree)) d.areas.push_back(r.tree);
    if (!CGRectIsNull(tree)) d.areas.push_back(tree);
  }
  // Written on unchanged layers too, because renderSelf accepts a record only when its frame
  // number is the current one.
  r = {d.frame, version_, maskVersion, mask_.get(), m, tree, animating};
  return tree;
}

void CALayer::setBounds(CGRect b) {
  // Has to come before the store, as modelValue reads the value the animation starts from. The
  // other animated setters keep the same order.
  uikit::animateChange(*this, "bounds", modelValue("bounds"),
                       {b.origin.x, b.origin.y, b.size.width, b.size.height});
  bounds_ = b;
  changed();
}

void CALayer::setPosition(CGPoint p) {
  uikit::animateChange(*this, "position", modelValue("position"), {p.x, p.y});
  position_ = p;
  moved();
}

namespace {

// A transform as rotation · (scale with shear) and translation: {sx, sy,
// angle, shear, tx, ty}. Animations move these, so a turn stays a turn and
// a zoom a zoom on the way (the matrix's components would shrink a turning
// layer through its middle).
std::vector<double> decompose(const CGAffineTransform& t) {
  // The first column's length is sx and its direction the angle; turning the second column back by
  // that angle leaves the shear and sy. A quarter turn (0, 1, -1, 0) gives sx 1, angle π/2, sy 1
  // and shear 0. A mirror image shows as a negative sy, and a zero first column takes angle 0.
  const double sx = std::hypot(t.a, t.b);
  const double angle = sx > 0 ? std::atan2(t.b, t.a) : 0;
  const double co = std::cos(angle), si = std::sin(angle);
  return {sx, -si * t.c + co * t.d, angle, co * t.c + si * t.d, t.tx, t.ty};
}

// The exact reverse of decompose, so the order of the six values must match in both.
CGAffineTransform compose(const std::vector<double>& v) {
  const double sx = v[0], sy = v[1], co = std::cos(v[2]), si = std::sin(v[2]), sh = v[3];
  return CGAffineTransformMake(sx * co, sx * si, sh * co - sy * si, sh * si + sy * co, v[4], v[5]);
}

}  // namespace

void CALayer::setAffineTransform(CGAffineTransform t) {
  // Both ends are stored decomposed, the form presentationValue adds up in. From 170° to -170° the
  // raw difference is -340°, which the remainder makes 20°, so the animation runs to 190° and not
  // back through zero.
  std::vector<double> from = decompose(transform_), to = decompose(t);
  // The shorter way round.
  to[2] = from[2] + std::remainder(to[2] - from[2], 2 * M_PI);
  uikit::animateChange(*this, "transform", from, to);
  transform_ = t;
  moved();
}

void CALayer::setOpacity(float o) {
  uikit::animateChange(*this, "opacity", modelValue("opacity"), {double(o)});
  opacity_ = o;
  moved();
}

void CALayer::setBackgroundColor(CGColorRef c) {
  uikit::animateChange(*this, "backgroundColor", modelValue("backgroundColor"), rgbaOf(c));
  backgroundColor_ = std::move(c);
  changed();
}

CGAffineTransform CALayer::transformToSuperlayer() const {
  // Moves the anchor to the origin, applies the transform around it, then moves it to position.
  // Bounds of 100×50 from zero, a centred anchor and position (200, 100) put the corner (0, 0) at
  // (150, 75). A shifted bounds origin therefore scrolls everything inside.
  const CGFloat ox = bounds_.origin.x + anchorPoint_.x * bounds_.size.width;
  const CGFloat oy = bounds_.origin.y + anchorPoint_.y * bounds_.size.height;
  return CGAffineTransformConcat(CGAffineTransformConcat(CGAffineTransformMakeTranslation(-ox, -oy), transform_),
                                 CGAffineTransformMakeTranslation(position_.x, position_.y));
}

// For a turned layer this is the upright box around it, not its own size.
CGRect CALayer::frame() const { return CGRectApplyAffineTransform(bounds_, transformToSuperlayer()); }

void CALayer::setFrame(CGRect f) {
  f = CGRectStandardize(f);
  CGRect b = bounds_;
  // The frame's size becomes the bounds' size only when there is no transform. Otherwise the
  // bounds stay and just the position is set.
  if (CGAffineTransformIsIdentity(transform_)) {
    b.size = f.size;
  }
  // The position that puts the frame's anchor point where the frame says.
  CGPoint p{f.origin.x + anchorPoint_.x * f.size.width, f.origin.y + anchorPoint_.y * f.size.height};
  // Equal values are passed over so that setting the same frame again starts no animation and
  // causes no redraw.
  if (!(b == bounds_)) setBounds(b);
  if (!(p == position_)) setPosition(p);
}

CALayer::Ref CALayer::superlayer() const {
  // shared_from_this needs the superlayer to be owned by a shared_ptr, so layers must not live on
  // the stack or in a plain pointer.
  return superlayer_ ? std::static_pointer_cast<CALayer>(superlayer_->shared_from_this()) : nullptr;
}

void CALayer::addSublayer(const Ref& layer) { insertSublayerAtIndex(layer, sublayers_.size()); }

namespace {
// Whether `layer` is `of` or one of its superlayers: taken in below `of` it
// would close the tree into a ring that drawing and conversion never leave.
bool holds(const CALayer* layer, const CALayer* of) {
  for (const CALayer* l = of; l; l = l->superlayerPtr())
    if (l == layer) return true;
  return false;
}
}  // namespace

void CALayer::insertSublayerAtIndex(const Ref& layer, size_t index) {
  // Null, the layer itself and its own superlayers are ignored without any sign to the caller.
  if (!layer || holds(layer.get(), this)) return;
  Ref keep = layer;
  if (layer->superlayer_ == this) {
    auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
    const size_t old = size_t(it - sublayers_.begin());
    sublayers_.erase(it);
    // Taking the layer out moves later entries down by one. In A, B, C, moving A to index 2 leaves
    // B, C and index 1, which gives B, A, C: still just before C.
    if (old < index) --index;
  } else {
    layer->removeFromSuperlayer();
  }
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + long(index), layer);
  layer->superlayer_ = this;
  // What changes on screen is the inserted tree, where it goes and where it was.
  layer->changed();
}

void CALayer::insertSublayerBelow(const Ref& layer, const Ref& sibling) {
  auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
  // When the sibling is not a sublayer here, the layer goes to the very back; insertSublayerAbove
  // puts it at the very front instead.
  insertSublayerAtIndex(layer, it == sublayers_.end() ? 0 : size_t(it - sublayers_.begin()));
}

void CALayer::insertSublayerAbove(const Ref& layer, const Ref& sibling) {
  auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
  insertSublayerAtIndex(layer, it == sublayers_.end() ? sublayers_.size() : size_t(it - sublayers_.begin()) + 1);
}

void CALayer::replaceSublayer(const Ref& old, const Ref& replacement) {
  auto it = std::find(sublayers_.begin(), sublayers_.end(), old);
  // The ring test comes before the removal, so a refused replacement leaves the old layer in
  // place. A null replacement passes and simply removes the old one.
  if (it == sublayers_.end() || (replacement && holds(replacement.get(), this))) return;
  const size_t i = size_t(it - sublayers_.begin());
  old->removeFromSuperlayer();
  insertSublayerAtIndex(replacement, i);
}

void CALayer::removeFromSuperlayer() {
  if (!superlayer_) return;
  CALayer* parent = superlayer_;
  auto& subs = parent->sublayers_;
  // The superlayer's list may hold the last reference, and erasing it would destroy this layer
  // while the method still uses its fields.
  Ref keep = std::static_pointer_cast<CALayer>(shared_from_this());
  subs.erase(std::remove_if(subs.begin(), subs.end(), [&](const Ref& l) { return l.get() == this; }), subs.end());
  superlayer_ = nullptr;
  // The screen draws again where the tree was, not the whole superlayer;
  // inside a group (whose shadow or opacity took the tree in) all the group.
  bool inGroup = false;
  for (CALayer* a = parent; a && !inGroup; a = a->superlayer_)
    inGroup = a->opacity_ < 1 || a->mask_ || (a->shadowOpacity_ > 0 && !a->shadowPath_);
  // The last drawn area is handed over here because the next damage pass will no longer reach this
  // layer. Clearing the record then makes it count as new wherever it is inserted next.
  if (!CGRectIsNull(screen_.tree)) detachedAreas().push_back(screen_.tree);
  screen_ = {};
  // A new stamp on the parent puts its area on the damage list, and the group test in
  // collectScreenDamage then widens that to the whole group around it. Outside groups the detached
  // area is enough and the parent keeps its stamps.
  if (inGroup)
    parent->changed();
  else if (changeHook())
    changeHook()();
}

void CALayer::setMask(const Ref& m) {
  if (mask_) mask_->isMask_ = false;
  mask_ = m;
  if (m) {
    // A mask is not a sublayer, so it leaves any tree it was in. It is drawn only through
    // paintGroupContent.
    m->removeFromSuperlayer();
    m->isMask_ = true;
  }
  changed();
}

void CALayer::setNeedsDisplay() {
  // Just marks the backing as stale; the drawing waits until displayIfNeeded runs.
  needsDisplay_ = true;
  changed();
}

void CALayer::setNeedsDisplayInRect(CGRect) { setNeedsDisplay(); }

void CALayer::drawInContext(const CGContextRef& ctx) {
  if (delegate_) delegate_->drawLayerInContext(this, ctx);
}

void CALayer::displayIfNeeded() {
  // Draws the delegate's content at the screen's scale ahead of rendering.
  if (!delegate_ || !delegate_->drawsLayerContent(this)) return;
  // The scale of the context last painted into comes first, then that of the present backing, then
  // the main screen's for a layer not drawn yet.
  const double s = displayScale_ > 0 ? displayScale_ : backingScale_ > 0 ? backingScale_ : UIGraphics_mainScreenScale();
  // The backing is kept while it is clean and has the right size and scale.
  if (!needsDisplay_ && backingSize_ == bounds_.size && s == backingScale_) return;
  size_t w = 0, h = 0;
  backing_ = nullptr;
  backingSize_ = bounds_.size;
  backingScale_ = s;
  // Cleared before the drawing, so a setNeedsDisplay call made by the drawing code itself survives
  // and causes another pass. Size and scale are stored early too: bounds that get no bitmap are
  // not tried again until something changes.
  needsDisplay_ = false;
  CGContextRef c = makeBitmap(bounds_.size, s, &w, &h);
  if (!c) return;
  // Puts the bounds' origin at the bitmap's corner, so the delegate draws in the layer's own
  // coordinates even when the bounds are scrolled.
  CGContextTranslateCTM(c, -bounds_.origin.x, -bounds_.origin.y);
  UIGraphicsPushContext(c);
  drawInContext(c);
  UIGraphicsPopContext();
  // The delegate is asked again after drawing, since its answer may have changed by then. If it
  // now claims no content and nothing was painted, no image is kept.
  if (delegate_ && !delegate_->drawsLayerContent(this) && allTransparent(c)) return;
  backing_ = CGBitmapContextCreateImage(c);
}

CGPathRef CALayer::roundedBoundsPath(CGRect b) const {
  // Null tells the callers to use the plain rectangle.
  if (cornerRadius_ <= 0 || maskedCorners_ == 0) return nullptr;
  // The corners run minX-minY, maxX-minY, maxX-maxY, minX-maxY, an order the border code in
  // paintContent repeats.
  CGFloat r[4] = {maskedCorners_ & kCALayerMinXMinYCorner ? cornerRadius_ : 0,
                  maskedCorners_ & kCALayerMaxXMinYCorner ? cornerRadius_ : 0,
                  maskedCorners_ & kCALayerMaxXMaxYCorner ? cornerRadius_ : 0,
                  maskedCorners_ & kCALayerMinXMaxYCorner ? cornerRadius_ : 0};
  auto p = CGPathCreateMutable();
  gfx::appendRoundedRect(*p, b, r);
  return p;
}

// ---- conversion ----

namespace {
// Transform from a layer's space to its root's space.
CGAffineTransform toRoot(const CALayer* l, const CALayer** root) {
  // Stops at the layer without a superlayer and leaves that one's own transform out. The steps use
  // model values, so running animations do not count in conversions.
  CGAffineTransform t = CGAffineTransformIdentity;
  while (l->superlayerPtr()) {
    t = CGAffineTransformConcat(t, l->transformToSuperlayer());
    l = l->superlayerPtr();
  }
  *root = l;
  return t;
}
}  // namespace

CGPoint CALayer::convertPointToLayer(CGPoint p, const CALayer* layer) const {
  const CALayer* r1 = nullptr;
  // Goes up to the root and then down through the inverse of the other layer's path. A null layer
  // means the root's space.
  CGPoint q = CGPointApplyAffineTransform(p, toRoot(this, &r1));
  if (!layer) return q;
  const CALayer* r2 = nullptr;
  return CGPointApplyAffineTransform(q, CGAffineTransformInvert(toRoot(layer, &r2)));
}

CGPoint CALayer::convertPointFromLayer(CGPoint p, const CALayer* layer) const {
  if (!layer) {
    const CALayer* r = nullptr;
    return CGPointApplyAffineTransform(p, CGAffineTransformInvert(toRoot(this, &r)));
  }
  return layer->convertPointToLayer(p, this);
}

CGRect CALayer::convertRectToLayer(CGRect r, const CALayer* layer) const {
  const CALayer* r1 = nullptr;
  CGAffineTransform t = toRoot(this, &r1);
  if (layer) {
    const CALayer* r2 = nullptr;
    t = CGAffineTransformConcat(t, CGAffineTransformInvert(toRoot(layer, &r2)));
  }
  // Under a turn the result is the upright box around the converted rectangle, so converting there
  // and back can give a larger one.
  return CGRectApplyAffineTransform(r, t);
}

CGRect CALayer::convertRectFromLayer(CGRect r, const CALayer* layer) const {
  if (!layer) {
    const CALayer* r1 = nullptr;
    return CGRectApplyAffineTransform(r, CGAffineTransformInvert(toRoot(this, &r1)));
  }
  return layer->convertRectToLayer(r, this);
}

bool CALayer::containsPoint(CGPoint p) const { return CGRectContainsPoint(bounds_, p); }

// ---- animations ----

void CALayer::addAnimation(const std::string& key, Animation a) {
  const double now = Clock::now();
  auto& list = animations_[key];
  // Finished animations of this key are dropped here; running ones stay, because presentationValue
  // adds them all up.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const Animation& x) { return now >= x.begin + x.duration; }),
             list.end());
  list.push_back(std::move(a));
  // These three change how the layer is composited, not its content, so its group image can stay
  // valid.
  if (key == "position" || key == "transform" || key == "opacity")
    moved();
  else
    changed();
}

void CALayer::removeAllAnimations() {
  animations_.clear();
  changed();
}

// Finished entries stay in animations_ until they are pruned, so a map that is not empty does not
// yet mean something is running.
bool CALayer::hasAnimations() const { return !animationKeys().empty(); }

std::vector<std::string> CALayer::animationKeys() const {
  std::vector<std::string> keys;
  const double now = Clock::now();
  for (auto& [k, list] : animations_)
    for (auto& a : list)
      if (now < a.begin + a.duration) {
        keys.push_back(k);
        break;
      }
  return keys;
}

std::vector<double> CALayer::modelValue(const std::string& key) const {
  if (key == "bounds") return {bounds_.origin.x, bounds_.origin.y, bounds_.size.width, bounds_.size.height};
  if (key == "position") return {position_.x, position_.y};
  if (key == "opacity") return {double(opacity_)};
  // These are the matrix's own components, while transform animations hold the six values of
  // decompose. Both lists have six entries, so the size check in presentationValue would not
  // notice a mix-up.
  if (key == "transform") return {transform_.a, transform_.b, transform_.c, transform_.d, transform_.tx, transform_.ty};
  if (key == "backgroundColor") return rgbaOf(backgroundColor_);
  return {};
}

// Starts from the model value and adds what each running animation has left to cover. With opacity
// 1 animated from 0 and halfway along a linear curve, that is 1 + (0 - 1) * 0.5 = 0.5. Because the
// parts add up, a new change during an old one continues without a jump.
std::vector<double> CALayer::presentationValue(const std::string& key) const {
  std::vector<double> v = modelValue(key);
  auto it = animations_.find(key);
  if (it == animations_.end()) return v;
  const bool transform = key == "transform";
  if (transform) v = decompose(transform_);
  const double now = Clock::now();
  for (const Animation& a : it->second) {
    // Lists of the wrong length are skipped rather than read past their end. A zero duration never
    // reaches the division below: it is over once begin is reached, and before that the next line
    // answers 1.
    if (now >= a.begin + a.duration || a.from.size() != v.size() || a.to.size() != v.size()) continue;
    const double left = now <= a.begin ? 1 : 1 - CAAnimation_ease(a.curve, (now - a.begin) / a.duration);
    for (size_t i = 0; i < v.size(); ++i) v[i] += (a.from[i] - a.to[i]) * left;
  }
  if (transform) {
    const CGAffineTransform t = compose(v);
    return {t.a, t.b, t.c, t.d, t.tx, t.ty};
  }
  return v;
}

// Copies how the layer looks, but not its sublayers, mask, delegate, animations or backing. Code
// that works with a copy has to take those from the original.
void CALayer::copyInto(CALayer& to) const {
  to.bounds_ = bounds_;
  to.position_ = position_;
  to.anchorPoint_ = anchorPoint_;
  to.transform_ = transform_;
  to.zPosition_ = zPosition_;
  to.hidden_ = hidden_;
  to.opacity_ = opacity_;
  to.masksToBounds_ = masksToBounds_;
  to.cornerRadius_ = cornerRadius_;
  to.maskedCorners_ = maskedCorners_;
  to.borderWidth_ = borderWidth_;
  to.borderColor_ = borderColor_;
  to.backgroundColor_ = backgroundColor_;
  to.shadowColor_ = shadowColor_;
  to.shadowOpacity_ = shadowOpacity_;
  to.shadowOffset_ = shadowOffset_;
  to.shadowRadius_ = shadowRadius_;
  to.shadowPath_ = shadowPath_;
  to.contents_ = contents_;
  to.contentsBottomUp_ = contentsBottomUp_;
  to.contentsScale_ = contentsScale_;
  to.contentsGravity_ = contentsGravity_;
  to.name_ = name_;
}

CALayer::Ref CALayer::makeCopy() const {
  auto c = std::make_shared<CALayer>();
  copyInto(*c);
  return c;
}

void CALayer::applyPresentation(CALayer& to) const {
  auto b = presentationValue("bounds");
  to.bounds_ = CGRectMake(b[0], b[1], b[2], b[3]);
  auto p = presentationValue("position");
  to.position_ = CGPointMake(p[0], p[1]);
  to.opacity_ = float(presentationValue("opacity")[0]);
  auto t = presentationValue("transform");
  to.transform_ = CGAffineTransformMake(t[0], t[1], t[2], t[3], t[4], t[5]);
  // Converted only when animated, so that otherwise the colour object stays as it is and a null
  // one stays null.
  if (animations_.count("backgroundColor")) to.backgroundColor_ = colorOf(presentationValue("backgroundColor"));
}

CALayer::Ref CALayer::presentationLayer() const {
  Ref c = makeCopy();
  applyPresentation(*c);
  return c;
}

// ---- rendering ----

void CALayer::renderInContext(const CGContextRef& ctx) {
  if (!ctx) return;
  CGContextSaveGState(ctx);
  // Draws this layer with its model values in its own coordinates. Its sublayers are still drawn
  // with their running animations.
  renderSelf(ctx, false);
  CGContextRestoreGState(ctx);
}

void CALayer::renderTreeInContext(const CGContextRef& ctx) {
  if (!ctx) return;
  CGContextSaveGState(ctx);
  renderSelf(ctx, true);
  CGContextRestoreGState(ctx);
}

// Paints from back to front: background, contents, own or delegate drawing, sublayers, then the
// border over all of them. Animated values come from p, the rest from this layer.
void CALayer::paintContent(const CGContextRef& ctx, const CALayer& p) {
  const CGRect b = p.bounds_;
  CGPathRef rounded = roundedBoundsPath(b);
  if (p.backgroundColor_ && p.backgroundColor_->alpha() > 0) {
    CGContextSetFillColorWithColor(ctx, p.backgroundColor_);
    if (rounded) {
      CGContextAddPath(ctx, rounded);
      CGContextFillPath(ctx);
    } else {
      CGContextFillRect(ctx, b);
    }
  }
  if (contents_) {
    // The image's size in points: 200 pixels at contents scale 2 count as 100.
    const CGSize px{double(CGImageGetWidth(contents_)) / contentsScale_,
                    double(CGImageGetHeight(contents_)) / contentsScale_};
    const CGRect r = CALayer_rectForGravity(contentsGravity_, b, px);
    // In this y-down space a plain draw turns the image over: right for bottom-first rows.
    if (contentsBottomUp_)
      CGContextDrawImage(ctx, r, contents_);
    else
      drawImageFlipped(ctx, r, contents_);
  }
  // Three ways to draw: a direct delegate paints straight into ctx, another delegate goes through
  // the cached backing, and a layer without a delegate uses drawInContext, which the gradient and
  // shape layers override.
  if (delegate_ && delegate_->drawsLayerDirectly(this)) {
    CGContextSaveGState(ctx);
    delegate_->drawLayerInContext(this, ctx);
    CGContextRestoreGState(ctx);
  } else if (delegate_) {
    if (delegate_->drawsLayerContent(this)) {
      // Tells displayIfNeeded the scale to aim for. Painting into a context of another scale
      // therefore draws the backing again.
      displayScale_ = deviceScale(ctx);
      displayIfNeeded();
      // The backing holds whole pixels from the bounds' origin, so on
      // fractional bounds it reaches a little past them: drawn at its own
      // size it lands pixel on pixel, where stretching it into the bounds
      // would shift and blur it (and a snapshot of a snapshot further).
      if (backing_)
        drawImageFlipped(ctx,
                         CGRectMake(b.origin.x, b.origin.y, CGImageGetWidth(backing_) / backingScale_,
                                    CGImageGetHeight(backing_) / backingScale_),
                         backing_);
    }
  } else {
    CGContextSaveGState(ctx);
    drawInContext(ctx);
    CGContextRestoreGState(ctx);
  }
  // Sublayers, back to front (zPosition first, then order).
  std::vector<CALayer*> order;
  // Sorts a list of pointers, so sublayers_ keeps the order that index-based insertion relies on.
  // The sort is stable, which leaves equal zPosition values in that order.
  for (auto& s : sublayers_) order.push_back(s.get());
  std::stable_sort(order.begin(), order.end(), [](CALayer* a, CALayer* c) { return a->zPosition_ < c->zPosition_; });
  for (CALayer* s : order) {
    CGContextSaveGState(ctx);
    s->renderSelf(ctx, true);
    CGContextRestoreGState(ctx);
  }
  // A border under a hundredth of a device pixel is left out, as a very thin stroke could
  // otherwise still show as a hairline.
  if (p.borderWidth_ * deviceScale(ctx) >= 0.01 && p.borderColor_ && p.borderColor_->alpha() > 0) {
    const CGFloat w = p.borderWidth_;
    // A stroke runs along the middle of its path, so half the width inwards keeps it all inside
    // the bounds. The corner radius shrinks by the same half: radius 10 with width 4 becomes 8.
    CGRect in = CGRectInset(b, w / 2, w / 2);
    CGContextSetStrokeColorWithColor(ctx, p.borderColor_);
    CGContextSetLineWidth(ctx, w);
    if (rounded) {
      CGFloat r[4];
      for (int i = 0; i < 4; ++i) r[i] = std::max<CGFloat>(0, cornerRadius_ - w / 2);
      const unsigned bits[4] = {kCALayerMinXMinYCorner, kCALayerMaxXMinYCorner, kCALayerMaxXMaxYCorner,
                                kCALayerMinXMaxYCorner};
      for (int i = 0; i < 4; ++i)
        if (!(maskedCorners_ & bits[i])) r[i] = 0;
      auto path = CGPathCreateMutable();
      gfx::appendRoundedRect(*path, in, r);
      CGContextAddPath(ctx, path);
      CGContextStrokePath(ctx);
    } else {
      CGContextStrokeRect(ctx, in);
    }
  }
}

// The area the tree paints, in this layer's own coordinates. This layer's own shadow is not in it;
// renderGroup adds that separately. Too small a result would cut off content, since it sizes the
// transparency layer and the group image.
CGRect CALayer::drawnBounds(const CALayer& p) const {
  CGRect r = p.paintedBounds();
  if (contents_) {
    const CGSize px{double(CGImageGetWidth(contents_)) / contentsScale_, double(CGImageGetHeight(contents_)) / contentsScale_};
    r = CGRectUnion(r, CALayer_rectForGravity(contentsGravity_, p.bounds_, px));
  }
  // A clipping layer shows nothing past its bounds, so its sublayers need not be visited.
  if (p.masksToBounds_) return p.bounds_;
  for (auto& s : sublayers_) {
    Ref pres = !s->animations_.empty() ? s->presentationLayer() : nullptr;
    const CALayer& q = pres ? *pres : *s;
    if (q.hidden_ || q.opacity_ <= 0) continue;
    CGRect sub = s->drawnBounds(q);
    if (q.shadowOpacity_ > 0 && q.shadowColor_) {
      // Its shadow reaches three standard deviations past the offset shape.
      const CGFloat reach = 3 * q.shadowRadius_ + 1;
      sub = CGRectUnion(sub, CGRectInset(CGRectOffset(q.shadowPath_ ? CGPathGetBoundingBox(q.shadowPath_) : sub,
                                                      q.shadowOffset_.width, q.shadowOffset_.height),
                                         -reach, -reach));
    }
    r = CGRectUnion(r, CGRectApplyAffineTransform(sub, q.transformToSuperlayer()));
  }
  return r;
}

// Draws the layer and its tree. The skip below needs the context being culled and a record of this
// very frame; a layer without one is drawn in full. With presentation false, animations and the
// layer's own transform are left out.
void CALayer::renderSelf(const CGContextRef& ctx, bool presentation) {
  // The screen's partial redraw passes over trees outside the changed area.
  if (presentation && gCull.ctx && gCull.ctx == ctx.get() && screen_.frame == gCull.frame &&
      !CGRectIntersectsRect(screen_.tree, gCull.pixels))
    return;
  Ref pres = presentation && !animations_.empty() ? presentationLayer() : nullptr;
  const CALayer& p = pres ? *pres : *this;
  if (p.hidden_ || p.opacity_ <= 0) return;
  // Into this layer's coordinates (renderInContext starts in them already).
  if (presentation) CGContextConcatCTM(ctx, p.transformToSuperlayer());
  const CGRect b = p.bounds_;
  CGPathRef rounded = roundedBoundsPath(b);
  const double scale = deviceScale(ctx);
  const CGAffineTransform ctm = CGContextGetCTM(ctx);
  // Shadow offsets and blur are not affected by the context's matrix, so they are converted to
  // device units by hand.
  auto toDevice = [&](CGSize s) { return CGSizeMake(ctm.a * s.width + ctm.c * s.height, ctm.b * s.width + ctm.d * s.height); };
  const bool shadow = p.shadowOpacity_ > 0 && p.shadowColor_ && p.shadowColor_->alpha() > 0;
  CGColorRef shadowColour =
      shadow ? CGColorCreateCopyWithAlpha(p.shadowColor_, p.shadowColor_->alpha() * p.shadowOpacity_) : nullptr;

  // Set before the shadow is drawn, so a masking layer's shadow is cut at the bounds as well.
  if (p.masksToBounds_) clipToShape(ctx, b, rounded);
  if (shadow && p.shadowPath_) {
    // The shadow of the path alone, drawn outside the path: no layer needed.
    CGContextSaveGState(ctx);
    CGContextSetAlpha(ctx, p.opacity_);
    auto outside = CGPathCreateMutable();
    const CGFloat reach = 3 * p.shadowRadius_ + std::fabs(p.shadowOffset_.width) + std::fabs(p.shadowOffset_.height) + 4;
    CGPathAddRect(outside, nullptr, CGRectInset(CGPathGetBoundingBox(p.shadowPath_), -reach, -reach));
    CGPathAddPath(outside, nullptr, p.shadowPath_);
    CGContextAddPath(ctx, outside);
    // By the even-odd rule the large rectangle with the path inside leaves the area outside the
    // path. The black fill is cut away completely and just its shadow remains, so nothing dark
    // shows through a translucent layer.
    CGContextEOClip(ctx);
    CGContextSetShadowWithColor(ctx, toDevice(p.shadowOffset_), p.shadowRadius_ * scale, shadowColour);
    CGContextSetFillColorWithColor(ctx, CGColorCreateGenericRGB(0, 0, 0, 1));
    CGContextAddPath(ctx, p.shadowPath_);
    CGContextFillPath(ctx);
    CGContextRestoreGState(ctx);
  }
  const bool group = p.opacity_ < 1 || mask_ || (shadow && !p.shadowPath_);
  if (!group) {
    paintContent(ctx, p);
    return;
  }
  // The image way comes first. It answers false for an empty or very large area, or when no bitmap
  // can be made, and then the group is drawn directly. A shadow with a path is already painted, so
  // null is passed for it.
  if (renderGroup(ctx, p, shadow && !p.shadowPath_ ? shadowColour : nullptr)) return;
  drawGroup(ctx, p, shadow && !p.shadowPath_ ? shadowColour : nullptr, p.opacity_);
}

// The group's content, shadow and mask drawn straight: one transparency
// layer of ctx composited at `alpha` (the clip of masksToBounds already set).
void CALayer::drawGroup(const CGContextRef& ctx, const CALayer& p, const CGColorRef& shadowColour, double alpha) {
  const CGRect b = p.bounds_;
  const double scale = deviceScale(ctx);
  const CGAffineTransform ctm = CGContextGetCTM(ctx);
  if (mask_) CGContextClipToRect(ctx, b);
  CGContextSetAlpha(ctx, alpha);
  if (shadowColour) {
    const CGSize off{ctm.a * p.shadowOffset_.width + ctm.c * p.shadowOffset_.height,
                     ctm.b * p.shadowOffset_.width + ctm.d * p.shadowOffset_.height};
    // Set before the transparency layer begins, so that the shadow falls from the finished group
    // and not from each piece inside it.
    CGContextSetShadowWithColor(ctx, off, p.shadowRadius_ * scale, shadowColour);
  }
  CGContextBeginTransparencyLayerWithRect(ctx, mask_ ? b : drawnBounds(p));
  paintGroupContent(ctx, p);
  CGContextEndTransparencyLayer(ctx);
}

// The group's content and mask (no shadow).
void CALayer::paintGroupContent(const CGContextRef& ctx, const CALayer& p) {
  const CGRect b = p.bounds_;
  const double scale = deviceScale(ctx);
  // A group is drawn whole, even in a partial redraw: its shadow and opacity
  // come from all of it.
  const ScreenCull cull = gCull;
  // Only ctx is cleared: display stays set, so groups nested inside can still keep their images.
  // Putting the saved state back lets the siblings that follow be skipped again.
  gCull.ctx = nullptr;
  paintContent(ctx, p);
  gCull = cull;
  if (mask_) {
    size_t w = 0, h = 0;
    if (CGContextRef m = makeBitmap(b.size, scale, &w, &h)) {
      CGContextTranslateCTM(m, -b.origin.x, -b.origin.y);
      CGContextSaveGState(m);
      mask_->renderSelf(m, true);
      CGContextRestoreGState(m);
      // Keeps what is already painted in proportion to the mask's alpha. It acts on everything
      // below it, so the content must be alone in its own layer or image by now.
      CGContextSetBlendMode(ctx, kCGBlendModeDestinationIn);
      drawImageFlipped(ctx, b, CGBitmapContextCreateImage(m));
      CGContextSetBlendMode(ctx, kCGBlendModeNormal);
    }
  }
}

// ---- group images ----

namespace {

// Multiplying after each xor makes the result depend on the order of the values, so swapped
// sublayers give another key.
void mix(uint64_t& h, uint64_t v) { h = (h ^ v) * 1099511628211ull; }
void mixDouble(uint64_t& h, double d) {
  uint64_t v;
  std::memcpy(&v, &d, sizeof v);
  mix(h, v);
}
void mixColor(uint64_t& h, const CGColorRef& c) {
  for (double v : rgbaOf(c)) mixDouble(h, v);
}

// The display's group images, least recently drawn first, within a budget.
constexpr size_t kGroupImageBudget = size_t(64) << 20;
// Larger groups are drawn the direct way (the image would cost more than it saves).
constexpr int64_t kGroupImageMaxPixels = int64_t(8) << 20;

}  // namespace

// The stored pixels of one group, linked into a list shared by all groups that runs from least to
// most recently drawn. place is valid only while listed is true, and the shared byte count
// includes exactly the listed images.
struct CALayer::GroupImage {
  CGContextRef ctx;  // the pixels: premultiplied native ARGB
  int width = 0, height = 0;
  uint64_t key = 0;  // what they show; 0 when drawn for one frame only
  bool listed = false;
  std::list<GroupImage*>::iterator place;

  // Never destroyed: layers kept by statics go at exit, after function statics.
  static std::list<GroupImage*>& order() {
    static auto* l = new std::list<GroupImage*>;
    return *l;
  }
  static size_t& bytes() {
    static size_t n = 0;
    return n;
  }
  size_t size() const { return size_t(width) * size_t(height) * 4; }
  void touch() {
    // A listed image is already counted and just moves to the end; a new one adds its size. The
    // loop stops at this image, so the one about to be drawn is not thrown away.
    if (listed) order().erase(place);
    else bytes() += size();
    order().push_back(this);
    place = std::prev(order().end());
    listed = true;
    // Over the budget: the images drawn longest ago go.
    while (bytes() > kGroupImageBudget && order().front() != this) order().front()->release();
  }
  void release() {
    if (listed) {
      order().erase(place);
      // The size is subtracted before width and height are zeroed. renderGroup calls release
      // before it changes the dimensions for the same reason, or the count would drift.
      bytes() -= size();
      listed = false;
    }
    ctx = nullptr;
    width = height = 0;
    key = 0;
  }
  // Takes the image out of the shared list, which holds plain pointers.
  ~GroupImage() { release(); }
};

// Mixes in the address and stamp of everything below this layer, masks included, and answers
// whether none of it is animating. Animations change the picture without a new stamp, so such a
// tree's hash does not prove an image current. This layer's own stamp is left to the caller.
bool CALayer::hashTree(uint64_t& h) const {
  bool still = true;
  auto visit = [&](const CALayer& l, auto& self) -> void {
    mix(h, uint64_t(reinterpret_cast<uintptr_t>(&l)));
    mix(h, l.version_);
    if (!l.animations_.empty() && l.hasAnimations()) still = false;
    if (l.mask_) self(*l.mask_, self);
    for (auto& s : l.sublayers_) self(*s, self);
  };
  if (mask_) visit(*mask_, visit);
  for (auto& s : sublayers_) visit(*s, visit);
  return still;
}

bool CALayer::renderGroup(const CGContextRef& ctx, const CALayer& p, const CGColorRef& shadowColour) {
  auto& c = ctx->impl();
  const CGRect b = p.bounds_;
  const double scale = deviceScale(ctx);
  const QTransform q = c.userToDevice();  // this layer's space → device pixels, y down
  // Where the group draws: what its transparency layer takes, grown by the
  // shadow's reach on both sides of its offset.
  const CGRect drawn = mask_ ? b : drawnBounds(p);
  QRect area = q.mapRect(QRectF(drawn.origin.x, drawn.origin.y, drawn.size.width, drawn.size.height))
                   .toAlignedRect()
                   .adjusted(-1, -1, 1, 1);
  const CGAffineTransform ctm = CGContextGetCTM(ctx);
  if (shadowColour) {
    // With radius 4 at scale 2 this is 12 + 2 = 14 pixels.
    const int margin = int(std::ceil(1.5 * p.shadowRadius_ * scale)) + 2;
    // The context's matrix has y pointing up, while area counts rows downwards, hence the minus
    // sign.
    const QPointF off(ctm.a * p.shadowOffset_.width + ctm.c * p.shadowOffset_.height,
                      -(ctm.b * p.shadowOffset_.width + ctm.d * p.shadowOffset_.height));
    const QRect grown = area.adjusted(-margin, -margin, margin, margin);
    area = grown.united(grown.translated(off.toPoint()));
  }
  area.adjust(-1, -1, 1, 1);
  // The limit is 8,388,608 pixels, so 4096×2048 still passes. False sends the caller to drawGroup.
  if (area.isEmpty() || int64_t(area.width()) * area.height() > kGroupImageMaxPixels) return false;

  // What the image shows: the tree's stamps, the values drawn from this
  // layer, and the device mapping up to whole pixels.
  uint64_t key = 1469598103934665603ull;
  mix(key, uint64_t(reinterpret_cast<uintptr_t>(this)));
  // Not version_: a new position or opacity leaves the pixels as they are. Animated bounds and
  // background colour come in by value below.
  mix(key, contentVersion_);
  for (double v : {b.origin.x, b.origin.y, b.size.width, b.size.height, q.m11(), q.m12(), q.m21(), q.m22()})
    mixDouble(key, v);
  mixColor(key, p.backgroundColor_);
  // Only the fraction of the translation counts, in millionths. Moving from 10.25 to 12.25 gives
  // 250000 both times, so the image is reused and just placed elsewhere.
  mix(key, uint64_t(std::llround((q.dx() - std::floor(q.dx())) * 1e6)));
  mix(key, uint64_t(std::llround((q.dy() - std::floor(q.dy())) * 1e6)));
  mix(key, uint64_t(area.width()) << 32 | uint64_t(area.height()));
  const bool still = hashTree(key);
  // Zero marks an image that must not be reused, so a real key may not have that value.
  if (key == 0) key = 1;

  // The display keeps the image; other contexts (snapshots) draw it afresh.
  const bool display = gCull.display && gCull.display == ctx.get();
  // A snapshot gets a temporary image that goes away on return, which leaves the display's image
  // and its place in the list alone.
  std::shared_ptr<GroupImage> g = display ? group_ : nullptr;
  if (!g) g = std::make_shared<GroupImage>();
  if (display) group_ = g;
  if (!(g->ctx && g->key == key && still)) {
    if (!g->ctx || g->width != area.width() || g->height != area.height()) {
      g->release();
      g->ctx = CGBitmapContextCreate(nullptr, size_t(area.width()), size_t(area.height()), 8, 0,
                                     CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
      if (!g->ctx) return false;
      g->width = area.width();
      g->height = area.height();
    } else {
      // A bitmap of the right size is used again, but the old pixels must be wiped as the content
      // is blended over them.
      std::memset(CGBitmapContextGetData(g->ctx), 0, CGBitmapContextGetBytesPerRow(g->ctx) * size_t(g->height));
    }
    // The same mapping, moved by the whole pixels of the area's corner.
    CGAffineTransform m = ctm;
    m.tx -= area.left();
    // Device y counts from the bottom here. In a context 1000 high, an area with top 100 and
    // height 200 has its lower edge 700 above the bottom, and 100 + 200 - 1000 moves the drawing
    // down by that 700.
    m.ty += area.top() + area.height() - double(c.height);
    CGContextSaveGState(g->ctx);
    CGContextConcatCTM(g->ctx, m);
    // Drawing code that asks for the current context then reaches the image and not the screen.
    UIGraphicsPushContext(g->ctx);
    // The image starts clear: the content straight into it, its shadow under
    // it (no transparency layer), inside the clips the layer sets.
    if (p.masksToBounds_) clipToShape(g->ctx, b, roundedBoundsPath(b));
    if (mask_) CGContextClipToRect(g->ctx, b);
    paintGroupContent(g->ctx, p);
    if (shadowColour) {
      const CGSize off{ctm.a * p.shadowOffset_.width + ctm.c * p.shadowOffset_.height,
                       ctm.b * p.shadowOffset_.width + ctm.d * p.shadowOffset_.height};
      gfx::drawShadowUnder(g->ctx->impl(), off, p.shadowRadius_ * scale, gfx::toQColor(shadowColour));
    }
    UIGraphicsPopContext();
    CGContextRestoreGState(g->ctx);
    // An image of an animating tree gets key 0, so the next frame draws it again.
    g->key = still ? key : 0;
  }
  // Must follow any change of dimensions, since the size is counted when the image is listed.
  if (display) g->touch();
  CGContextSaveGState(ctx);
  // Opacity is applied here and is not part of the key, so a fade reuses the same pixels. The
  // shadow is already in the image, so any shadow set on the context is switched off below.
  CGContextSetAlpha(ctx, p.opacity_);
  CGContextSetShadowWithColor(ctx, CGSizeZero, 0, nullptr);
  gfx::drawDeviceImage(c, area.topLeft(), g->ctx->impl().surface);
  CGContextRestoreGState(ctx);
  return true;
}

// ---- gradient and shape layers ----

CALayer::Ref CAGradientLayer::makeCopy() const {
  auto c = std::make_shared<CAGradientLayer>();
  copyInto(*c);
  c->colors_ = colors_;
  c->locations_ = locations_;
  c->start_ = start_;
  c->end_ = end_;
  return c;
}

void CAGradientLayer::drawInContext(const CGContextRef& ctx) {
  if (colors_.empty()) return;
  const CGRect b = bounds();
  std::vector<CGFloat> locs;
  // Locations count only when there is one for each colour; otherwise the colours are spread
  // evenly, three of them at 0, 0.5 and 1. A single colour takes 0, which avoids dividing by zero.
  const bool useLocations = locations_.size() == colors_.size();
  for (size_t i = 0; i < colors_.size(); ++i)
    locs.push_back(useLocations ? locations_[i] : colors_.size() == 1 ? 0.0 : double(i) / double(colors_.size() - 1));
  std::vector<CGColorRef> cols;
  // A null entry becomes transparent, keeping colours and locations in step.
  for (auto& c : colors_) cols.push_back(c ? c : CGColorCreateGenericRGB(0, 0, 0, 0));
  auto g = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), cols, locs.data());
  if (!g) return;
  CGContextSaveGState(ctx);
  // The gradient below is extended past both ends and would fill the whole context without this
  // clip.
  clipToShape(ctx, b, roundedBoundsPath(b));
  // Start and end are fractions of the bounds: x 0.5 in bounds from 10 with width 200 is 110.
  const CGPoint s{b.origin.x + start_.x * b.size.width, b.origin.y + start_.y * b.size.height};
  const CGPoint e{b.origin.x + end_.x * b.size.width, b.origin.y + end_.y * b.size.height};
  CGContextDrawLinearGradient(ctx, g, s, e, kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
  CGContextRestoreGState(ctx);
}

CAShapeLayer::CAShapeLayer() : fillColor_(CGColorCreateGenericRGB(0, 0, 0, 1)) {}

CALayer::Ref CAShapeLayer::makeCopy() const {
  auto c = std::make_shared<CAShapeLayer>();
  copyInto(*c);
  // paintedBounds is also called on presentation copies, so the path and stroke values must come
  // along, or the area of an animating shape would come out too small.
  c->path_ = path_;
  c->fillColor_ = fillColor_;
  c->strokeColor_ = strokeColor_;
  c->lineWidth_ = lineWidth_;
  c->dash_ = dash_;
  c->dashPhase_ = dashPhase_;
  c->fillRule_ = fillRule_;
  c->lineCap_ = lineCap_;
  c->lineJoin_ = lineJoin_;
  return c;
}

CGRect CAShapeLayer::paintedBounds() const {
  CGRect r = bounds();
  if (!path_ || CGPathIsEmpty(path_)) return r;
  CGRect shape = CGPathGetBoundingBox(path_);
  // Half the line width past the path; a miter up to its limit (10) times that.
  if (strokeColor_ && strokeColor_->alpha() > 0 && lineWidth_ > 0) {
    // Line width 2 gives 1 * 10 + 1 = 11 with miter joins and 2 with the others.
    const CGFloat reach = lineWidth_ / 2 * (lineJoin_ == kCALineJoinMiter ? 10 : 1) + 1;
    shape = CGRectInset(shape, -reach, -reach);
  }
  return CGRectUnion(r, shape);
}

void CAShapeLayer::drawInContext(const CGContextRef& ctx) {
  if (!path_ || CGPathIsEmpty(path_)) return;
  // The fill goes first, so the inner half of the stroke lies over it. Filling uses up the
  // context's path, which is why the stroke adds it again.
  if (fillColor_ && fillColor_->alpha() > 0) {
    CGContextSetFillColorWithColor(ctx, fillColor_);
    CGContextAddPath(ctx, path_);
    if (fillRule_ == kCAFillRuleEvenOdd)
      CGContextEOFillPath(ctx);
    else
      CGContextFillPath(ctx);
  }
  if (strokeColor_ && strokeColor_->alpha() > 0 && lineWidth_ > 0) {
    CGContextSetStrokeColorWithColor(ctx, strokeColor_);
    CGContextSetLineWidth(ctx, lineWidth_);
    CGContextSetLineCap(ctx, lineCap_ == kCALineCapRound    ? kCGLineCapRound
                             : lineCap_ == kCALineCapSquare ? kCGLineCapSquare
                                                            : kCGLineCapButt);
    CGContextSetLineJoin(ctx, lineJoin_ == kCALineJoinRound    ? kCGLineJoinRound
                              : lineJoin_ == kCALineJoinBevel ? kCGLineJoinBevel
                                                              : kCGLineJoinMiter);
    std::vector<CGFloat> d(dash_.begin(), dash_.end());
    // An empty pattern is passed as null with count 0, which means a solid line.
    CGContextSetLineDash(ctx, dashPhase_, d.empty() ? nullptr : d.data(), d.size());
    CGContextAddPath(ctx, path_);
    CGContextStrokePath(ctx);
  }
}
