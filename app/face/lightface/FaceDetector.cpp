/*
 * Turns one image into face boxes with five key points each. SetInput sizes the network for the
 * image, notes the upright size and fills the input; Run scores the priors, decodes those above
 * the threshold and blends overlapping boxes. Run relies on the priors and upright size left by
 * the latest SetInput, so the order is Init, SetInput, Run.
 */
#include "app/face/lightface/FaceDetector.h"

#include <algorithm>
#include <cstdio>

namespace qvlf {

FaceDetector::FaceDetector() = default;

FaceDetector::~FaceDetector() { Release(); }

bool FaceDetector::Init(const LightFaceParams& params, int threads) {
  Configure(EmbeddedModelKind::kDetection, {"475", "474"}, nn::NEAREST, nn::CLAMP_TO_EDGE);
  score_threshold = params.score_threshold;
  nms_threshold = params.nms_threshold;
  // A new session has no input size yet, whatever the last one had: the next
  // image must size it even when it is as large as the last.
  input_size[0] = input_size[1] = 0;
  priors.clear();
  // The input follows each image, so the model stays in the interpreter.
  return SetUpModelSession(*this, threads, false);
}

bool FaceDetector::SetInput(const image_info& image, uint32_t size) {
  if (!initialised || image.format == kNoFormatCode) return false;
  const bool turned = image.rotation == 90 || image.rotation == 270;
  const float wu = static_cast<float>(turned ? image.height : image.width);
  const float hu = static_cast<float>(turned ? image.width : image.height);
  if (!(wu > 0 && hu > 0)) return false;
  // A 1280 × 720 image with rotation 90 is 720 × 1280 upright; for size 640 the scale is 0.5,
  // giving 360 × 640, rounded down to an input of 352 × 640.
  const float scale = static_cast<float>(size) / std::max(wu, hu);
  const int in_w = AlignDown32(scale * wu), in_h = AlignDown32(scale * hu);
  // A network input cannot be empty.
  if (in_w <= 0 || in_h <= 0) return false;
  PrepareImageProcess(image.format);
  upright_width = wu;
  upright_height = hu;
  // The priors are laid out for one input size, so they must be rebuilt together with the session
  // whenever it changes.
  if (in_h != input_size[0] || in_w != input_size[1] || !input_tensor) {
    input_tensor = interpreter->getSessionInput(session, nullptr);
    interpreter->resizeTensor(input_tensor, {1, channels, in_h, in_w});
    interpreter->resizeSession(session);
    GeneratePriors(priors, in_w, in_h);
    input_size[0] = in_h;
    input_size[1] = in_w;
    ++resize_count;
  }
  const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
  nn::Matrix m;
  // Stored pixels go to the unit square, turn about its centre and stretch to the input size.
  // ConvertInput takes the opposite direction, input pixel to stored pixel, hence the inverse.
  m.setScale(1.f / w, 1.f / h);
  m.postRotate(static_cast<float>(image.rotation), 0.5f, 0.5f);
  m.postScale(static_cast<float>(in_w), static_cast<float>(in_h));
  nn::Matrix inverse;
  if (!m.invert(&inverse)) inverse.reset();
  return ConvertInput(image.data, image.width, image.height, image.stride, inverse,
                      "Pre-process face input data error: %d");
}

std::vector<FaceBox> FaceDetector::Run() {
  std::vector<FaceBox> found, out;
  if (!initialised || !session || interpreter->runSession(session) != nn::NO_ERROR) return out;
  nn::Tensor scores, points;
  const size_t n = ReadPriorOutputs(priors.size(), &scores, &points);
  const float* s = scores.host<float>();
  const float* o = points.host<float>();
  for (size_t i = 0; i < n; ++i) {
    const float score = s[2 * i + 1];
    // Written as a negation so that a NaN score is dropped too.
    if (!(score > score_threshold)) continue;
    const Prior& p = priors[i];
    FaceBox face;
    for (int k = 0; k < 5; ++k) {
      const double ox = o[10 * i + 2 * k], oy = o[10 * i + 2 * k + 1];
      // Offsets count in tenths of the prior's size: centre 0.5, width 0.1 and offset 2 give 0.52,
      // or 374.4 on an upright width of 720. Scaling by the upright size undoes the separate
      // rounding of each input side.
      face.key_points[k].x = static_cast<float>((p.cx + ox * 0.1 * p.w) * upright_width);
      face.key_points[k].y = static_cast<float>((p.cy + oy * 0.1 * p.h) * upright_height);
    }
    BoxFromPoints(face);
    face.score = score;
    found.push_back(face);
  }
  NonMaxSuppression(found, out, nms_threshold);
  return out;
}

std::vector<FaceBox> FaceDetector::Detect(const image_info& image, uint32_t size) {
  if (!SetInput(image, size)) return {};
  return Run();
}

void FaceDetector::Release() {
  channels = 0;
  input_size[0] = input_size[1] = 0;
  upright_width = upright_height = 0;
  priors.clear();
  ReleaseSession();
}

}  // namespace qvlf
