/*
 * Smooths skin and removes spots on one RGBA image with one face. A run checks its input, builds
 * the key points, loads the image twice, as an unchanged source and a working copy, runs one step,
 * copies the working copy to the output and clears everything. The steps take their analysis from
 * the source and write to the working copy. The soften object and its skin map are kept between
 * soften steps until a new face or image is set, so the face and image must be in place before a
 * step.
 */
#include "editsdk/retouch/MKXSkinProMgr.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editsdk/retouch/FacialMask.h"
#include "editsdk/retouch/FlwEyebagRemoval.h"
#include "editsdk/retouch/SkinMap.h"
#include "editsdk/retouch/orvixSpotDetect.h"
#include "editsdk/soften/orvixSoften.h"

namespace MKX {

namespace {

constexpr size_t kLandmarks = 106;

// The order must match the one in which setupEye adds its points, since dumpList pairs label and
// point by index. The same holds for the last table and fSetupMouthPoints.
const char* const kLeftEyeLabels[8] = {"左眼内眼角", "左眼外眼角", "左眼上眼线", "左眼下眼线",
                                       "左眼瞳孔", "左眼眉毛内角", "左眼眉毛中点", "左眼眉毛外角"};
const char* const kRightEyeLabels[8] = {"右眼内眼角", "右眼外眼角", "右眼上眼线", "右眼下眼线",
                                        "右眼瞳孔", "右眼眉毛内角", "右眼眉毛中点", "右眼眉毛外角"};
const char* const kNoseMouthLabels[12] = {"眼中", "鼻头", "鼻小柱", "左鼻沟", "右鼻沟", "上唇顶点",
                                          "上唇底点", "下唇顶点", "下唇底点", "左嘴角", "右嘴角", "下巴"};

void dumpPrefix(const char* label) { std::printf("QVMakeUp::%s - %s - ", label, "PEFacePointsSet"); }

void dumpPoint(const char* label, int32_t x, int32_t y) {
  dumpPrefix(label);
  std::printf("(%d, %d)", x, y);
  std::printf("\n");
}

void dumpHeading(const char* heading) {
  dumpPrefix("");
  std::printf("%s", heading);
  std::printf("\n");
}

// A list shorter than its labels is skipped whole, so the loop cannot read past its end.
void dumpList(const std::vector<POINT>& list, const char* const* labels, size_t count) {
  if (list.size() < count) return;
  for (size_t i = 0; i < count; ++i) dumpPoint(labels[i], list[i].x, list[i].y);
}

// Working size of a crop: the longer side becomes `side`.
cv::Size workingSize(int32_t side, int32_t w, int32_t h) {
  // For side 480, a 960 x 640 crop becomes 480 x 320. The shorter side is kept at 1 or more, so a
  // very thin crop still gives a valid image.
  if (h < w) return {side, std::max(1, static_cast<int>(float(side * h) / float(w)))};
  return {std::max(1, static_cast<int>(float(side * w) / float(h))), side};
}

// 106 landmarks, each a number a float still holds to the pixel: the key
// points are whole pixels, and their sums must stay within an int.
bool usableFace(const FacePoints& lm) {
  constexpr float kFar = float(1 << 24);
  if (lm.size() < kLandmarks) return false;
  // Written as a negated <= so that NaN, which fails every such comparison, is refused along with
  // far values.
  for (const cv::Point2f& p : lm)
    if (!(std::fabs(p.x) <= kFar && std::fabs(p.y) <= kFar)) return false;
  return true;
}

bool usableInput(const uint8_t* input, const uint8_t* output, int32_t width, int32_t height) {
  // At four bytes per pixel, this limit keeps the whole buffer size within a 32-bit int. The
  // product is formed in 64 bits so that it cannot overflow first.
  return input && output && width > 0 && height > 0 && int64_t(width) * height <= INT32_MAX / 4;
}

cv::Mat halfFeatureMask(int32_t w, int32_t h, const keyPts_t* keyPoints) {
  // Halves round up, so a 5 x 3 image gets a 3 x 2 mask. The skin maps use the same rounding and
  // the two must agree. Without eye points the mask stays 255 everywhere.
  cv::Mat mask((h + 1) / 2, (w + 1) / 2, CV_8U, cv::Scalar(255));
  if (keyPoints && !keyPoints->leftEye.upperPts.empty()) facialFeaturesMask(mask, *keyPoints);
  return mask;
}

}  // namespace

MKXSkinProMgr::MKXSkinProMgr() = default;

MKXSkinProMgr::~MKXSkinProMgr() { PEClean(); }

// ---- landmark helpers ---------------------------------------------------------------

cv::Point MKXSkinProMgr::fGetcvPoint(const FacePoints& lm, size_t i) {
  // at throws when the landmark is missing, and the casts drop the fraction, so 12.9 becomes 12.
  const cv::Point2f& p = lm.at(i);
  return {static_cast<int>(p.x), static_cast<int>(p.y)};
}

POINT MKXSkinProMgr::fGetPOINT(const FacePoints& lm, size_t i) {
  const cv::Point p = fGetcvPoint(lm, i);
  return {p.x, p.y};
}

POINT MKXSkinProMgr::fMiddlePoint(POINT a, POINT b) {
  // The half is cut off towards zero: 3 and 6 give 4. The sum fits an int because usableFace
  // bounds the coordinates.
  return {static_cast<int32_t>((a.x + b.x) * 0.5), static_cast<int32_t>((a.y + b.y) * 0.5)};
}

POINT MKXSkinProMgr::fMiddlePointTwo(const FacePoints& lm, size_t i, size_t j) {
  return fMiddlePoint(fGetPOINT(lm, i), fGetPOINT(lm, j));
}

// Picks the middle by position in the list, not by coordinates, so the caller must list points
// along the line. An even count averages the two middle ones. With an empty list, n / 2 - 1 wraps
// around and at throws.
POINT MKXSkinProMgr::fCalculateCenterPointInPoints(const std::vector<POINT>& list) {
  const size_t n = list.size();
  if (n % 2 == 1) return list.at(n / 2);
  const POINT& a = list.at(n / 2 - 1);
  const POINT& b = list.at(n / 2);
  return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

namespace {

// One eye's eight points: inner and outer corner, upper and lower lid, pupil,
// inner brow corner, brow middle and outer brow corner. The brow middle is the
// middle of five brow points given as landmark pairs (a single landmark when
// both indices agree).
void setupEye(std::vector<POINT>& out, const FacePoints& lm, size_t inner, size_t outer, size_t upper, size_t lower,
              size_t pupil, const std::pair<size_t, size_t> (&brow)[5], size_t browOuter, size_t innerBrow) {
  std::vector<POINT> line;
  for (auto [i, j] : brow) line.push_back(i == j ? MKXSkinProMgr::fGetPOINT(lm, i) : MKXSkinProMgr::fMiddlePointTwo(lm, i, j));
  for (size_t i : {inner, outer, upper, lower, pupil}) out.push_back(MKXSkinProMgr::fGetPOINT(lm, i));
  // innerBrow is a position in line, 0..4, not a landmark number, unlike the other index
  // parameters.
  out.push_back(line[innerBrow]);
  // line has five entries, so this is the third: the middle of 35 and 65 for the left eye, of 40
  // and 70 for the right.
  out.push_back(MKXSkinProMgr::fCalculateCenterPointInPoints(line));
  out.push_back(MKXSkinProMgr::fGetPOINT(lm, browOuter));
}

}  // namespace

void MKXSkinProMgr::fSetupLeftEyePoints(std::vector<POINT>& out, const FacePoints& lm) {
  // The brow pairs run in rising landmark order for both eyes, so the inner end is the last pair
  // here (4) and the first for the right eye (0).
  setupEye(out, lm, 55, 52, 72, 73, 104, {{33, 33}, {34, 64}, {35, 65}, {36, 66}, {37, 67}}, 33, 4);
}

void MKXSkinProMgr::fSetupRightEyePoints(std::vector<POINT>& out, const FacePoints& lm) {
  setupEye(out, lm, 58, 61, 75, 76, 105, {{38, 68}, {39, 69}, {40, 70}, {41, 71}, {42, 42}}, 42, 0);
}

void MKXSkinProMgr::fSetupMouthPoints(std::vector<POINT>& out, const FacePoints& lm) {
  auto middleOf = [&](std::initializer_list<size_t> idx) {
    std::vector<POINT> l;
    for (size_t i : idx) l.push_back(fGetPOINT(lm, i));
    return fCalculateCenterPointInPoints(l);
  };
  for (size_t i : {43, 46, 49, 82, 83}) out.push_back(fGetPOINT(lm, i));
  // Each list runs from one mouth corner to the other with an odd count, so the result is simply
  // its middle landmark: 87, 98, 102 and 93 in turn.
  out.push_back(middleOf({84, 85, 86, 87, 88, 89, 90}));
  out.push_back(middleOf({84, 96, 97, 98, 99, 100, 90}));
  out.push_back(middleOf({84, 103, 102, 101, 90}));
  out.push_back(middleOf({84, 95, 94, 93, 92, 91, 90}));
  for (size_t i : {84, 90, 16}) out.push_back(fGetPOINT(lm, i));
}

void MKXSkinProMgr::fFacialPoints2keyPts106(keyPts_t& out, const FacePoints& lm) {
  // Starts from a blank set, as the function does not fill every member: spareContour, the pupils
  // and the auxiliary points stay at their defaults.
  out = keyPts_t{};
  auto list = [&](std::initializer_list<size_t> idx) {
    std::vector<cv::Point> l;
    for (size_t i : idx) l.push_back(fGetcvPoint(lm, i));
    return l;
  };
  auto contour = [&](keyPts_eye& e, size_t start, size_t end, std::initializer_list<size_t> upper,
                     std::initializer_list<size_t> lower) {
    e.startPt = fGetcvPoint(lm, start);
    e.endPt = fGetcvPoint(lm, end);
    e.upperPts = list(upper);
    e.lowerPts = list(lower);
  };
  // Both eyes run from lower to higher corner number, so endPt is the inner corner of the left eye
  // but startPt is that of the right. Upper and lower lists both go from start to end, the order a
  // closed contour needs.
  contour(out.leftEye, 52, 55, {53, 72, 54}, {57, 73, 56});
  contour(out.rightEye, 58, 61, {59, 75, 60}, {63, 76, 62});
  contour(out.leftBrow, 33, 67, {34, 35, 36}, {64, 65, 66});
  contour(out.rightBrow, 68, 42, {38, 39, 40}, {69, 70, 71});
  contour(out.mouth, 84, 90, {85, 86, 87, 88, 89}, {95, 94, 93, 92, 91});
  // The last entry of each side list and the middle of base are what the fold and eye bag
  // templates are fitted to, so order and length matter.
  out.nose.leftSide = list({78, 80, 82});
  out.nose.rightSide = list({79, 81, 83});
  out.nose.bridge = list({43, 44, 45, 46});
  out.nose.base = list({47, 48, 49, 50, 51});
  for (size_t i = 0; i <= 32; ++i) out.faceOutline.outlinePts.push_back(fGetcvPoint(lm, i));
}

// ---- steps --------------------------------------------------------------------------

void MKXSkinProMgr::PEFacePointsSet(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                    const std::vector<POINT>& leftEye, const std::vector<POINT>& rightEye,
                                    const std::vector<POINT>& noseMouth, keyPts_t* keyPoints) {
  faceLeft = left, faceTop = top, faceRight = right, faceBottom = bottom;
  // The soften object was given a pointer to the old key points, so it goes before keyPts is
  // replaced below.
  DropSoften();
  leftEyePts = std::make_unique<std::vector<POINT>>(leftEye);
  rightEyePts = std::make_unique<std::vector<POINT>>(rightEye);
  noseMouthPts = std::make_unique<std::vector<POINT>>(noseMouth);
  // Joined in a fixed order: left eye, right eye, then nose and mouth. The steps refuse to run
  // while this list is missing or empty.
  allPts = std::make_unique<std::vector<POINT>>(leftEye);
  allPts->insert(allPts->end(), rightEye.begin(), rightEye.end());
  allPts->insert(allPts->end(), noseMouth.begin(), noseMouth.end());
  // Takes ownership of keyPoints; the caller must have allocated it with new and must not delete
  // it.
  keyPts.reset(keyPoints);

  dumpHeading("-----------人脸范围-----------\n");
  dumpPoint("人脸左上角", left, top);
  dumpPoint("人脸右下角", right, bottom);
  dumpHeading("-----------左眼区域-----------\n");
  dumpList(leftEye, kLeftEyeLabels, 8);
  dumpHeading("-----------右眼区域-----------\n");
  dumpList(rightEye, kRightEyeLabels, 8);
  dumpHeading("-----------鼻子及嘴巴区域-----------\n");
  dumpList(noseMouth, kNoseMouthLabels, 12);
}

void MKXSkinProMgr::PEFacePointsClean() {
  leftEyePts.reset();
  rightEyePts.reset();
  noseMouthPts.reset();
  allPts.reset();
  keyPts.reset();
}

// Owns the image from here on, even when it returns false: a failed call frees it with
// PEImageClean. A null image changes nothing.
bool MKXSkinProMgr::PEImageSet(PixelAccessor* image) {
  if (!image) return false;
  DropSoften();
  imageWidth = int32_t(image->GetWidth());
  imageHeight = int32_t(image->GetHeight());
  sourceImage.reset(image);
  workImage = std::make_unique<PixelAccessor>(image->GetWidth(), image->GetHeight(), 32, nullptr, true);
  if (!workImage->GetPixels() || !image->GetPixels()) {
    // Kept, an image without pixels would let the steps run on nothing and report success.
    PEImageClean();
    return false;
  }
  // The working copy starts equal to the source, so a step that changes nothing still yields a
  // valid picture.
  std::memcpy(workImage->GetPixels(), image->GetPixels(), size_t(imageWidth) * imageHeight * 4);
  return true;
}

void MKXSkinProMgr::PEImageClean() {
  sourceImage.reset();
  workImage.reset();
}

// The soften object and its refined skin map are built from the image and the
// face of the first soften step; a new image or face needs them built again.
void MKXSkinProMgr::DropSoften() {
  halfSkinMap.reset();
  softenObj.reset();
}

void MKXSkinProMgr::PEClean() {
  PEFacePointsClean();
  PEImageClean();
  spareImage.reset();
  DropSoften();
}

// Splits the interleaved pixels into three planes for SkinMap and ignores the fourth byte. The
// result has half the size, rounded up, and belongs to the caller.
std::unique_ptr<uint8_t[]> MKXSkinProMgr::GenSkinMap(const uint8_t* pixels, int32_t w, int32_t h, int32_t left,
                                                     int32_t top, int32_t right, int32_t bottom) {
  const size_t n = size_t(w) * h;
  std::vector<uint8_t> p1(n), p2(n), p3(n);
  for (size_t i = 0; i < n; ++i) p1[i] = pixels[4 * i], p2[i] = pixels[4 * i + 1], p3[i] = pixels[4 * i + 2];
  std::unique_ptr<uint8_t[]> out(new uint8_t[size_t((w + 1) / 2) * ((h + 1) / 2)]);
  // The rectangle takes left, right, top, bottom, an order different from this function's own
  // parameters.
  SkinMap(p1.data(), p2.data(), p3.data(), out.get(), w, h, MRect_tag{left, right, top, bottom});
  return out;
}

bool MKXSkinProMgr::PESkinSoften(int32_t strength, bool runFoldEyeBag) {
  if (!sourceImage || !workImage || !allPts || allPts->empty() || !keyPts) return false;
  const int32_t W = imageWidth, H = imageHeight, hw = (W + 1) / 2, hh = (H + 1) / 2;
  const bool hasEye = !keyPts->leftEye.upperPts.empty();
  // The costly analysis runs for the first soften step only; later steps with another strength
  // reuse it. Without eye points no object is built and nothing is softened.
  if (!softenObj && hasEye) {
    std::unique_ptr<uint8_t[]> skin =
        GenSkinMap(sourceImage->GetPixels(), W, H, faceLeft, faceTop, faceRight, faceBottom);
    cv::Mat mask = halfFeatureMask(W, H, keyPts.get());
    VixImg src(VIX_FMT_RGBA, uint32_t(W), uint32_t(H), sourceImage->GetPixels());
    VixImg skinImg(VIX_FMT_GRAY, uint32_t(hw), uint32_t(hh), skin.get());
    VixImg maskImg(VIX_FMT_GRAY, uint32_t(hw), uint32_t(hh), mask.data);
    softenObj = std::make_unique<orvixSoftenAlgAlphaBlend2>(&src, &skinImg, &maskImg, keyPts.get());
    // The soften refined the map in place; that refined map is what is kept.
    halfSkinMap = std::make_unique<PixelAccessor>(uint32_t(hw), uint32_t(hh), 32, nullptr, true);
    if (halfSkinMap->GetPixels())
      for (size_t i = 0, n = size_t(hw) * hh; i < n; ++i) {
        // The map is spread to four equal-size channels, grey in the first three; the branch for
        // high strengths reads it back from the first byte of each pixel.
        uint8_t* p = halfSkinMap->GetPixels() + 4 * i;
        p[0] = p[1] = p[2] = skin[i];
        p[3] = 255;
      }
  }
  VixImg work(VIX_FMT_RGBA, uint32_t(W), uint32_t(H), workImage->GetPixels());
  if (softenObj) {
    // Strengths up to 1000 go through the kept object alone. Above that, it runs with 0 and
    // skinSoftenDirect then works on its result with the full strength.
    if (strength <= 1000) {
      softenObj->soften(&work, strength);
    } else {
      softenObj->soften(&work, 0);
      // Starts as zeros, which is what remains if the kept map could not be allocated.
      std::vector<uint8_t> skin(size_t(hw) * hh);
      if (halfSkinMap && halfSkinMap->GetPixels())
        for (size_t i = 0; i < skin.size(); ++i) skin[i] = halfSkinMap->GetPixels()[4 * i];
      cv::Mat mask = halfFeatureMask(W, H, keyPts.get());
      VixImg skinImg(VIX_FMT_GRAY, uint32_t(hw), uint32_t(hh), skin.data());
      VixImg maskImg(VIX_FMT_GRAY, uint32_t(hw), uint32_t(hh), mask.data);
      skinSoftenDirect(&work, &work, &skinImg, &maskImg, hasEye ? keyPts.get() : nullptr, strength);
    }
  }
  // Comes after the softening and works on its result, with both strengths fixed at 80 and
  // automatic mode off.
  if (hasEye && runFoldEyeBag) FlwEyebagRevomal(&work, *keyPts, false, 80, false, 80);
  return true;
}

// Cuts the rectangle from the source, finds spots on a scaled copy, scales the spot mask back and
// repairs the crop at full resolution. keyPts must already be in the pixels of the scaled copy, as
// PERunAutoCleanAcne arranges, while asked is in image pixels.
bool MKXSkinProMgr::PEAutoCleanAcne(const cv::Rect& asked, int32_t maxSpots, float ratio, float darkness,
                                    float saliency, int32_t side) {
  if (!sourceImage || !workImage || !allPts || allPts->empty() || !keyPts) return false;
  // A rectangle reaching past the image would be copied back out of bounds.
  const cv::Rect rect = asked & cv::Rect(0, 0, imageWidth, imageHeight);
  if (rect.empty() || side < 1) return false;
  std::unique_ptr<PixelAccessor> crop(sourceImage->Cut(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height));
  if (!crop) return false;
  // Sizes come from the crop itself, and the later row copies rely on them.
  const int32_t cw = int32_t(crop->GetWidth()), ch = int32_t(crop->GetHeight());
  const cv::Size ws = workingSize(side, cw, ch);
  const int32_t sw = ws.width, sh = ws.height, hw = (sw + 1) / 2, hh = (sh + 1) / 2;
  auto scaled = std::make_unique<PixelAccessor>(uint32_t(sw), uint32_t(sh), 32, nullptr, true);
  if (!scaled->GetPixels()) return false;
  cv::Mat scaledMat(sh, sw, CV_8UC4, scaled->GetPixels());
  // scaledMat already has the target size and type, so resize writes into the memory of scaled
  // instead of allocating its own.
  cv::resize(cv::Mat(ch, cw, CV_8UC4, crop->GetPixels()), scaledMat, ws, 0, 0, cv::INTER_NEAREST);
  // The whole scaled crop is passed as the face box; the stored face box is not used in this step.
  std::unique_ptr<uint8_t[]> skin = GenSkinMap(scaled->GetPixels(), sw, sh, 0, 0, sw, sh);
  cv::Mat feature = halfFeatureMask(sw, sh, keyPts.get());
  cv::Mat spots(sh, sw, CV_8U, cv::Scalar(0));
  VixImg scaledImg(VIX_FMT_RGBA, uint32_t(sw), uint32_t(sh), scaled->GetPixels());
  VixImg spotImg(VIX_FMT_GRAY, uint32_t(sw), uint32_t(sh), spots.data);
  VixImg skinImg(VIX_FMT_GRAY, uint32_t(hw), uint32_t(hh), skin.get());
  VixImg featureImg(VIX_FMT_GRAY, uint32_t(hw), uint32_t(hh), feature.data);
  try {
    orvixSpotDetect(&scaledImg, &spotImg, &skinImg, &featureImg, *keyPts, maxSpots, ratio, darkness, saliency, true);
  } catch (const cv::Exception&) {
    // A face the detector cannot work on has no spots.
    spots.setTo(0);
  }
  cv::Mat full;
  // Nearest neighbour keeps the mask to the values the detector wrote, without intermediate ones
  // at the edges.
  cv::resize(spots, full, {cw, ch}, 0, 0, cv::INTER_NEAREST);
  scaled.reset();
  skin.reset();
  acne.InitFaceClean(cw, ch);
  // The crop is repaired in place and copied back row by row only on success; otherwise the
  // working copy stays as it was and the step still returns true.
  if (acne.CleanAcneRun(cw, ch, full.data, ACNE_INPUT_IMG_FORMAT_RGBA, crop->GetPixels()))
    for (int32_t r = 0; r < ch; ++r)
      std::memcpy(workImage->GetPixels() + (size_t(rect.y + r) * imageWidth + rect.x) * 4,
                  crop->GetPixels() + size_t(r) * cw * 4, size_t(cw) * 4);
  return true;
}

// ---- runs ---------------------------------------------------------------------------

bool MKXSkinProMgr::BuildFacePoints(const FacePoints& lm, int32_t left, int32_t top, int32_t right,
                                    int32_t bottom) {
  // Shorter faces would fail at their first missing landmark, and a landmark that is no
  // number or far beyond any photo has no pixel; such faces are refused whole.
  if (!usableFace(lm)) return false;
  // Runs after the check, so a refused face leaves the current points in place.
  PEFacePointsClean();
  std::vector<POINT> leftEye, rightEye, noseMouth;
  fSetupLeftEyePoints(leftEye, lm);
  fSetupRightEyePoints(rightEye, lm);
  fSetupMouthPoints(noseMouth, lm);
  auto kp = std::make_unique<keyPts_t>();
  fFacialPoints2keyPts106(*kp, lm);
  // release hands the key points to PEFacePointsSet, which becomes their owner.
  PEFacePointsSet(left, top, right, bottom, leftEye, rightEye, noseMouth, kp.release());
  return true;
}

// Copies the input into an image of its own, so the caller's buffer is not touched by the steps.
// The old image is dropped only once the new one has its pixels.
bool MKXSkinProMgr::LoadImage(const uint8_t* input, int32_t width, int32_t height) {
  auto* img = new PixelAccessor(uint32_t(width), uint32_t(height), 32, nullptr, true);
  if (!img->GetPixels()) {
    delete img;
    return false;
  }
  std::memcpy(img->GetPixels(), input, size_t(width) * height * 4);
  PEImageClean();
  return PEImageSet(img);
}

bool MKXSkinProMgr::PERunSkinPro(const uint8_t* input, uint8_t* output, int32_t width, int32_t height,
                                 int32_t strength, const std::vector<FacePoints>& faces, const cv::Rect& r) {
  // Nothing to do counts as success, but the output is not written then, so the caller has to fill
  // it.
  if (strength <= 0 || faces.empty()) return true;
  if (!usableInput(input, output, width, height) || !usableFace(faces[0])) return false;
  // A box reaching past the int range ends at its limit: the skin map only clips it.
  auto end = [](int32_t origin, int32_t size) {
    // Adding in 64 bits avoids overflow: 2147483000 + 1000 ends at 2147483647.
    return int32_t(std::clamp<int64_t>(int64_t(origin) + size, INT32_MIN, INT32_MAX));
  };
  if (!BuildFacePoints(faces[0], r.x, r.y, end(r.x, r.width), end(r.y, r.height)) ||
      !LoadImage(input, width, height)) {
    // Building the points may have succeeded before loading failed, so both are cleared.
    PEClean();
    return false;
  }
  PESkinSoften(strength, false);
  std::memcpy(output, workImage->GetPixels(), size_t(width) * height * 4);
  PEClean();
  return true;
}

// Unlike PERunSkinPro, this returns false without a face. It frames the first face, moves its
// landmarks into the scaled crop's pixels and runs the spot step.
bool MKXSkinProMgr::PERunAutoCleanAcne(const uint8_t* input, uint8_t* output, int32_t width, int32_t height,
                                       const std::vector<FacePoints>& faces, int32_t maxSpotNum,
                                       float alphaBetaRatio, float darknessThres, float salencyThres) {
  if (faces.empty() || !usableFace(faces[0]) || !usableInput(input, output, width, height)) return false;
  const FacePoints& face = faces[0];
  std::vector<cv::Point2f> outline;
  // Every fourth outline point, nine in all, is enough to place the box.
  for (size_t i = 0; i <= 32; i += 4) outline.push_back(face[i]);
  const cv::Rect b = cv::minAreaRect(outline).boundingRect();
  const int32_t left = std::max(b.x, 0), right = std::min(left + b.width, width - 1);
  // Extends the box upwards by half its height, since the outline alone gives the lower face. With
  // y 200 and height 300, it spans 50..500.
  const int32_t top = std::max(b.y - b.height / 2, 0), bottom = std::min(top + b.height + b.height / 2, height - 1);
  const cv::Rect rect(left, top, right - left, bottom - top);
  // Too small a face is passed through unchanged, with the output filled.
  if (rect.width <= 20 || rect.height <= 20) {
    std::memcpy(output, input, size_t(width) * height * 4);
    return true;
  }
  // Must use the same side, 480, as the call of PEAutoCleanAcne below, or landmarks and scaled
  // crop would not match.
  const cv::Size ws = workingSize(480, rect.width, rect.height);
  FacePoints mapped;
  // For a 240 x 320 crop at left 100, the scaled size is 360 x 480 and x = 220 becomes 180.
  for (const auto& p : face)
    mapped.emplace_back((p.x - float(left)) / float(rect.width) * float(ws.width),
                        (p.y - float(top)) / float(rect.height) * float(ws.height));
  if (!BuildFacePoints(mapped, left, top, right, bottom) || !LoadImage(input, width, height)) {
    PEClean();
    return false;
  }
  PEAutoCleanAcne(rect, maxSpotNum, alphaBetaRatio, darknessThres, salencyThres, 480);
  // Copied whatever the step returned: the working copy holds at least the input picture. PEClean
  // frees it, so the copy must come first.
  std::memcpy(output, workImage->GetPixels(), size_t(width) * height * 4);
  PEClean();
  return true;
}

}  // namespace MKX
