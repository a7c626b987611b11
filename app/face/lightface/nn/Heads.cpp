// The heads behind the face models' sessions. The library's models expect
// networks of their own contract (prior scores and five key points, 104
// chip points); the nets we run are public ones with other outputs, so each
// head turns one into the other. docs/face-models.md explains the choices.
#include <algorithm>
#include <cmath>

#include "app/face/lightface/FaceBoxes.h"
#include "app/face/lightface/nn/Head.h"
#include "app/face/lightface/nn/MeshLayout.h"

namespace qvlf {
namespace nn {
namespace {

float sigmoid(float x) { return 1.f / (1.f + std::exp(-std::clamp(x, -100.f, 100.f))); }

// A net's probability p mapped so that the net's own threshold p0 lands on
// the library's threshold t: linear below and above, monotone, 0 → 0, 1 → 1.
float map_score(float p, float p0, float t) {
  return p < p0 ? t * p / p0 : t + (1 - t) * (p - p0) / (1 - p0);
}

const PackedNet* find_net(const std::vector<PackedNet>& nets, const std::string& name, std::string* error) {
  for (const PackedNet& n : nets)
    if (n.name == name) return &n;
  *error = "the model holds no " + name + " network";
  return nullptr;
}

size_t count_of(const PackedIo& io) {
  size_t n = 1;
  for (int64_t d : io.dims) n *= static_cast<size_t>(d);
  return n;
}

bool image_input(const std::vector<int>& shape, int channels, int h = 0, int w = 0) {
  return shape.size() == 4 && shape[0] == 1 && shape[1] == channels && shape[2] > 0 && shape[3] > 0 &&
         (h == 0 || (shape[2] == h && shape[3] == w));
}

// Prior scores and key-point offsets, the outputs of the detection contract:
// the key points of each face are written onto its nearest prior.
struct PriorOutputs {
  std::vector<float> scores;   // 2 per prior
  std::vector<float> offsets;  // 10 per prior
  std::vector<float> best;

  void reset(size_t priors) {
    scores.assign(2 * priors, 0.f);
    for (size_t i = 0; i < priors; ++i) scores[2 * i] = 1.f;
    offsets.assign(10 * priors, 0.f);
    best.assign(priors, -1.f);
  }

  // Points normalised to the input.
  void place(const std::vector<Prior>& priors, const MeshPoint points[5], float score) {
    float x1 = points[0].x, x2 = x1, y1 = points[0].y, y2 = y1;
    for (int k = 1; k < 5; ++k) {
      x1 = std::min(x1, points[k].x), x2 = std::max(x2, points[k].x);
      y1 = std::min(y1, points[k].y), y2 = std::max(y2, points[k].y);
    }
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, size = std::max({x2 - x1, y2 - y1, 1e-4f});
    size_t at = 0;
    float best_cost = INFINITY;
    for (size_t i = 0; i < priors.size(); ++i) {
      const Prior& p = priors[i];
      const float cost = std::hypot(p.cx - cx, p.cy - cy) / size + std::fabs(std::log(std::max(p.w, p.h) / size));
      if (cost < best_cost) best_cost = cost, at = i;
    }
    if (score <= best[at]) return;
    best[at] = score;
    scores[2 * at] = 1 - score;
    scores[2 * at + 1] = score;
    const Prior& p = priors[at];
    for (int k = 0; k < 5; ++k) {
      offsets[10 * at + 2 * k] = (points[k].x - p.cx) / (0.1f * p.w);
      offsets[10 * at + 2 * k + 1] = (points[k].y - p.cy) / (0.1f * p.h);
    }
  }

  void store(std::map<std::string, Tensor>* outputs, const char* score_name, const char* offset_name) const {
    Tensor& s = (*outputs)[score_name];
    Tensor& o = (*outputs)[offset_name];
    std::copy(scores.begin(), scores.end(), s.host<float>());
    std::copy(offsets.begin(), offsets.end(), o.host<float>());
  }
};

void size_prior_outputs(size_t priors, std::map<std::string, Tensor>* outputs, const char* score_name,
                        const char* offset_name) {
  (*outputs)[score_name] = Tensor({1, static_cast<int>(priors), 2});
  (*outputs)[offset_name] = Tensor({1, static_cast<int>(priors), 10});
}

// One engine net that takes an RGB image.
class ImageNet {
 public:
  bool build(const std::vector<PackedNet>& nets, const std::string& name, int threads, std::string* error) {
    const PackedNet* net = find_net(nets, name, error);
    if (!net || !net_.build(*net, threads, error)) return false;
    const auto& dims = net->inputs[0].dims;
    if (dims.size() != 4 || dims[0] != 1 || dims[1] != 3) {
      *error = name + ": not an RGB image network";
      return false;
    }
    height_ = static_cast<int>(dims[2]);
    width_ = static_cast<int>(dims[3]);
    input_.resize(3 * static_cast<size_t>(width_) * static_cast<size_t>(height_));
    return true;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  float* input() { return input_.data(); }
  const PackedNet& info() const { return net_.info(); }
  // Samples the frame through `m` (net input pixel → frame pixel) into the
  // input, RGB scaled by `scale` and shifted by `shift`.
  bool sample(const Tensor::Source& frame, const Matrix& m, float scale, float shift) {
    Tensor::Source s = frame;
    s.matrix = m;
    SampleSpec spec;
    spec.filter = BILINEAR;
    spec.wrap = CLAMP_TO_EDGE;
    spec.destFormat = RGB;
    for (int c = 0; c < 3; ++c) {
      spec.normal[c] = scale;
      spec.mean[c] = -shift / scale;
    }
    return SamplePlanes(s, spec, width_, height_, input_.data());
  }
  bool run(std::vector<std::vector<float>>* outputs) { return net_.run(input_.data(), outputs); }

 private:
  EngineNet net_;
  int width_ = 0, height_ = 0;
  std::vector<float> input_;
};

// The five key points of a face from blazeface's six (eyes, nose tip, mouth
// centre and the two ear tragions), in a frame of the eye midpoint o and
// w = mouth − o; the offsets were measured once on the mesh's own key
// points (MeshLayout.h) over faces of the test photos.
void blaze_key_points(const MeshPoint six[6], MeshPoint five[5]) {
  const MeshPoint o{(six[0].x + six[1].x) / 2, (six[0].y + six[1].y) / 2};
  const MeshPoint w{six[3].x - o.x, six[3].y - o.y};
  five[0] = {six[4].x - 0.39f * w.x, six[4].y - 0.39f * w.y};
  five[1] = {six[5].x - 0.39f * w.x, six[5].y - 0.39f * w.y};
  five[2] = {o.x - 0.05f * w.x, o.y - 0.05f * w.y};
  five[3] = {six[2].x + 0.05f * w.x, six[2].y + 0.05f * w.y};
  five[4] = {o.x + 1.57f * w.x, o.y + 1.57f * w.y};
}

// Whole-image detection with blazeface (256 × 256, RGB in [−1, 1], 896
// anchors: 16 × 16 × 2 at stride 16, 8 × 8 × 6 at stride 32). The input is
// the library's prepared tensor (B, G, R minus the mean, at most 256 on a
// side), turned back into RGB and centred on a 256 square. Uses nothing but
// the tensor: it may run after the frame has gone.
class DetectionHead : public Head {
 public:
  bool build(const std::vector<PackedNet>& nets, int threads, std::string* error) override {
    if (!net_.build(nets, "blazeface-back", threads, error)) return false;
    const auto& outs = net_.info().outputs;
    for (size_t i = 0; i < outs.size(); ++i) {
      const size_t n = count_of(outs[i]);
      if (n == 512) score_at_[0] = static_cast<int>(i);
      if (n == 384) score_at_[1] = static_cast<int>(i);
      if (n == 512 * 16) box_at_[0] = static_cast<int>(i);
      if (n == 384 * 16) box_at_[1] = static_cast<int>(i);
    }
    if (net_.width() != 256 || net_.height() != 256 || std::min({score_at_[0], score_at_[1], box_at_[0], box_at_[1]}) < 0) {
      *error = "blazeface-back: unexpected outputs";
      return false;
    }
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        for (int k = 0; k < 2; ++k) anchors_.push_back({(x + 0.5f) / 16, (y + 0.5f) / 16});
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        for (int k = 0; k < 6; ++k) anchors_.push_back({(x + 0.5f) / 8, (y + 0.5f) / 8});
    return true;
  }
  std::vector<std::string> outputNames() const override { return {"475", "474"}; }
  bool resize(const std::vector<int>& input, std::map<std::string, Tensor>* outputs) override {
    if (!image_input(input, 3) || input[2] > 256 || input[3] > 256) return false;
    width_ = input[3];
    height_ = input[2];
    GeneratePriors(priors_, width_, height_);
    size_prior_outputs(priors_.size(), outputs, "475", "474");
    return true;
  }
  ErrorCode run(const Tensor& input, std::map<std::string, Tensor>* outputs) override {
    if (input.shape() != std::vector<int>{1, 3, height_, width_}) return INPUT_DATA_ERROR;
    const int ox = (256 - width_) / 2, oy = (256 - height_) / 2;
    const size_t plane = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    float* in = net_.input();
    std::fill(in, in + 3 * 256 * 256, 0.f);
    const float* bgr = input.host<float>();
    static const float kMean[3] = {104, 117, 123};
    for (int c = 0; c < 3; ++c) {
      const float* src = bgr + static_cast<size_t>(2 - c) * plane;  // red is the third plane
      float* dst = in + static_cast<size_t>(c) * 256 * 256;
      for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
          dst[(y + oy) * 256 + x + ox] = (src[y * width_ + x] + kMean[2 - c]) / 127.5f - 1.f;
    }
    std::vector<std::vector<float>> out;
    if (!net_.run(&out)) return COMPUTE_ERROR;
    result_.reset(priors_.size());
    for (size_t i = 0; i < anchors_.size(); ++i) {
      const bool first = i < 512;
      const size_t j = first ? i : i - 512;
      const float p = sigmoid(out[static_cast<size_t>(score_at_[first ? 0 : 1])][j]);
      if (p < kNetThreshold) continue;
      const float* r = &out[static_cast<size_t>(box_at_[first ? 0 : 1])][16 * j];
      MeshPoint six[6], five[5];
      for (int k = 0; k < 6; ++k)
        six[k] = {anchors_[i].x * 256 + r[4 + 2 * k] - static_cast<float>(ox),
                  anchors_[i].y * 256 + r[5 + 2 * k] - static_cast<float>(oy)};
      blaze_key_points(six, five);
      for (MeshPoint& q : five) q = {q.x / static_cast<float>(width_), q.y / static_cast<float>(height_)};
      result_.place(priors_, five, map_score(p, kNetThreshold, kLibraryThreshold));
    }
    result_.store(outputs, "475", "474");
    return NO_ERROR;
  }

  // Blazeface's own threshold, and where it lands on the library's 0.8.
  static constexpr float kNetThreshold = 0.5f;
  static constexpr float kLibraryThreshold = 0.8f;

 private:
  ImageNet net_;
  int score_at_[2] = {-1, -1}, box_at_[2] = {-1, -1};
  std::vector<MeshPoint> anchors_;
  int width_ = 0, height_ = 0;
  std::vector<Prior> priors_;
  PriorOutputs result_;
};

// The face mesh on a square around a chip: where, in units of the chip's
// side, the mesh's 192 × 192 crop is centred and how large it is.
struct MeshCrop {
  float cx, cy, size;
};

// Runs facemesh (192 × 192, RGB in [0, 1]) on the frame around a chip and
// answers its 468 points in chip pixels and its face flag.
class ChipMesh {
 public:
  bool build(const std::vector<PackedNet>& nets, int threads, std::string* error) {
    if (!net_.build(nets, "facemesh", threads, error)) return false;
    const auto& outs = net_.info().outputs;
    for (size_t i = 0; i < outs.size(); ++i) {
      if (count_of(outs[i]) == 1404) mesh_at_ = static_cast<int>(i);
      if (count_of(outs[i]) == 1) flag_at_ = static_cast<int>(i);
    }
    if (mesh_at_ < 0 || flag_at_ < 0 || net_.width() != net_.height()) {
      *error = "facemesh: unexpected outputs";
      return false;
    }
    return true;
  }
  // chip: the chip's side in pixels; frame.matrix maps chip pixels to the frame.
  bool run(const Tensor::Source& frame, int chip, const MeshCrop& crop, std::vector<MeshPoint>* mesh, float* flag) {
    const float n = static_cast<float>(net_.width());
    const float s = crop.size * static_cast<float>(chip) / n;
    const float tx = crop.cx * static_cast<float>(chip) - s * n / 2, ty = crop.cy * static_cast<float>(chip) - s * n / 2;
    Matrix to_chip;
    to_chip.setScale(s, s);
    to_chip.postTranslate(tx, ty);
    Matrix m;
    m.setConcat(frame.matrix, to_chip);
    if (!net_.sample(frame, m, 1.f / 255, 0)) return false;
    std::vector<std::vector<float>> out;
    if (!net_.run(&out)) return false;
    const std::vector<float>& v = out[static_cast<size_t>(mesh_at_)];
    mesh->resize(468);
    for (size_t i = 0; i < 468; ++i) (*mesh)[i] = {tx + s * v[3 * i], ty + s * v[3 * i + 1]};
    *flag = out[static_cast<size_t>(flag_at_)][0];
    return true;
  }

 private:
  ImageNet net_;
  int mesh_at_ = -1, flag_at_ = -1;
};

// Confirms a face on the tracker's chip: facemesh's face flag is the score,
// the mesh gives the five key points.
class TrackingHead : public Head {
 public:
  bool build(const std::vector<PackedNet>& nets, int threads, std::string* error) override {
    return mesh_.build(nets, threads, error);
  }
  std::vector<std::string> outputNames() const override { return {"372", "371"}; }
  bool resize(const std::vector<int>& input, std::map<std::string, Tensor>* outputs) override {
    if (!image_input(input, 3) || input[2] != input[3]) return false;
    side_ = input[3];
    GeneratePriors(priors_, side_, side_);
    size_prior_outputs(priors_.size(), outputs, "372", "371");
    return true;
  }
  ErrorCode run(const Tensor& input, std::map<std::string, Tensor>* outputs) override {
    if (!input.source().data || input.shape() != std::vector<int>{1, 3, side_, side_}) return INPUT_DATA_ERROR;
    std::vector<MeshPoint> mesh;
    float flag = 0;
    if (!mesh_.run(input.source(), side_, kCrop, &mesh, &flag)) return COMPUTE_ERROR;
    result_.reset(priors_.size());
    MeshPoint five[5];
    for (int k = 0; k < 5; ++k) {
      const MeshPoint& q = mesh[static_cast<size_t>(kMeshKeyPoints[k])];
      five[k] = {q.x / static_cast<float>(side_), q.y / static_cast<float>(side_)};
    }
    result_.place(priors_, five, map_score(flag, kNetThreshold, kLibraryThreshold));
    result_.store(outputs, "372", "371");
    return NO_ERROR;
  }

  static constexpr MeshCrop kCrop = {0.5f, 0.56f, 1.2f};
  static constexpr float kNetThreshold = 0.5f;
  static constexpr float kLibraryThreshold = 0.75f;

 private:
  ChipMesh mesh_;
  int side_ = 0;
  std::vector<Prior> priors_;
  PriorOutputs result_;
};

// 104 points on the landmark chip: the mesh through the layout table, and
// iris on each eye for the pupils.
class LandmarkHead : public Head {
 public:
  bool build(const std::vector<PackedNet>& nets, int threads, std::string* error) override {
    if (!mesh_.build(nets, threads, error) || !iris_.build(nets, "iris", threads, error)) return false;
    if (count_of(iris_.info().outputs[0]) < 228) {
      *error = "iris: unexpected outputs";
      return false;
    }
    return true;
  }
  std::vector<std::string> outputNames() const override { return {"613"}; }
  bool resize(const std::vector<int>& input, std::map<std::string, Tensor>* outputs) override {
    if (!image_input(input, 3) || input[2] != input[3]) return false;
    side_ = input[3];
    (*outputs)["613"] = Tensor({1, 208});
    return true;
  }
  ErrorCode run(const Tensor& input, std::map<std::string, Tensor>* outputs) override {
    if (!input.source().data || input.shape() != std::vector<int>{1, 3, side_, side_}) return INPUT_DATA_ERROR;
    std::vector<MeshPoint> mesh;
    float flag = 0;
    if (!mesh_.run(input.source(), side_, kCrop, &mesh, &flag)) return COMPUTE_ERROR;
    MeshPoint pupils[2];
    for (int e = 0; e < 2; ++e)
      if (!pupil(input.source(), mesh, e, &pupils[e])) return COMPUTE_ERROR;
    MeshPoint points[104];
    MeshToLandmarks(mesh.data(), pupils, points);
    float* out = (*outputs)["613"].host<float>();
    for (int k = 0; k < 104; ++k) {
      out[2 * k] = points[k].x * 1000.f;
      out[2 * k + 1] = points[k].y * 1000.f;
    }
    return NO_ERROR;
  }

  static constexpr MeshCrop kCrop = {0.5f, 0.49f, 1.67f};
  // The eye crop's side over the distance between the eye's corners.
  static constexpr float kEyeCrop = 2.3f;

 private:
  // Eye e (0 image left, 1 image right): a square around the eye corners,
  // the image-right eye mirrored, as the iris network expects.
  bool pupil(const Tensor::Source& frame, const std::vector<MeshPoint>& mesh, int e, MeshPoint* centre) {
    const MeshPoint a = mesh[static_cast<size_t>(kMeshEyeCorners[e][0])];
    const MeshPoint b = mesh[static_cast<size_t>(kMeshEyeCorners[e][1])];
    const float cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
    const float side = std::max(kEyeCrop * std::hypot(b.x - a.x, b.y - a.y), 1e-3f);
    const float n = static_cast<float>(iris_.width());
    const float s = side / n;
    const bool mirror = e == 1;
    Matrix to_chip;
    to_chip.setScale(mirror ? -s : s, s);
    to_chip.postTranslate(mirror ? cx + side / 2 : cx - side / 2, cy - side / 2);
    Matrix m;
    m.setConcat(frame.matrix, to_chip);
    if (!iris_.sample(frame, m, 1.f / 255, 0)) return false;
    std::vector<std::vector<float>> out;
    if (!iris_.run(&out)) return false;
    const float x = out[0][213], y = out[0][214];
    to_chip.mapXY(x, y, &centre->x, &centre->y);
    return true;
  }

  ChipMesh mesh_;
  ImageNet iris_;
  int side_ = 0;
};

// One net whose input and outputs are its own names; for tests and for
// networks that already meet a model's contract.
class PlainHead : public Head {
 public:
  bool build(const std::vector<PackedNet>& nets, int threads, std::string* error) override {
    if (nets.size() != 1) {
      *error = "a plain model holds one network";
      return false;
    }
    return net_.build(nets[0], threads, error);
  }
  std::vector<std::string> outputNames() const override {
    std::vector<std::string> names;
    for (const auto& o : net_.info().outputs) names.push_back(o.name);
    return names;
  }
  bool resize(const std::vector<int>& input, std::map<std::string, Tensor>* outputs) override {
    const auto& dims = net_.info().inputs[0].dims;
    if (input.size() != dims.size() || !std::equal(input.begin(), input.end(), dims.begin())) return false;
    for (const auto& o : net_.info().outputs) {
      std::vector<int> shape;
      for (int64_t d : o.dims) shape.push_back(static_cast<int>(d));
      (*outputs)[o.name] = Tensor(shape);
    }
    return true;
  }
  ErrorCode run(const Tensor& input, std::map<std::string, Tensor>* outputs) override {
    if (input.elementSize() != net_.inputSize()) return INPUT_DATA_ERROR;
    std::vector<std::vector<float>> out;
    if (!net_.run(input.host<float>(), &out)) return COMPUTE_ERROR;
    const auto& infos = net_.info().outputs;
    for (size_t i = 0; i < infos.size(); ++i) {
      Tensor& t = (*outputs)[infos[i].name];
      std::copy_n(out[i].begin(), std::min(out[i].size(), t.elementSize()), t.host<float>());
    }
    return NO_ERROR;
  }

 private:
  EngineNet net_;
};

}  // namespace

std::unique_ptr<Head> MakeHead(HeadKind kind) {
  switch (kind) {
    case HeadKind::kPlain: return std::make_unique<PlainHead>();
    case HeadKind::kDetection: return std::make_unique<DetectionHead>();
    case HeadKind::kTracking: return std::make_unique<TrackingHead>();
    case HeadKind::kLandmark: return std::make_unique<LandmarkHead>();
  }
  return nullptr;
}

}  // namespace nn
}  // namespace qvlf
