// The catalogue's remaining files: every thumbnail and every material that no
// painter draws. Each is drawn in its siblings' space: blush and contour on
// the template face at (144, 164), eye images anchored at {551, 539} (the
// template's right-hand eye) and {274, 538} (its left-hand eye), lip
// highlights at {430, 816}, pupils as lens discs. The list of files comes
// from the catalogue itself, so the bundle and the catalogue cannot drift.
#include "tools/makeupmaterials/MakeupMaterials.h"

#include "app/render/catalogue/RQFaceBeautyHelper.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"
#include "platform/graphics/CGGeometry.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

namespace makeupmaterials {

namespace {

using QVMakeUpLab::std_eye_left_features;
using QVMakeUpLab::std_eye_right_features;

constexpr double kPi = 3.14159265358979323846;

// Blush and contour images cover this part of the template.
const cv::Point kFaceOrigin(144, 164);
// blushMask() and contour() pass this size and kFaceOrigin to noseSidesFree() too, so that the
// weights line up with the mask pixel for pixel.
const cv::Size kFaceSize(800, 1000);
// Eye images: the anchor is their top-left corner on the template.
const cv::Size kEyeSize(300, 200);
const cv::Point kLipOrigin(430, 816);
const cv::Size kLipSize(250, 150);
// card(), swatch() and browThumb() place their shapes with fixed numbers that assume 120 × 120; a
// new size needs those changed as well.
const cv::Size kThumb(120, 120);

// Channels run from 0 to 255. They are plain ints so that differences such as corner.r - c.r in
// eyeShadow() can go negative.
struct Colour {
  int r, g, b;
};

// A colour of the wheel, for families whose records carry no colour.
Colour hue(double degrees, double s = 0.6, double v = 0.75) {
  // The wheel is cut into six sectors of 60 degrees; c is the strongest channel, x the middle one,
  // and m lifts all three to the wanted value. hue(57, 0.45, 0.8) has h = 0.95, c = 0.36, x =
  // 0.342 and m = 0.44, giving (204, 199, 112). Degrees must not be negative, because fmod keeps
  // the sign and the sector tests would then misplace the colour.
  const double h = std::fmod(degrees, 360.0) / 60.0;
  const double c = v * s, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  // The comma joins both assignments into one statement, so each branch sets two channels and
  // leaves the third at 0.
  if (h < 1) r = c, g = x;
  else if (h < 2) r = x, g = c;
  else if (h < 3) g = c, b = x;
  else if (h < 4) g = x, b = c;
  else if (h < 5) r = x, b = c;
  else r = c, b = x;
  return {int(std::lround((r + m) * 255)), int(std::lround((g + m) * 255)), int(std::lround((b + m) * 255))};
}

// The fallback covers a missing record, a missing key, a value that is not an array and an array
// of fewer than three entries. Entries after the third are ignored, so an alpha in the record has
// no effect.
Colour colourOf(const std::optional<NSDictionary>& record, const char* key, Colour fallback) {
  if (!record) return fallback;
  auto it = record->find(key);
  if (it == record->end() || !it->second.isArray() || it->second.count() < 3) return fallback;
  return {it->second.objectAtIndex(0)->intValue(), it->second.objectAtIndex(1)->intValue(),
          it->second.objectAtIndex(2)->intValue()};
}

// The type is tested before string() is called; a missing record, a missing key and a value of
// another type all give the same result.
std::string textOf(const std::optional<NSDictionary>& record, const char* key) {
  if (!record) return "";
  auto it = record->find(key);
  return it != record->end() && it->second.isString() ? it->second.string() : "";
}

// An image of one colour whose alpha is the mask (0..1, CV_32F).
cv::Mat tinted(const cv::Mat& mask, Colour c) {
  // The colour is written to fully transparent pixels as well, so that scaling the image, as
  // card() does, mixes no foreign colour into its soft edges. Only the alpha is clamped: the
  // colour channels are plain casts and must already lie in 0..255.
  cv::Mat out(mask.size(), CV_8UC4);
  for (int y = 0; y < mask.rows; ++y)
    for (int x = 0; x < mask.cols; ++x)
      out.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(c.r), uchar(c.g), uchar(c.b),
                                          cv::saturate_cast<uchar>(mask.at<float>(y, x) * 255.0f));
  return out;
}

// A mask carried in red, green and blue of an opaque image ("red as alpha").
cv::Mat greyMask(const cv::Mat& mask) {
  cv::Mat out(mask.size(), CV_8UC4);
  for (int y = 0; y < mask.rows; ++y)
    for (int x = 0; x < mask.cols; ++x) {
      // The mask has to be CV_32F, since at<float> does not convert; values above 1 end at 255.
      const uchar v = cv::saturate_cast<uchar>(mask.at<float>(y, x) * 255.0f);
      out.at<cv::Vec4b>(y, x) = cv::Vec4b(v, v, v, 255);
    }
  return out;
}

// A soft ellipse added into a float mask, peak at the centre.
void softEllipse(cv::Mat& mask, cv::Point2f centre, cv::Size2f axes, double angle, float peak) {
  // The ellipse gets a layer of its own so that the blur softens this shape alone and not those
  // already in the mask.
  cv::Mat one = cv::Mat::zeros(mask.size(), CV_32F);
  // RotatedRect takes full widths while axes holds half-axes, hence the doubling.
  cv::ellipse(one, cv::RotatedRect(centre, axes * 2.0f, float(angle)), cv::Scalar(peak), cv::FILLED, cv::LINE_AA);
  // The blur follows the smaller half-axis but never falls below 4 pixels: {46, 11} gives 4.95,
  // while {34, 7} would give 3.15 and gets 4. The peak is the value before the blur, so a tiny
  // ellipse ends far below it; a {3, 3} spot keeps about a quarter.
  const double sigma = std::max(4.0f, std::min(axes.width, axes.height) * 0.45f);
  cv::GaussianBlur(one, one, cv::Size(), sigma);
  // The larger value wins instead of the sum, so overlapping shapes do not build up a darker patch
  // where they meet.
  mask = cv::max(mask, one);
}

cv::Point2f onTemplate(const cv::Point_<float>& p, cv::Point origin) {
  return {p.x - float(origin.x), p.y - float(origin.y)};
}

// ---- eye images -----------------------------------------------------------

struct Eye {
  cv::Point2f centre, inner, outer;
  // The two lids run in opposite directions, so upper followed by lower walks once around the eye.
  // On the lower lid, position 0 is therefore the outer corner.
  cv::Point2f upper[5];  // inner corner, three lid points, outer corner
  cv::Point2f lower[5];  // outer corner, three lid points, inner corner
};

// The template eye seen from an eye image's anchor: "R" images hold the
// template's right-hand eye, "L" images its left-hand eye.
Eye eyeAt(bool right) {
  // The point order used here is 0 for the centre, 1 for the inner corner, 2 to 4 for the upper
  // lid, 5 for the outer corner and 6 to 8 for the lower lid.
  const cv::Point_<float>* f = right ? std_eye_right_features : std_eye_left_features;
  // These origins must equal the anchors at which the images are placed, otherwise the drawing
  // shifts against the eye.
  const cv::Point origin = right ? cv::Point(551, 539) : cv::Point(274, 538);
  Eye e;
  e.centre = onTemplate(f[0], origin);
  e.inner = onTemplate(f[1], origin);
  e.outer = onTemplate(f[5], origin);
  const int up[5] = {1, 2, 3, 4, 5}, down[5] = {5, 6, 7, 8, 1};
  for (int i = 0; i < 5; ++i) {
    e.upper[i] = onTemplate(f[up[i]], origin);
    e.lower[i] = onTemplate(f[down[i]], origin);
  }
  return e;
}

cv::Point2f lidAt(const cv::Point2f* lid, double t) {
  // The five points form four segments, and t advances evenly by point, not by distance. For t =
  // 0.3, s is 1.2, so the result is 0.8 of lid[1] plus 0.2 of lid[2]. The limit of 3 makes t = 1
  // end on lid[4] instead of reading past the array.
  const double s = std::clamp(t, 0.0, 1.0) * 4;
  const int i = std::min(3, int(s));
  const float f = float(s - i);
  return lid[i] * (1 - f) + lid[i + 1] * f;
}

// Eyeliner: a band above the upper lid, thickening outwards, with a wing.
struct LineStyle {
  float thickness;  // at the outer end, pixels
  float wing;       // length past the outer corner
  float lift;       // how far up the wing turns (−1 down … 1 up)
  bool lower;       // a thin line under the outer lower lid too
};

// The liner is one closed polygon: along the upper lid to the outer corner, out to the wing's tip,
// then back above the lid at the band's width.
cv::Mat eyeLine(bool right, LineStyle s, Colour c) {
  const Eye e = eyeAt(right);
  cv::Mat mask = cv::Mat::zeros(kEyeSize, CV_32F);
  std::vector<cv::Point> band;
  const int steps = 24;
  for (int i = 0; i <= steps; ++i) {
    const double t = double(i) / steps;
    band.push_back(lidAt(e.upper, t));
  }
  const cv::Point2f along = (e.outer - e.inner) / float(cv::norm(e.outer - e.inner));
  // This is the unit vector at right angles to along, pointing up the image (negative y). The
  // outer corner lies on opposite sides for the two eyes, so the sign of x is switched to keep the
  // angle right.
  const cv::Point2f up(along.y * (right ? 1.0f : -1.0f), -std::fabs(along.x));
  // With a wing of 34 and a lift of 0.9 the tip lies 34 pixels outwards and 30.6 up; a negative
  // lift lowers it.
  const cv::Point2f tip = e.outer + along * s.wing + up * (s.wing * s.lift);
  band.push_back(tip);
  // Walking back from the outer end keeps the outline from crossing itself. The width grows with
  // the square of t: for a thickness of 4 it is 1.5 at the inner corner, 2.5 halfway and 5.5 at
  // the outer end.
  for (int i = steps; i >= 0; --i) {
    const double t = double(i) / steps;
    const float w = 1.5f + s.thickness * float(t * t);
    band.push_back(lidAt(e.upper, t) + up * w);
  }
  cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{band}, cv::Scalar(0.95), cv::LINE_AA);
  if (s.lower) {
    // Two segments from the outer corner, up to position 0.5, cover only the outer half of the
    // lower lid.
    for (int i = 0; i < 2; ++i)
      cv::line(mask, lidAt(e.lower, 0.25 * i), lidAt(e.lower, 0.25 * (i + 1)), cv::Scalar(0.6), 2, cv::LINE_AA);
  }
  // Blurring after both shapes are drawn gives the band and the lower line the same soft edge.
  cv::GaussianBlur(mask, mask, cv::Size(), 0.8);
  return tinted(mask, c);
}

// Eye shadow: a soft wash over the lid, optionally deeper at the outer corner.
cv::Mat eyeShadow(bool right, Colour c, Colour corner, float height) {
  const Eye e = eyeAt(right);
  // The wash and the deeper corner stay in separate masks, because their ratio later chooses the
  // colour of each pixel.
  cv::Mat mask = cv::Mat::zeros(kEyeSize, CV_32F), deep = cv::Mat::zeros(kEyeSize, CV_32F);
  std::vector<cv::Point> lid;
  for (int i = 0; i <= 20; ++i) lid.push_back(lidAt(e.upper, i / 20.0));
  for (int i = 20; i >= 0; --i) {
    const double t = i / 20.0;
    // The upper edge is an arch that leans towards the inner side. At a height of 28 it stands
    // about 12.7 pixels above the lid at the inner corner, reaches 28 at t = 0.44 and falls to 4.4
    // at the outer corner.
    lid.push_back(lidAt(e.upper, t) - cv::Point2f(0, float(height * std::sin(kPi * (0.15 + 0.8 * t)))));
  }
  cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{lid}, cv::Scalar(0.75), cv::LINE_AA);
  cv::GaussianBlur(mask, mask, cv::Size(), height * 0.3);
  softEllipse(deep, e.outer - cv::Point2f(0, height * 0.35f), cv::Size2f(height * 0.6f, height * 0.45f), 0, 0.7f);
  cv::Mat out(kEyeSize, CV_8UC4);
  for (int y = 0; y < out.rows; ++y)
    for (int x = 0; x < out.cols; ++x) {
      const float a = mask.at<float>(y, x), d = deep.at<float>(y, x);
      // k is the corner colour's share: a = 0.3 and d = 0.1 give 0.25. The test avoids dividing
      // zero by zero where neither mask has ink. The alpha takes the larger mask, so the overlap
      // gets no denser.
      const float k = a + d > 0 ? d / (a + d) : 0;
      out.at<cv::Vec4b>(y, x) =
          cv::Vec4b(cv::saturate_cast<uchar>(c.r + (corner.r - c.r) * k), cv::saturate_cast<uchar>(c.g + (corner.g - c.g) * k),
                    cv::saturate_cast<uchar>(c.b + (corner.b - c.b) * k), cv::saturate_cast<uchar>(std::max(a, d) * 255));
    }
  return out;
}

// Lashes: curved strokes out of the upper lid, longer towards the outer end.
cv::Mat eyeLash(bool right, int count, float length, float curl, bool lowerLashes) {
  const Eye e = eyeAt(right);
  cv::Mat mask = cv::Mat::zeros(kEyeSize, CV_32F);
  const cv::Point2f along = (e.outer - e.inner) / float(cv::norm(e.outer - e.inner));
  for (int i = 0; i < count; ++i) {
    // Roots spread from 0.08 to 0.98 of the lid, just short of both corners; max() keeps a single
    // lash from dividing by zero.
    const double t = 0.08 + 0.9 * i / std::max(1, count - 1);
    const cv::Point2f root = lidAt(e.upper, t);
    // A lash near the inner corner gets about 59% of length, one near the outer corner about 99%.
    const float len = length * float(0.55 + 0.45 * t);
    cv::Point2f p = root;
    cv::Point2f dir = cv::Point2f(0, -1) + along * float(0.4 * t);
    for (int k = 0; k < 6; ++k) {
      // The direction turns a little before each of the six segments, which bends the stroke; a
      // positive curl bends it outwards and a negative one inwards. dir is not normalised, so the
      // drawn stroke can be longer than len.
      dir += along * curl * 0.08f;
      const cv::Point2f q = p + dir * (len / 6);
      // The first three segments are 2 pixels wide and the rest 1, so the lash tapers.
      cv::line(mask, p, q, cv::Scalar(0.9), k < 3 ? 2 : 1, cv::LINE_AA);
      p = q;
    }
  }
  if (lowerLashes)
    for (int i = 0; i < count / 2; ++i) {
      // Half as many lashes hang straight down, from 0.1 to 0.6 of the lower lid counted from the
      // outer corner.
      const cv::Point2f root = lidAt(e.lower, 0.1 + 0.5 * i / std::max(1, count / 2 - 1));
      cv::line(mask, root, root + cv::Point2f(0, length * 0.3f), cv::Scalar(0.6), 1, cv::LINE_AA);
    }
  return tinted(mask, {25, 18, 20});
}

// ---- pupils -----------------------------------------------------------------

// A coloured lens: an iris ring with radial fibres and a dark rim around a
// clear pupil.
cv::Mat lens(Colour c, int pattern) {
  const int size = 200;
  const float r = 96, pupil = 30;
  cv::Mat out(size, size, CV_8UC4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // The half pixel measures from pixel centres, which keeps the disc symmetrical in an
      // even-sized image.
      const float dx = x + 0.5f - size / 2.0f, dy = y + 0.5f - size / 2.0f;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float a = std::atan2(dy, dx);
      // The fibre count is 24, 30, 36 or 42 by pattern. It has to be a whole number, or a seam
      // would show where atan2 jumps from π to -π. The inner sine makes the fibres waver with the
      // radius.
      const float fibre = 0.5f + 0.5f * float(std::sin(a * (24 + 6 * (pattern % 4)) + std::sin(d * 0.15f) * 2));
      const float ring = std::clamp((d - pupil) / (r - pupil), 0.0f, 1.0f);
      // The sixth power holds the darkening back until close to the rim: it takes off 0.007
      // halfway across the ring, 0.24 at 0.9 and 0.45 at the edge. shade thus stays between 0.3
      // and 1.
      const float shade = 0.75f + 0.25f * fibre - 0.45f * float(std::pow(ring, 6));
      // The lens fades over the last 3 pixels before radius 96 and over 6 pixels outside the
      // pupil, so it is fully clear within radius 30. The factor below caps it at 85% so that what
      // lies underneath shows through.
      float alpha = std::clamp((r - d) / 3, 0.0f, 1.0f) * std::clamp((d - pupil) / 6, 0.0f, 1.0f);
      alpha *= 0.85f;
      out.at<cv::Vec4b>(y, x) = cv::Vec4b(cv::saturate_cast<uchar>(c.r * shade), cv::saturate_cast<uchar>(c.g * shade),
                                          cv::saturate_cast<uchar>(c.b * shade), cv::saturate_cast<uchar>(alpha * 255));
    }
  return out;
}

// ---- face images ------------------------------------------------------------

// Blush masks (red as alpha) by the shape their names give.
cv::Mat blushMask(const std::string& file) {
  cv::Mat m = cv::Mat::zeros(kFaceSize, CV_32F);
  // Both cheek centres are given on the template and moved into the image: (385, 770) becomes
  // (241, 606) and (710, 770) becomes (566, 606).
  const cv::Point2f left = cv::Point2f(385, 770) - cv::Point2f(kFaceOrigin), right = cv::Point2f(710, 770) - cv::Point2f(kFaceOrigin);
  // Angle and shift are stated for the right cheek and mirrored for the left, so a positive
  // shift.x moves both spots outwards.
  auto both = [&](cv::Size2f axes, double angle, float peak, cv::Point2f shift = {0, 0}) {
    softEllipse(m, left + cv::Point2f(-shift.x, shift.y), axes, -angle, peak);
    softEllipse(m, right + shift, axes, angle, peak);
  };
  // A name containing "tuoyuan." also contains "yuan.", so it is ruled out here and falls through
  // to the later tests. The first matching branch wins.
  if (file.find("yuan.") != std::string::npos && file.find("tuoyuan") == std::string::npos) both({85, 85}, 0, 0.9f);
  else if (file.find("saishang") != std::string::npos) {
    both({95, 60}, 0, 0.85f, {-15, -40});
    softEllipse(m, cv::Point2f(548, 725) - cv::Point2f(kFaceOrigin), {70, 28}, 0, 0.7f);
  } else if (file.find("suzui") != std::string::npos) both({95, 45}, 0, 0.9f, {0, -70});
  else if (file.find("danpinfen") != std::string::npos) both({125, 100}, 0, 0.55f);
  else if (file.find("jusezhuti") != std::string::npos) both({120, 55}, -25, 0.85f, {25, -40});
  else both({110, 70}, 0, 0.85f);
  // The weights are applied after all spots are in the mask, so whichever branch ran, the ink is
  // taken off the nose sides.
  m = m.mul(noseSidesFree(cv::Point2f(kFaceOrigin), kFaceSize));
  return greyMask(m);
}

// Contour: shade under the cheekbones, along the jaw and the nose sides.
cv::Mat contour(int variant) {
  cv::Mat m = cv::Mat::zeros(kFaceSize, CV_32F);
  const cv::Point2f o(kFaceOrigin);
  // variant is the record's position in its family: the shade starts at 0.45 and gains 0.08 per
  // step, reaching 0.69 for variant 3. It is the peak passed to softEllipse(), and the jaw, nose
  // and hairline use fractions of it.
  const float depth = 0.45f + 0.08f * variant;
  softEllipse(m, cv::Point2f(330, 790) - o, {55, 110}, 25, depth);
  softEllipse(m, cv::Point2f(765, 780) - o, {55, 110}, -25, depth);
  // Variant 3 has no jaw shade, and only variants 0 and 3 draw the two lines beside the nose.
  if (variant != 3) {
    softEllipse(m, cv::Point2f(390, 950) - o, {45, 90}, -35, depth * 0.8f);
    softEllipse(m, cv::Point2f(720, 940) - o, {45, 90}, 35, depth * 0.8f);
  }
  if (variant == 0 || variant == 3) {
    softEllipse(m, cv::Point2f(508, 720) - o, {10, 70}, 0, depth * 0.7f);
    softEllipse(m, cv::Point2f(592, 720) - o, {10, 70}, 0, depth * 0.7f);
  }
  softEllipse(m, cv::Point2f(550, 330) - o, {230, 60}, 0, depth * 0.5f);  // hairline
  m = m.mul(noseSidesFree(o, kFaceSize));
  return tinted(m, {115, 78, 58});
}

// Lip highlights: glossy spots on the upper or the lower lip.
cv::Mat lipHighlight(bool upper, Colour c, int spots) {
  cv::Mat m = cv::Mat::zeros(kLipSize, CV_32F);
  const cv::Point2f o(kLipOrigin);
  // Inside the image the centres are (123, 44) for the upper lip and (121, 96) for the lower.
  const cv::Point2f centre = upper ? cv::Point2f(553, 860) - o : cv::Point2f(551, 912) - o;
  softEllipse(m, centre, upper ? cv::Size2f(34, 7) : cv::Size2f(46, 11), 0, 0.8f);
  for (int i = 0; i < spots; ++i) {
    // The remainders scatter the spots without a random generator, so the drawing is the same on
    // each run. The first three offsets are (-45, -5), (-8, 2) and (29, -1).
    const float x = centre.x + float((i * 37) % 90 - 45), y = centre.y + float((i * 17) % 10 - 5);
    softEllipse(m, {x, y}, {3, 3}, 0, 1.0f);
  }
  return tinted(m, c);
}

// An image-right brow, red as alpha, at {550, 468}.
cv::Mat browMask() {
  const cv::Point2f o(550, 468);
  cv::Mat m = cv::Mat::zeros(cv::Size(250, 140), CV_32F);
  std::vector<cv::Point> outline;
  // The brow's points are joined in the order of the table, rounded to whole pixels.
  for (const auto& p : QVMakeUpLab::std_brows_right_features) outline.emplace_back(cv::Point2f(p) - o);
  cv::fillPoly(m, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(1.0), cv::LINE_AA);
  cv::GaussianBlur(m, m, cv::Size(), 3);
  return greyMask(m);
}

// Defect regions (red alone folds, blue alone crow's feet, green dark
// circles, red with blue the eyes), soft, at (241, 474).
cv::Mat defectMask() {
  const cv::Point2f o(241, 474);
  const cv::Size size(626, 520);
  // clone() is needed: assigning one cv::Mat to another shares its pixels, and the three channels
  // would then be a single mask.
  cv::Mat red = cv::Mat::zeros(size, CV_32F), green = red.clone(), blue = red.clone();
  for (bool right : {false, true}) {
    const cv::Point_<float>* f = right ? std_eye_right_features : std_eye_left_features;
    const cv::Point2f c = cv::Point2f(f[0]) - o, outer = cv::Point2f(f[5]) - o;
    // side mirrors the offsets that are not measured from the eye's own points: outwards is +x for
    // the right-hand eye and -x for the left.
    const float side = right ? 1.0f : -1.0f;
    softEllipse(green, c + cv::Point2f(0, 48), {58, 20}, 0, 1);
    softEllipse(blue, outer + cv::Point2f(side * 30, 5), {22, 32}, 0, 1);
    // The same ellipse goes into red and blue, which marks the eye itself by both channels
    // together.
    softEllipse(red, c, {62, 24}, 0, 1);
    softEllipse(blue, c, {62, 24}, 0, 1);
    // The folds are placed from the middle line x = 553, so they lie at x = 491 and x = 615 on the
    // template and tilt in opposite directions.
    softEllipse(red, cv::Point2f(553 + side * 62, 830) - o, {14, 52}, side * 25, 1);
  }
  cv::Mat out(size, CV_8UC4);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      out.at<cv::Vec4b>(y, x) = cv::Vec4b(cv::saturate_cast<uchar>(red.at<float>(y, x) * 255),
                                          cv::saturate_cast<uchar>(green.at<float>(y, x) * 255),
                                          cv::saturate_cast<uchar>(blue.at<float>(y, x) * 255), 255);
  return out;
}

// Skin tone tables: the photo pulled towards a tone.
cv::Mat skinTable(cv::Vec3f tone, float amount) {
  return lookupTable([=](cv::Vec3f c) {
    cv::Vec3f t;
    // 0.6 is the neutral tone: a channel above it brightens and one below it darkens. The factor
    // c(1 - c)4 is 1 at mid-grey and 0 at black and white, which stay fixed. With a tone of 0.74
    // and an amount of 0.35, 0.5 becomes 0.549.
    for (int k = 0; k < 3; ++k) t[k] = std::clamp(c[k] + (tone[k] - 0.6f) * amount * c[k] * (1 - c[k]) * 4, 0.0f, 1.0f);
    return t;
  });
}

// ---- thumbnails -------------------------------------------------------------

// A material over a light rounded card, cropped around roi and fitted in.
cv::Mat card(const cv::Mat& material, cv::Rect roi, bool maskIsGrey = false) {
  cv::Mat out(kThumb, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  cv::Mat base(kThumb, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  cv::rectangle(base, cv::Rect(4, 4, 112, 112), cv::Scalar(247, 238, 232, 255), cv::FILLED, cv::LINE_AA);
  // Clipping keeps the crop inside the material, as cv::Mat rejects a region that reaches outside.
  // The overlap must not be empty, because resize() needs pixels to work on.
  roi &= cv::Rect(0, 0, material.cols, material.rows);
  cv::Mat part;
  // The crop is stretched to a square whatever its proportions, so contour's 680 × 880 region
  // appears flattened.
  cv::resize(material(roi), part, cv::Size(104, 104), 0, 0, cv::INTER_AREA);
  base.copyTo(out);
  for (int y = 0; y < 104; ++y)
    for (int x = 0; x < 104; ++x) {
      const cv::Vec4b s = part.at<cv::Vec4b>(y, x);
      cv::Vec4b& d = out.at<cv::Vec4b>(y + 8, x + 8);
      const float a = maskIsGrey ? s[0] / 255.0f : s[3] / 255.0f;
      const cv::Vec3f colour = maskIsGrey ? cv::Vec3f(240, 110, 120) : cv::Vec3f(s[0], s[1], s[2]);
      // Only the colour is blended; d keeps the plate's alpha, so the card stays opaque under a
      // translucent material.
      for (int k = 0; k < 3; ++k) d[k] = cv::saturate_cast<uchar>(d[k] * (1 - a) + colour[k] * a);
    }
  return out;
}

cv::Mat swatch(Colour c, int shape) {
  cv::Mat out(kThumb, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  const cv::Scalar fill(c.r, c.g, c.b, 255);
  if (shape == 0) {
    cv::circle(out, {60, 60}, 50, fill, cv::FILLED, cv::LINE_AA);
  } else {  // lips: two arcs closing on the corners
    std::vector<cv::Point> lips;
    for (int i = 0; i <= 20; ++i) {
      const double t = i / 20.0, x = 12 + 96 * t;
      // The upper edge is an arch with a narrow dip in its middle: it reaches y = 41 at a quarter
      // of the width and 42 at the centre, where the arch alone would reach 34.
      lips.emplace_back(int(x), int(60 - 26 * std::sin(kPi * t) + 8 * std::exp(-std::pow((t - 0.5) * 9, 2))));
    }
    // The lower edge runs from right to left so that the polygon closes at the left corner; its
    // deepest point is y = 90.
    for (int i = 20; i >= 0; --i) {
      const double t = i / 20.0;
      lips.emplace_back(int(12 + 96 * t), int(60 + 30 * std::sin(kPi * t)));
    }
    cv::fillPoly(out, std::vector<std::vector<cv::Point>>{lips}, fill, cv::LINE_AA);
    cv::line(out, {16, 60}, {104, 60}, cv::Scalar(c.r * 0.6, c.g * 0.6, c.b * 0.6, 255), 2, cv::LINE_AA);
  }
  return out;
}

cv::Mat browThumb(Colour c) {
  cv::Mat out(kThumb, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  std::vector<cv::Point> brow;
  for (int i = 0; i <= 16; ++i) brow.emplace_back(14 + i * 6, int(66 - 26 * std::sin(kPi * i / 18.0)));
  // The last term thins the brow towards the left: the two edges are 4 pixels apart at the left
  // end, 13 in the middle and 15 at the right end.
  for (int i = 16; i >= 0; --i) brow.emplace_back(14 + i * 6, int(80 - 22 * std::sin(kPi * i / 18.0) - (16 - i) * 0.6));
  cv::fillPoly(out, std::vector<std::vector<cv::Point>>{brow}, cv::Scalar(c.r, c.g, c.b, 255), cv::LINE_AA);
  return out;
}

const cv::Rect kEyeRoi(40, 20, 220, 160);

struct Drawings {
  std::vector<Material> list;
  // The first drawing of a file wins and later ones are dropped, so records that share a file cost
  // one entry. An empty name is skipped, which lets callers pass a field without checking it.
  void add(const std::string& file, std::function<cv::Mat()> draw) {
    if (file.empty()) return;
    for (const Material& m : list)
      if (m.file == file) return;
    list.push_back({file, std::move(draw)});
  }
};

LineStyle lineStyle(int index, const std::string& file) {
  // The position alone varies the style: index 7 gives a thickness of 7.2, a wing of 27, a lift of
  // 0.5 and no lower line.
  LineStyle s{4.0f + float(index % 5) * 1.6f, 6.0f + float(index % 4) * 7, 0.5f, index % 3 == 2};
  // A word in the file name replaces the whole style. The tests are not exclusive, so for a name
  // holding several of these words the last match counts.
  if (file.find("cat") != std::string::npos) s = {7, 34, 0.9f, false};
  if (file.find("close") != std::string::npos) s = {2.5f, 0, 0, false};
  if (file.find("far") != std::string::npos) s = {5, 26, 0.2f, false};
  if (file.find("long") != std::string::npos) s = {5, 40, 0.35f, true};
  if (file.find("puppy") != std::string::npos) s = {6, 18, -0.6f, false};
  if (file.find("deer") != std::string::npos) s = {6.5f, 8, 0.1f, true};
  return s;
}

}  // namespace

// Nothing is painted here: each entry stores a function that runs when its draw is called. The
// lambdas therefore capture by value, since the loop's variables are gone by then.
std::vector<Material> catalogueMaterials() {
  Drawings d;
  RQFaceBeautyHelper catalogue;
  for (const auto& [family, keys] : RQFaceBeautyHelper::catalogueKeys()) {
    int index = 0;
    for (const std::string& key : keys) {
      const auto record = catalogue.faceBeautyResourceDataWithType(family, Value(key));
      // The position counts keys, including those without a record, and restarts in each family.
      // Many looks are derived from it, so a key inserted in the middle changes the drawings of
      // those after it.
      const int i = index++;
      const std::string icon = textOf(record, "icon");
      switch (family) {
        case 3: {  // skin colour: tone tables
          const cv::Vec3f tones[4] = {{0.62f, 0.52f, 0.45f}, {0.7f, 0.62f, 0.58f}, {0.72f, 0.55f, 0.6f},
                                      {0.74f, 0.5f, 0.5f}};
          const cv::Vec3f tone = tones[i % 4];
          d.add(textOf(record, "filename"), [tone] { return skinTable(tone, 0.35f); });
          d.add(icon, [tone] {
            // The factor 320 turns the tone into a visible swatch colour; the largest channel,
            // 0.74, becomes 236 and stays within range.
            return swatch({int(tone[0] * 320), int(tone[1] * 320), int(tone[2] * 320)}, 0);
          });
          break;
        }
        case 20: {  // lip gloss: the colour as lips; its own highlight pair
          const Colour c = colourOf(record, "rgba", {200, 60, 80});
          d.add(icon, [c] { return swatch(c, 1); });
          // Without a record the iterator is only a placeholder; the condition below tests record
          // first, so it is never compared or followed.
          const auto material = record ? record->find("material") : NSDictionary::const_iterator();
          if (record && material != record->end()) {
            const std::optional<NSDictionary> hl = material->second.dictionary();
            // "A-2" gets a warm shine without spots, while the other keys get a white one with
            // nine.
            const Colour shine = key == "A-2" ? Colour{255, 226, 196} : Colour{255, 255, 255};
            const int spots = key == "A-2" ? 0 : 9;
            d.add(textOf(hl, "filenameT"), [=] { return lipHighlight(true, shine, spots); });
            d.add(textOf(hl, "filenameB"), [=] { return lipHighlight(false, shine, spots); });
          }
          break;
        }
        case 21: {  // blusher: masks only, no icons
          const std::string file = textOf(record, "filename");
          d.add(file, [file] { return blushMask(file); });
          break;
        }
        case 22: {  // contour
          d.add(textOf(record, "filename"), [i] { return contour(i); });
          // The crop leaves out a border of 60 pixels on each side of the 800 × 1000 image.
          d.add(icon, [i] { return card(contour(i), cv::Rect(60, 60, 680, 880)); });
          break;
        }
        case 23: {  // brows: one mask for all; icons in the record's colour
          const Colour c = colourOf(record, "rgba", {100, 80, 70});
          d.add(textOf(record, "filename"), [] { return browMask(); });
          d.add(icon, [c] { return browThumb(c); });
          break;
        }
        case 24:    // eyelash
        case 25:    // eyeliner
        case 26: {  // eye shadow
          const std::string right = textOf(record, "filenameR"), left = textOf(record, "filenameL");
          // One function holds the chosen style and takes only the side, so the right image, the
          // left image and the icon cannot differ in style.
          std::function<cv::Mat(bool)> draw;
          if (family == 24) {
            // Lash counts are 12, 15, 18 or 21, lengths run from 22 to 42 and curl is -0.2, 0.4 or
            // 1. The differing cycle lengths delay a repeat of the same combination.
            const int count = 12 + (i % 4) * 3;
            const float length = 22 + float(i % 5) * 5, curl = float(i % 3) * 0.6f - 0.2f;
            const bool lower = i % 4 == 3;
            draw = [=](bool r) { return eyeLash(r, count, length, curl, lower); };
          } else if (family == 25) {
            // Style and colour are read from the right-hand file name alone, and the left image
            // follows it.
            const LineStyle s = lineStyle(i, right);
            const Colour c = right.find("jusezhuti") != std::string::npos ? Colour{120, 60, 30} : Colour{22, 16, 18};
            draw = [=](bool r) { return eyeLine(r, s, c); };
          } else {
            const Colour c = right.find("jusezhuti") != std::string::npos ? Colour{220, 120, 60}
                                                                          : hue(i * 47.0 + 10, 0.45, 0.8);
            // The corner lies 20 degrees behind the wheel colour of the lid and is darker. Adding
            // 350 instead of subtracting 10 keeps the angle from going negative, as hue()
            // requires.
            const Colour corner = hue(i * 47.0 + 350, 0.6, 0.5);
            const float height = 28 + float(i % 3) * 8;
            draw = [=](bool r) { return eyeShadow(r, c, corner, height); };
          }
          d.add(right, [draw] { return draw(true); });
          d.add(left, [draw] { return draw(false); });
          d.add(icon, [draw] {
            // The right-hand image over a sketch of its eye.
            cv::Mat m = draw(true);
            const Eye e = eyeAt(true);
            std::vector<cv::Point> outline;
            // The lids join at the outer corner, so appending one to the other gives the closed
            // outline without reordering.
            for (const auto& p : e.upper) outline.push_back(p);
            for (const auto& p : e.lower) outline.push_back(p);
            cv::Mat sketch(kEyeSize, CV_8UC4, cv::Scalar(0, 0, 0, 0));
            cv::polylines(sketch, std::vector<std::vector<cv::Point>>{outline}, true, cv::Scalar(90, 70, 70, 200), 2,
                          cv::LINE_AA);
            cv::circle(sketch, e.centre, 14, cv::Scalar(70, 50, 45, 220), cv::FILLED, cv::LINE_AA);
            for (int y = 0; y < m.rows; ++y)
              for (int x = 0; x < m.cols; ++x) {
                cv::Vec4b& s = sketch.at<cv::Vec4b>(y, x);
                const cv::Vec4b& p = m.at<cv::Vec4b>(y, x);
                const float a = p[3] / 255.0f;
                for (int k = 0; k < 3; ++k) s[k] = cv::saturate_cast<uchar>(s[k] * (1 - a) + p[k] * a);
                // The larger alpha keeps both the sketch and the makeup visible where only one of
                // them has ink.
                s[3] = std::max(s[3], p[3]);
              }
            return card(sketch, kEyeRoi);
          });
          break;
        }
        case 27: {  // pupils
          const std::string file = textOf(record, "filenameR");
          const Colour named[6] = {{120, 72, 40}, {40, 70, 150}, {120, 125, 130},
                                   {60, 130, 80}, {170, 120, 70}, {120, 70, 150}};
          // The first six lenses have fixed colours; from the seventh on, the wheel supplies them
          // in steps of 29 degrees, starting at 174.
          const Colour c = i < 6 ? named[i] : hue(i * 29.0, 0.55, 0.7);
          d.add(file, [c, i] { return lens(c, i); });
          d.add(icon, [c, i] { return card(lens(c, i), cv::Rect(0, 0, 200, 200)); });
          break;
        }
        default:
          break;
      }
    }
  }
  // The files that no record names: the bridge's own lip highlight and the
  // defect mask it loads at start.
  d.add("lip_hl_f_wm_2_up.png", [] { return lipHighlight(true, {255, 255, 255}, 5); });
  d.add("lip_hl_f_wm_2_d.png", [] { return lipHighlight(false, {255, 255, 255}, 5); });
  d.add("defect_remove_mask.png", [] { return defectMask(); });
  // A member of a local object is not moved on return by itself, so without std::move the whole
  // list would be copied.
  return std::move(d.list);
}

}  // namespace makeupmaterials
