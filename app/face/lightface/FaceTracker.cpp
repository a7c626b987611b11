/*
 * Follows known faces into a new image without searching all of it. Track cuts an aligned chip
 * around each face's old key points, runs the network on it and lets DecodeChip turn the output
 * into boxes in upright-image pixels; the best one replaces the old face.
 */
#include "app/face/lightface/FaceTracker.h"

#include <algorithm>

namespace qvlf {

FaceTracker::FaceTracker() {
  input_width = 64;
  input_height = 64;
}

FaceTracker::~FaceTracker() { Release(); }

bool FaceTracker::Init(int threads) {
  Configure(EmbeddedModelKind::kTracking, {"372", "371"}, nn::NEAREST, nn::ZERO);
  score_threshold = 0.75f;
  nms_threshold = 0.4f;
  return SetUpModelSession(*this, threads, true);
}

std::vector<FaceBox> FaceTracker::Track(const image_info& image, const std::vector<FaceBox>& faces) {
  if (!initialised || image.format == kNoFormatCode) return {};
  // The priors depend only on the fixed chip size, so they are made once with the image process.
  // Whatever empties them must also clear image_process, or an unchanged format would skip this
  // branch and leave none.
  if (image.format != cached_format || !image_process) {
    PrepareImageProcess(image.format);
    GeneratePriors(priors, input_width, input_height);
  }
  std::vector<FaceBox> kept;
  for (const FaceBox& face : faces) {
    ChipPoint points[5];
    for (int k = 0; k < 5; ++k) points[k] = {face.key_points[k].x, face.key_points[k].y};
    const FaceChipTransform t = MakeFaceChipTransform(image.width, image.height, image.rotation, input_width,
                                                      input_height, reference_points, points);
    // The message names the attribute model; it is the tracker's all the same.
    if (!ConvertInput(image.data, image.width, image.height, image.stride, t.matrix,
                      "Pre-process attribute input data error: %d") ||
        interpreter->runSession(session) != nn::NO_ERROR)
      continue;
    const std::vector<FaceBox> found = DecodeChip(t.affine);
    if (!found.empty()) kept.push_back(found.front());
  }
  std::vector<FaceBox> out;
  // Two old faces may land on the same new one; this blends them into one box. DecodeChip sets no
  // id, so the ids of the input faces are not carried over.
  NonMaxSuppression(kept, out, nms_threshold);
  return out;
}

std::vector<FaceBox> FaceTracker::DecodeChip(const double a[6]) {
  std::vector<FaceBox> found, out;
  nn::Tensor scores, points;
  const size_t n = ReadPriorOutputs(priors.size(), &scores, &points);
  const float* s = scores.host<float>();
  const float* o = points.host<float>();
  for (size_t i = 0; i < n; ++i) {
    if (!(s[2 * i + 1] > score_threshold)) continue;
    const Prior& p = priors[i];
    FaceBox face;
    for (int k = 0; k < 5; ++k) {
      // In chip pixels: centre 0.5, width 0.25 and offset 2 give 0.55 × 64 = 35.2.
      const double x = (p.cx + o[10 * i + 2 * k] * 0.1 * p.w) * input_width;
      const double y = (p.cy + o[10 * i + 2 * k + 1] * 0.1 * p.h) * input_height;
      face.key_points[k].x = static_cast<float>(a[0] * x + a[1] * y + a[2]);
      face.key_points[k].y = static_cast<float>(a[3] * x + a[4] * y + a[5]);
    }
    // Built after the mapping, so the box is upright in the image even when the chip is tilted.
    BoxFromPoints(face);
    face.score = s[2 * i + 1];
    found.push_back(face);
  }
  NonMaxSuppression(found, out, nms_threshold);
  return out;
}

void FaceTracker::Release() {
  priors.clear();
  ReleaseSession();
}

}  // namespace qvlf
