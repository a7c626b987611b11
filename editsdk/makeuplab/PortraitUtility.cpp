/*
 * Locates the iris of an eye and prepares skin maps from a face's landmarks. PupRelocation crops a
 * rectangle around the eye, masks it with the eye contour, runs a detector on it and falls back to
 * an estimate from the landmarks when that fails. The skin maps share PortraitFaceBox as the area
 * whose colour is measured; SkinMapGPU passes the result to a shader, while SkinMapCPU returns a
 * buffer of half the size.
 */
#include "editsdk/makeuplab/PortraitUtility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/EFDSkinMap.h"
#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/InterFaceMask.h"
#include "editsdk/makeuplab/MakeUpCommon.h"
#include "editsdk/makeuplab/MathUtility.h"

namespace QVMakeUpLab {

namespace {

// While this is null, PupRelocation uses ELDDetection.
PupDetection g_detection = nullptr;

::MyPoint_tag truncated(const cv::Point_<float>& p) { return {static_cast<int>(p.x), static_cast<int>(p.y)}; }

// The eye's corners and lid middles as p1 (left), p2 (top), p3 (right) and
// p4 (bottom) of the rectangle: landmarks 52, 72, 55, 73 on the left eye,
// 58, 75, 61, 76 on the right.
void cornerPoints(const cv::Point_<float>* eye, bool left, ::MyPoint_tag& p1, ::MyPoint_tag& p2, ::MyPoint_tag& p3,
                  ::MyPoint_tag& p4) {
  p1 = truncated(eye[left ? 5 : 1]);
  p2 = truncated(eye[3]);
  p3 = truncated(eye[left ? 1 : 5]);
  p4 = truncated(eye[7]);
}

}  // namespace

void PortraitUtility_setDetectionForTests(PupDetection detection) { g_detection = detection; }

// Returns false only when an eye rectangle is empty, and then loc is unchanged. A failed detection
// still returns true, with the estimated centre and radius.
bool PortraitUtility::PupRelocation(FaceFeatureAdapter* face, unsigned char* pixels, int width, int height,
                                    PupsEstLocation& loc, bool left) {
  const cv::Point_<float>* eye = left ? face->eye_left : face->eye_right;
  ::MyPoint_tag c1 = truncated(face->eye_left[0]), c2 = truncated(face->eye_right[0]);
  ::MyPoint_tag p1, p2, p3, p4;
  int tilt = 0, w = 0, h = 0;
  float angle = 0;
  auto empty = [&] {
    if (w > 0 && h > 0) return false;
    MULog("ERROR", "PupRelocation", "features may invalid.");
    return true;
  };
  // The left eye's rectangle is checked for either eye.
  cornerPoints(face->eye_left, true, p1, p2, p3, p4);
  PupilBeautyEyeRectCalc(tilt, w, h, p1, p2, p3, p4, c1, c2, width, height, angle);
  if (empty()) return false;
  const int cropMode = left ? 1 : 2;
  if (!left) {
    cornerPoints(face->eye_right, false, p1, p2, p3, p4);
    PupilBeautyEyeRectCalc(tilt, w, h, p1, p2, p3, p4, c1, c2, width, height, angle);
    if (empty()) return false;
  }
  // The distance between the eye's corners, the scale for the mask and the radius limits. For E =
  // 60 the estimate is 15, a radius above 24 is looked for again and one below 12 is raised to 12.
  const float E = Distance(eye[1], eye[5]);

  // 0 inside the eye contour widened by about E / 30, 255 outside.
  cv::Mat eyeMask, eroded;
  InterFaceMask::FillROI(cv::Rect(p1.x, p2.y, w, h), eyeMask, std::vector<cv::Point_<float>>(eye + 1, eye + 9), true);
  DSPUtility::Erode(eyeMask, eroded, 4 * E / 120);

  cv::Point_<int>& centre = left ? loc.left_center : loc.right_center;
  float& radius = left ? loc.left_radius : loc.right_radius;
  std::vector<unsigned char> irisMask(static_cast<size_t>(w) * h, 0);
  const PupDetection detect = g_detection ? g_detection : &ELDDetection;
  auto detected = [&] {
    // The retries share this buffer, so marks from the run before are wiped first.
    std::fill(irisMask.begin(), irisMask.end(), 0);
    ::MyPoint_tag found{0, 0};
    int r = 10;
    const int code = detect(pixels, width, height, p1, p3, p2, p4, w, h, tilt, cropMode, &found, &r, irisMask.data(),
                            eroded);
    // Leaves before centre and radius are written, so a failed run keeps the values from before.
    if (code != 0 || r < 3) return false;
    // The detector answers in crop coordinates, and the crop starts at (p1.x, p2.y): a find at
    // (12, 8) in a crop at (200, 150) becomes (212, 158).
    centre = {found.x + p1.x, found.y + p2.y};
    radius = static_cast<float>(r * 1.15);
    return true;
  };
  auto fallback = [&] {
    centre = {static_cast<int>(std::lrint(eye[0].x)), static_cast<int>(std::lrint(eye[0].y))};
    radius = static_cast<float>(0.25 * E);
  };
  if (!detected()) {
    fallback();
  } else {
    // An iris wider than the eye allows is looked for again.
    for (int again = 1; again <= 2 && static_cast<double>(radius) > 0.4 * E; ++again) {
      if (!left) std::printf("PUP detect again %d.\n", again);
      // If the first retry fails, the estimate takes over; its radius of 0.25 E is under the limit
      // and ends the loop.
      if (!detected() && again == 1) fallback();
    }
  }
  if (static_cast<double>(radius) < 0.2 * E) radius = static_cast<float>(0.2 * E);
  return true;
}

MRect_tag PortraitFaceBox(const FaceFeatureAdapter& face) {
  // Points past ten million pixels lie off any image GL holds; held there,
  // the box's ends stay inside int and still clip to nothing.
  constexpr float kFar = 1e7f;
  std::vector<cv::Point2f> contour;
  for (int i = 0; i < 33; ++i)
    contour.emplace_back(std::clamp(face.face_contour[i].x, -kFar, kFar), std::clamp(face.face_contour[i].y, -kFar, kFar));
  // The upright box around the tightest rotated rectangle, so on a tilted face it can be larger
  // than the bounds of the points themselves.
  const cv::Rect r = cv::minAreaRect(contour).boundingRect();
  // The order is left, right, top, bottom, not corner and size.
  return {r.x, r.x + r.width, r.y, r.y + r.height};
}

// Measures the skin colour on the CPU and leaves the map itself to the shader, at the full image
// size. If the shader is not available, output is left as it was.
void PortraitUtility::SkinMapGPU(FaceFeatureAdapter* face, unsigned char* rgba, int width, int height,
                                 GPURender* render, GLTexture* output, float unused) {
  if (!face || !rgba || !render || !output) return;
  MRect_tag box = PortraitFaceBox(*face);
  MUPoint5d mean{};
  TTimer::start();
  EFDSkinMap(rgba, width, height, box, mean, unused);
  TTimer::stop("肤色统计耗时");
  ShaderEntity* shader = render->GetFilter()->GetShader(MAKEUP_SHADER_SKIN_MAP);
  if (!shader) return;
  std::vector<ShaderParam> params{
      ShaderParam(shader->params[SHADER_PARAM_CUSTOM_VEC4_1], static_cast<float>(mean.r / 255.0),
                  static_cast<float>(mean.g / 255.0), static_cast<float>(mean.cb / 255.0),
                  static_cast<float>(mean.cr / 255.0)),
      ShaderParam(shader->params[SHADER_PARAM_CUSTOM_FLOAT0], static_cast<float>(mean.cg / 255.0))};
  GLTexture image;
  image.setTextureFromImageData(rgba, width, height);
  output->setSize(width, height);
  render->RunShader(&image, output, shader, params);
}

// The caller owns the returned array and frees it with delete[]. It has one byte for each 2 by 2
// block, with odd sizes rounded up: a 5 by 4 image gives 3 by 2.
unsigned char* PortraitUtility::SkinMapCPU(FaceFeatureAdapter* face, unsigned char* rgba, int width, int height) {
  const int ow = (width + 1) / 2, oh = (height + 1) / 2;
  // A negative size is raised to 0 first, since as size_t it would ask for a huge array.
  unsigned char* map = new unsigned char[static_cast<size_t>(std::max(ow, 0)) * std::max(oh, 0)];
  MRect_tag box = PortraitFaceBox(*face);
  EFDSkinMap(rgba, width, height, box, map, ow, oh);
  return map;
}

// Drops the fourth byte of each pixel and expects rows without padding. The caller frees the new
// array with delete[].
unsigned char* PortraitUtility::RGBA2RGB(unsigned char* rgba, int width, int height) {
  const size_t n = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
  unsigned char* rgb = new unsigned char[n * 3];
  for (size_t i = 0; i < n; ++i) std::copy(rgba + i * 4, rgba + i * 4 + 3, rgb + i * 3);
  return rgb;
}

bool PortraitUtility::SkinSoftFast(unsigned char*, int, int, unsigned char*) { return false; }

}  // namespace QVMakeUpLab
