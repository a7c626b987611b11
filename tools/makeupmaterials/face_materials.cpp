// Materials of the face painters, drawn on the 1107 × 1476 template canvas
// and cut at the left-top point each is placed at: the defect-region mask,
// the blush and face-shadow images, the lip highlights and edges, and the
// lip colour table.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tools/makeupmaterials/MakeupMaterials.h"

namespace makeupmaterials {

namespace {

// A one-channel float layer (0..1) over a cut of the canvas: shapes are
// given in canvas pixels and land at their place in the cut.
struct Layer {
  cv::Point2f origin;
  cv::Mat m;  // CV_32F

  Layer(cv::Point2f leftTop, cv::Size size) : origin(leftTop), m(size, CV_32F, cv::Scalar(0)) {}

  cv::Point at(cv::Point2f canvas) const { return cv::Point(cvRound(canvas.x - origin.x), cvRound(canvas.y - origin.y)); }

  // A filled ellipse turned by angle degrees, feathered by a blur of
  // feather pixels, laid over what the layer holds (the larger value wins).
  Layer& ellipse(cv::Point2f centre, cv::Size2f radii, float angle, float feather, float value = 1.0f) {
    cv::Mat shape(m.size(), CV_32F, cv::Scalar(0));
    cv::ellipse(shape, cv::RotatedRect(cv::Point2f(centre.x - origin.x, centre.y - origin.y), radii * 2.0f, angle),
                cv::Scalar(value), cv::FILLED, cv::LINE_AA);
    return over(shape, feather);
  }

  // A polygon of canvas points, filled and feathered.
  Layer& polygon(const std::vector<cv::Point2f>& canvas, float feather, float value = 1.0f) {
    std::vector<std::vector<cv::Point>> poly(1);
    for (const cv::Point2f& p : canvas) poly[0].push_back(at(p));
    cv::Mat shape(m.size(), CV_32F, cv::Scalar(0));
    cv::fillPoly(shape, poly, cv::Scalar(value), cv::LINE_AA);
    return over(shape, feather);
  }

  // A thick stroke along canvas points, feathered.
  Layer& stroke(const std::vector<cv::Point2f>& canvas, int thickness, float feather, float value = 1.0f) {
    std::vector<cv::Point> line;
    for (const cv::Point2f& p : canvas) line.push_back(at(p));
    cv::Mat shape(m.size(), CV_32F, cv::Scalar(0));
    cv::polylines(shape, std::vector<std::vector<cv::Point>>{line}, false, cv::Scalar(value), thickness, cv::LINE_AA);
    return over(shape, feather);
  }

  // Clears the sides of the nose (see noseSidesFree).
  Layer& offNoseSides() {
    m = m.mul(noseSidesFree(origin, m.size()));
    return *this;
  }

  // Keeps the layer only where the other is not set.
  Layer& without(const Layer& other) {
    cv::Mat keep = 1.0 - other.m;
    m = m.mul(cv::max(keep, 0.0));
    return *this;
  }

 private:
  Layer& over(cv::Mat& shape, float feather) {
    if (feather > 0) {
      const int k = static_cast<int>(feather) * 2 + 1;
      cv::GaussianBlur(shape, shape, cv::Size(k, k), feather / 2.0);
    }
    m = cv::max(m, shape);
    return *this;
  }
};

// RGBA bytes from float layers (each 0..1, or a constant).
cv::Mat rgba(const cv::Mat& r, const cv::Mat& g, const cv::Mat& b, const cv::Mat& a) {
  std::vector<cv::Mat> planes;
  for (const cv::Mat* c : {&r, &g, &b, &a}) {
    cv::Mat bytes;
    c->convertTo(bytes, CV_8U, 255.0);
    planes.push_back(bytes);
  }
  cv::Mat out;
  cv::merge(planes, out);
  return out;
}

cv::Mat constant(cv::Size size, float v) { return cv::Mat(size, CV_32F, cv::Scalar(v)); }

// Template-canvas places the drawings follow (the reference face of the
// engine's template tables).
const cv::Point2f kEyeLeft(428, 620), kEyeRight(668, 619);          // eye centres
const cv::Point2f kOuterLeft(373, 621), kOuterRight(719, 619);      // outer eye corners
const cv::Point2f kWingLeft(485, 779), kWingRight(619, 776);        // nose wings
const cv::Point2f kMouthLeft(459, 870), kMouthRight(644, 865);      // mouth corners
const std::vector<cv::Point2f> kContour = {
    {296, 589}, {297, 658}, {306, 725}, {323, 791}, {349, 854}, {386, 911}, {432, 962}, {487, 1007},
    {560, 1026}, {632, 1004}, {682, 957}, {724, 905}, {758, 847}, {781, 784}, {795, 719}, {802, 653},
    {803, 584}, {760, 520}, {681, 505}, {553, 500}, {417, 507}, {335, 530}};

// Defect regions, placed at (241, 474): red alone the nasolabial folds, blue
// alone the crow's feet, green the dark circles, red with blue the eyes.
// Alpha is the face, which also bounds the real-time blush.
const cv::Point2f kRegionLeftTop(241, 474);
const cv::Size kRegionSize(626, 600);

cv::Mat defectRegionMask() {
  Layer eyes(kRegionLeftTop, kRegionSize), crows(kRegionLeftTop, kRegionSize), folds(kRegionLeftTop, kRegionSize),
      circles(kRegionLeftTop, kRegionSize), face(kRegionLeftTop, kRegionSize);
  eyes.ellipse(kEyeLeft, {62, 24}, 4, 8).ellipse(kEyeRight, {62, 24}, -4, 8);
  crows.ellipse(kOuterLeft + cv::Point2f(-30, 8), {24, 34}, 0, 12)
      .ellipse(kOuterRight + cv::Point2f(30, 8), {24, 34}, 0, 12)
      .without(eyes);
  folds.stroke({kWingLeft + cv::Point2f(-6, -10), kWingLeft + cv::Point2f(-22, 30), kMouthLeft + cv::Point2f(-22, 14)},
               22, 10)
      .stroke({kWingRight + cv::Point2f(6, -10), kWingRight + cv::Point2f(22, 30),
               kMouthRight + cv::Point2f(22, 14)},
              22, 10);
  circles.ellipse(kEyeLeft + cv::Point2f(0, 40), {52, 18}, 6, 10).ellipse(kEyeRight + cv::Point2f(0, 40), {52, 18}, -6, 10);
  face.polygon(kContour, 14);
  cv::Mat red = cv::max(eyes.m, folds.m), blue = cv::max(eyes.m, crows.m);
  return rgba(red, circles.m, blue, face.m);
}

// Blush and face-shadow images: 800 × 1000, placed at (144, 164).
const cv::Point2f kCanvasLeftTop(144, 164);
const cv::Size kCanvasSize(800, 1000);

// A grey shape whose red carries it (the painter reads red as alpha).
cv::Mat greyShape(const Layer& l) { return rgba(l.m, l.m, l.m, l.m); }

// Blush fades over a good part of its size, as powder does: a hard rim
// reads as a sticker.
cv::Mat blushOval() {
  Layer l(kCanvasLeftTop, kCanvasSize);
  l.ellipse({405, 745}, {76, 48}, -12, 46).ellipse({701, 745}, {76, 48}, 12, 46).offNoseSides();
  return greyShape(l);
}

cv::Mat blushSquare() {
  Layer l(kCanvasLeftTop, kCanvasSize);
  l.polygon({{345, 690}, {470, 690}, {470, 800}, {345, 800}}, 48).polygon({{637, 690}, {762, 690}, {762, 800}, {637, 800}}, 48).offNoseSides();
  return greyShape(l);
}

// Contour: dark where the face recedes, light where it comes forward; the
// painter soft-lights the image with the colour at the alpha's weight.
cv::Mat faceShadow(Layer& dark, Layer& light) {
  dark.offNoseSides();
  light.offNoseSides();
  cv::Mat shade = 0.5 - 0.4 * dark.m + 0.45 * light.m;
  cv::Mat alpha = cv::max(dark.m, light.m);
  return rgba(shade, shade, shade, alpha);
}

// "b": the jaw line and the hollows under the cheekbones.
cv::Mat shadowB() {
  Layer dark(kCanvasLeftTop, kCanvasSize), light(kCanvasLeftTop, kCanvasSize);
  dark.stroke({{300, 700}, {318, 800}, {350, 880}, {400, 945}}, 34, 30)
      .stroke({{806, 700}, {788, 800}, {756, 880}, {706, 945}}, 34, 30)
      .ellipse({350, 770}, {40, 70}, 20, 30)
      .ellipse({756, 770}, {40, 70}, -20, 30);
  light.ellipse({553, 700}, {18, 70}, 0, 14).ellipse({553, 985}, {40, 22}, 0, 16);
  return faceShadow(dark, light);
}

// "c": the sides of the nose and the cheekbones, a bright nose bridge.
cv::Mat shadowC() {
  Layer dark(kCanvasLeftTop, kCanvasSize), light(kCanvasLeftTop, kCanvasSize);
  dark.stroke({{515, 630}, {508, 700}, {490, 760}}, 16, 12)
      .stroke({{591, 630}, {598, 700}, {616, 760}}, 16, 12)
      .stroke({{330, 690}, {400, 760}, {450, 790}}, 30, 28)
      .stroke({{776, 690}, {706, 760}, {656, 790}}, 30, 28);
  light.stroke({{553, 620}, {553, 760}}, 22, 14).ellipse({430, 680}, {46, 18}, 0, 18).ellipse({676, 680}, {46, 18}, 0, 18);
  return faceShadow(dark, light);
}

// "e": the whole outline, softly, with the forehead and chin lit.
cv::Mat shadowE() {
  Layer dark(kCanvasLeftTop, kCanvasSize), light(kCanvasLeftTop, kCanvasSize);
  dark.stroke(kContour, 60, 40);
  light.ellipse({553, 420}, {120, 60}, 0, 40).ellipse({553, 980}, {46, 24}, 0, 20).stroke({{553, 600}, {553, 750}}, 18, 14);
  return faceShadow(dark, light);
}

// Lip images: 250 × 160, placed at (430, 816).
const cv::Point2f kLipsLeftTop(430, 816);
const cv::Size kLipsSize(250, 160);

cv::Mat whiteShape(const Layer& l) {
  const cv::Mat one = constant(l.m.size(), 1);
  return rgba(one, one, one, l.m);
}

// Highlights: a gloss across the middle of the lower lip, two glints on
// the upper lip.
cv::Mat lipHighlightLower() {
  Layer l(kLipsLeftTop, kLipsSize);
  l.ellipse({553, 908}, {42, 9}, 0, 10, 0.9f).ellipse({553, 906}, {16, 4}, 0, 4);
  return whiteShape(l);
}

cv::Mat lipHighlightUpper() {
  Layer l(kLipsLeftTop, kLipsSize);
  l.ellipse({522, 858}, {18, 5}, -8, 6, 0.8f).ellipse({584, 858}, {18, 5}, 8, 6, 0.8f);
  return whiteShape(l);
}

// Lip edges of the bitten-lip style: the colour is deep in the body of each
// lip and fades toward its outline. The lip meshes' bands reach past the
// inner outline into the mouth opening, so nothing is drawn near the line
// where the lips meet.
cv::Mat lipEdgeLower() {
  Layer l(kLipsLeftTop, kLipsSize);
  l.ellipse({553, 905}, {62, 14}, 0, 10);
  return greyShape(l);
}

cv::Mat lipEdgeUpper() {
  Layer l(kLipsLeftTop, kLipsSize);
  l.ellipse({553, 850}, {58, 8}, 0, 8);
  return greyShape(l);
}

// Lip colour table: reds deepened and warmed, the rest left near itself.
cv::Vec3f lipTint(cv::Vec3f c) {
  const float redness = std::clamp(c[0] - 0.5f * (c[1] + c[2]), 0.0f, 1.0f);
  const float k = 0.35f + 0.65f * std::min(redness * 3, 1.0f);
  cv::Vec3f t(c[0], c[1] * (1 - 0.35f * k), c[2] * (1 - 0.25f * k));
  for (int i = 0; i < 3; ++i) t[i] = std::clamp(t[i], 0.0f, 1.0f);
  return t;
}

}  // namespace

std::vector<Material> faceMaterials() {
  return {
      {"defect_remove_mask.png", defectRegionMask},
      {"blush_mask_tuoyuan.pnga", blushOval},
      {"blush_mask_fang.pnga", blushSquare},
      {"shadow_b.pnga", shadowB},
      {"shadow_c.pnga", shadowC},
      {"shadow_e.pnga", shadowE},
      {"lip_hl_f_wm_2_d.png", lipHighlightLower},
      {"lip_hl_f_wm_2_up.png", lipHighlightUpper},
      {"lip_edge_d.pnga", lipEdgeLower},
      {"lip_edge_up.pnga", lipEdgeUpper},
      {"lips_color_lut.pnga", [] { return lookupTable(lipTint); }},
  };
}

}  // namespace makeupmaterials
