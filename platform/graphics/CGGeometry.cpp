/*
 * Arithmetic on rectangles and affine transforms, plus their text forms written and read back.
 * Everything works on values and shares no state, so calls need no particular order. Rect code
 * that compares edges first flips negative sizes through CGRectStandardize and treats the
 * infinite-origin null rect apart. Translate, scale and rotate steps go through
 * CGAffineTransformConcat, whose argument order decides which step acts first. Text goes out
 * through number and braced and comes back through numbers.
 */
#include "platform/graphics/CGGeometry.h"

#include <algorithm>
#include <array>
#include <charconv>

// With a negative size the origin sits on the far edge: {10, 0, -4, 2} covers x from 6 to 10 and
// becomes {6, 0, 4, 2}.
CGRect CGRectStandardize(CGRect r) {
  if (CGRectIsNull(r)) return r;
  if (r.size.width < 0) {
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

// One infinite origin coordinate of either sign is enough, whatever the size, so a null rect stays
// null when a finite offset is added.
bool CGRectIsNull(CGRect r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }
bool CGRectIsEmpty(CGRect r) { return CGRectIsNull(r) || r.size.width == 0 || r.size.height == 0; }
CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
CGFloat CGRectGetMaxX(CGRect r) {
  r = CGRectStandardize(r);
  return r.origin.x + r.size.width;
}
CGFloat CGRectGetMaxY(CGRect r) {
  r = CGRectStandardize(r);
  return r.origin.y + r.size.height;
}
CGFloat CGRectGetMidX(CGRect r) {
  r = CGRectStandardize(r);
  return r.origin.x + r.size.width / 2;
}
CGFloat CGRectGetMidY(CGRect r) {
  r = CGRectStandardize(r);
  return r.origin.y + r.size.height / 2;
}
CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }

CGRect CGRectIntegral(CGRect r) {
  if (CGRectIsNull(r)) return r;
  r = CGRectStandardize(r);
  CGFloat x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
  CGFloat x1 = std::ceil(r.origin.x + r.size.width), y1 = std::ceil(r.origin.y + r.size.height);
  // A zero width must stay zero: at x = 2.5 the floor is 2 and the ceiling 3, which would make an
  // empty rect one unit wide.
  if (r.size.width == 0) x1 = x0;
  if (r.size.height == 0) y1 = y0;
  return CGRectMake(x0, y0, std::max<CGFloat>(0, x1 - x0), std::max<CGFloat>(0, y1 - y0));
}

CGRect CGRectIntersection(CGRect a, CGRect b) {
  if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectNull;
  a = CGRectStandardize(a);
  b = CGRectStandardize(b);
  CGFloat x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
  CGFloat x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  CGFloat y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  // The strict tests keep rects that merely touch: {0, 0, 2, 2} and {2, 0, 2, 2} give {2, 0, 0,
  // 2}, which is empty but not null.
  if (x1 < x0 || y1 < y0) return CGRectNull;
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectUnion(CGRect a, CGRect b) {
  // Null is the neutral element; its infinite origin would otherwise reach the far edge. A
  // zero-sized rect still stretches the union to its position.
  if (CGRectIsNull(a)) return CGRectStandardize(b);
  if (CGRectIsNull(b)) return CGRectStandardize(a);
  a = CGRectStandardize(a);
  b = CGRectStandardize(b);
  CGFloat x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
  CGFloat x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
  CGFloat y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool CGRectIntersectsRect(CGRect a, CGRect b) { return !CGRectIsEmpty(CGRectIntersection(a, b)); }

bool CGRectContainsPoint(CGRect r, CGPoint p) {
  if (CGRectIsNull(r)) return false;
  r = CGRectStandardize(r);
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y && p.y < r.origin.y + r.size.height;
}

bool CGRectContainsRect(CGRect outer, CGRect inner) {
  if (CGRectIsNull(outer) || CGRectIsNull(inner)) return false;
  return CGRectEqualToRect(CGRectUnion(outer, inner), CGRectStandardize(outer));
}

CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
  r = CGRectStandardize(r);
  r.origin.x += dx;
  r.origin.y += dy;
  r.size.width -= 2 * dx;
  r.size.height -= 2 * dy;
  // Insetting {0, 0, 10, 10} by 5 leaves a zero-sized rect at the centre; by 6 the width would be
  // -2, which must not be read as a flipped rect.
  if (r.size.width < 0 || r.size.height < 0) return CGRectNull;
  return r;
}

CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
  r.origin.x += dx;
  r.origin.y += dy;
  return r;
}

bool CGRectEqualToRect(CGRect a, CGRect b) {
  // Null rects are equal whatever their other fields hold; the rest compare exactly, without a
  // tolerance.
  if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectIsNull(a) && CGRectIsNull(b);
  return CGRectStandardize(a) == CGRectStandardize(b);
}

CGRect UIEdgeInsetsInsetRect(CGRect r, UIEdgeInsets in) {
  return CGRectMake(r.origin.x + in.left, r.origin.y + in.top, r.size.width - in.left - in.right,
                    r.size.height - in.top - in.bottom);
}

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty) {
  return {a, b, c, d, tx, ty};
}
CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
  CGFloat c = std::cos(angle), s = std::sin(angle);
  return {c, s, -s, c, 0, 0};
}

// The translation of t1 passes through the linear part of t2. Translating by 3 and then scaling by
// 2 gives tx = 6; the other order gives tx = 3.
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
  return {t1.a * t2.a + t1.b * t2.c,
          t1.a * t2.b + t1.b * t2.d,
          t1.c * t2.a + t1.d * t2.c,
          t1.c * t2.b + t1.d * t2.d,
          t1.tx * t2.a + t1.ty * t2.c + t2.tx,
          t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
// Passing t second makes the new step run first, so a translation by 5 on a transform that scales
// by 2 adds 10 to tx.
CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
  return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
  return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
  return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}
CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
  CGFloat det = t.a * t.d - t.b * t.c;
  if (det == 0) return t;
  CGAffineTransform r{t.d / det, -t.b / det, -t.c / det, t.a / det, 0, 0};
  // The inverse offset needs the inverted linear part, so it comes second. For scale 2 and tx 6,
  // r.a is 0.5 and r.tx is -3: 1 maps to 8, and 8 back to 1.
  r.tx = -(t.tx * r.a + t.ty * r.c);
  r.ty = -(t.tx * r.b + t.ty * r.d);
  return r;
}
bool CGAffineTransformIsIdentity(CGAffineTransform t) { return t == CGAffineTransformIdentity; }
CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}
// A size has no position, so the translation is left out; a half turn makes both parts negative.
CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
  return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}
CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
  if (CGRectIsNull(r)) return r;
  r = CGRectStandardize(r);
  // All four corners are needed, since a rotation or flip can make any of them the extreme. A
  // quarter turn takes {0, 0, 4, 2} to about {-2, 0, 2, 4}.
  CGPoint p[4] = {CGPointApplyAffineTransform(r.origin, t),
                  CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y}, t),
                  CGPointApplyAffineTransform({r.origin.x, r.origin.y + r.size.height}, t),
                  CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y + r.size.height}, t)};
  CGFloat x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (auto& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// ---- text forms ----

namespace {

std::string number(CGFloat v) {
  if (v == 0) return "0";  // also -0
  // The shortest round-trip form of a double takes at most 24 characters, so to_chars cannot run
  // out of room here.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string braced(std::initializer_list<std::string> parts) {
  std::string out = "{";
  for (const auto& p : parts) {
    if (out.size() > 1) out += ", ";
    out += p;
  }
  return out + "}";
}

// The first N numbers of the text, in order; 0 for those missing. Reading
// stops at anything that is neither a number nor a brace, comma or blank.
template <size_t N>
std::array<CGFloat, N> numbers(const std::string& s) {
  std::array<CGFloat, N> out{};
  // from_chars, not strtod: the reading must not follow the C locale.
  const char *p = s.data(), *e = s.data() + s.size();
  for (size_t i = 0; i < N && p < e;) {
    // Separators are skipped without counting fields, so "{, 5}" yields 5 as the first number. A
    // plus sign is skipped because from_chars does not accept a leading one.
    if (*p == '{' || *p == '}' || *p == ',' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '+') {
      ++p;
      continue;
    }
    double v = 0;
    auto r = std::from_chars(p, e, v);
    // A value out of double's range stops the reading too; the remaining slots keep the zeros they
    // were initialised with.
    if (r.ec != std::errc() || r.ptr == p) break;
    // from_chars also parses "inf" and "nan"; storing 0 keeps such values out of the geometry.
    out[i++] = std::isfinite(v) ? v : 0;
    p = r.ptr;
  }
  return out;
}

}  // namespace

std::string NSStringFromCGPoint(CGPoint p) { return braced({number(p.x), number(p.y)}); }
std::string NSStringFromCGSize(CGSize s) { return braced({number(s.width), number(s.height)}); }
std::string NSStringFromCGRect(CGRect r) { return braced({NSStringFromCGPoint(r.origin), NSStringFromCGSize(r.size)}); }
std::string NSStringFromUIEdgeInsets(UIEdgeInsets in) {
  return braced({number(in.top), number(in.left), number(in.bottom), number(in.right)});
}

CGPoint CGPointFromString(const std::string& s) {
  auto n = numbers<2>(s);
  return {n[0], n[1]};
}
CGSize CGSizeFromString(const std::string& s) {
  auto n = numbers<2>(s);
  return {n[0], n[1]};
}
CGRect CGRectFromString(const std::string& s) {
  auto n = numbers<4>(s);
  return {{n[0], n[1]}, {n[2], n[3]}};
}
UIEdgeInsets UIEdgeInsetsFromString(const std::string& s) {
  auto n = numbers<4>(s);
  return {n[0], n[1], n[2], n[3]};
}
