// The converted public networks against the original graphs run by
// TensorFlow.js (CPU backend), on a photo and on random inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <random>

#include "tools/modelconv/modelconv.h"
#include "tools/modelconv/tests/net_runner.h"

#ifndef KALMORA_BUILD_DIR
// Must be a string literal, because the tests join it to file names at compile time.
#define KALMORA_BUILD_DIR "."
#endif

namespace modelconv {
namespace {

using testing::max_abs_diff;

// Fixture that skips its tests when the model cache or the Node reference is absent. Its helpers
// are static and keep no state, so each test converts the networks it needs.
class Networks : public ::testing::Test {
 protected:
  void SetUp() override {
    // One file stands for the whole cache here; the other networks are not probed. A skip in SetUp
    // also keeps the test body from running.
    if (!std::ifstream(testing::models_dir() + "/selfie.json")) GTEST_SKIP() << "no model cache (run scripts/setup)";
    const std::string why = testing::reference_missing();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  static std::string json(const std::string& net) { return testing::models_dir() + "/" + net + ".json"; }
  static ConvertResult convert(const std::string& net, Wrap wrap = Wrap::kNone) {
    ConvertOptions options;
    options.wrap = wrap;
    ConvertResult r;
    std::string error;
    // ASSERT_TRUE would not compile in a function that returns a value. A failed conversion is
    // therefore recorded and execution goes on; the checks on the number of inputs are what stops
    // the test.
    EXPECT_TRUE(convert_file(json(net), options, &r, &error)) << error;
    return r;
  }
  static std::vector<float> random_image(size_t n, unsigned seed) {
    // A fixed seed gives the same image on each run, so a failure can be repeated.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(0.f, 1.f);
    std::vector<float> v(n);
    for (float& x : v) x = d(gen);
    return v;
  }
};

// Client shapes: NHWC for images, the model's dims otherwise.
std::vector<int64_t> client_shape(const IoInfo& io) {
  const auto& d = io.shape;
  // The converter reports rank 4 shapes as NCHW: {1, 3, 256, 256} becomes {1, 256, 256, 3}.
  return d.size() == 4 ? std::vector<int64_t>{d[0], d[2], d[3], d[1]} : d;
}

// Runs the same input through the engine and the reference and checks each output against the
// tolerance. A failed ASSERT returns from this helper alone, before `engine_out` and
// `reference_spread` are written.
void compare_with_reference(const std::string& json, const ConvertResult& r, const std::vector<float>& input,
                            double tolerance, std::vector<std::vector<float>>* engine_out = nullptr,
                            double* reference_spread = nullptr) {
  ASSERT_EQ(r.inputs.size(), 1u);
  const std::vector<int64_t> in_shape = client_shape(r.inputs[0]);
  std::vector<std::string> names;
  std::vector<std::vector<int64_t>> shapes;
  for (const auto& o : r.outputs) {
    names.push_back(o.name);
    shapes.push_back(client_shape(o));
  }
  testing::EngineRun run = testing::run_engine(r.model, {r.inputs[0].name}, {in_shape}, {input}, names, shapes, 2);
  ASSERT_TRUE(run.error.empty()) << run.error;
  std::string error;
  std::vector<std::string> ref_names;
  auto ref = testing::run_reference(json, input, in_shape, &error, &ref_names);
  // A failed reference run returns an empty list, so this size check is also where its error text
  // gets printed.
  ASSERT_EQ(ref.size(), r.outputs.size()) << error;
  std::vector<std::vector<float>> want(ref.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // The reference lists its outputs in graph order, which need not be the converter's, so they
    // are paired by name and not by position.
    auto it = std::find(ref_names.begin(), ref_names.end(), names[i]);
    ASSERT_NE(it, ref_names.end()) << names[i];
    want[i] = ref[static_cast<size_t>(it - ref_names.begin())];
  }
  for (size_t i = 0; i < want.size(); ++i) {
    // Outputs in pixel units (landmarks up to ~200) carry float rounding of
    // their own size: the bound is relative to the largest value above 1.
    double scale = 1;
    // With a largest value of 200, an error of 0.01 counts as 0.00005 and passes a bound of 1e-4.
    // A mask whose values stay within 1 keeps the scale at 1, so its error counts in full.
    for (float v : want[i]) scale = std::max(scale, std::fabs(static_cast<double>(v)));
    const double diff = max_abs_diff(run.outputs[i], want[i]) / scale;
    std::printf("%s output %s: max abs error %.3g (relative to %.3g) over %zu values\n", json.c_str(),
                names[i].c_str(), diff, scale, want[i].size());
    EXPECT_LE(diff, tolerance) << names[i];
  }
  if (engine_out) *engine_out = run.outputs;
  // The spread is taken from the first output of the reference, not of the engine, so it tells
  // whether the input was a meaningful one.
  if (reference_spread && !want.empty() && !want[0].empty()) {
    const auto [lo, hi] = std::minmax_element(want[0].begin(), want[0].end());
    *reference_spread = *hi - *lo;
  }
}

TEST_F(Networks, SelfieOnTheAstronautMatchesTheReference) {
  const ConvertResult r = convert("selfie");
  const std::vector<float> photo = testing::load_photo(testing::cache_dir() + "/photos/astronaut.png", 256, 256);
  ASSERT_FALSE(photo.empty());
  std::vector<std::vector<float>> out;
  compare_with_reference(json("selfie"), r, photo, 1e-4, &out);
  // Stops here if the comparison ended early, before the pixels below are read from an empty list.
  ASSERT_EQ(out.size(), 1u);
  testing::write_gray_png(KALMORA_BUILD_DIR "/selfie_astronaut.png", out[0].data(), 256, 256);
  // The person fills the middle of the frame; the top corners are background.
  EXPECT_GT(out[0][128 * 256 + 128], 0.5f);
  EXPECT_LT(out[0][5 * 256 + 5], 0.5f);
}

// On noise the network's output is constant to 1e-7, which checks nothing:
// photos, crops, scaled and flipped copies give masks that vary.
TEST_F(Networks, SelfieOnPhotosCropsAndFlipsMatchesTheReference) {
  // One conversion serves all the photos below, since the model does not depend on the input.
  const ConvertResult r = convert("selfie");
  const struct {
    const char* photo;
    testing::Region region;
    bool person;
  } inputs[] = {
      {"messi5.jpg", {0, 0, 1, 1, false}, true},
      {"astronaut.png", {0, 0, 1, 1, true}, true},          // mirrored
      {"astronaut.png", {0.1f, 0.f, 0.6f, 0.7f, false}, true},  // the head and shoulders, scaled up
      {"messi5.jpg", {0.25f, 0.f, 0.5f, 1.f, true}, true},  // a tall crop, squeezed and mirrored
      {"coffee.png", {0, 0, 1, 1, false}, false},
  };
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.photo);
    const std::vector<float> rgb =
        testing::load_photo(testing::cache_dir() + "/photos/" + in.photo, 256, 256, in.region);
    ASSERT_FALSE(rgb.empty());
    // Remains 0 if the comparison returns early, in which case the check for a person fails as
    // well.
    double spread = 0;
    compare_with_reference(json("selfie"), r, rgb, 1e-4, nullptr, &spread);
    if (in.person) {
      EXPECT_GT(spread, 0.5) << "the mask should separate person and background";
    }
  }
}

// The matting wrapper: "data" at 512 (ImageNet-normalised) against the
// reference run at 256 on the 2x2-averaged photo, doubled back by half-pixel
// bilinear interpolation.
TEST_F(Networks, MattingModelFollowsTheReferenceAt256) {
  // The wrapped model takes and gives NCHW tensors at twice the network's size, so the test
  // rebuilds by hand what the wrapper does around the network and compares the results.
  const ConvertResult r = convert("selfie", Wrap::kMatting);
  ASSERT_EQ(r.inputs.size(), 1u);
  EXPECT_EQ(r.inputs[0].name, "data");
  EXPECT_EQ(r.inputs[0].shape, (std::vector<int64_t>{1, 3, 512, 512}));
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0].name, "prob");
  EXPECT_EQ(r.outputs[0].shape, (std::vector<int64_t>{1, 2, 512, 512}));

  const std::vector<float> rgb = testing::load_photo(testing::cache_dir() + "/photos/astronaut.png", 512, 512);
  ASSERT_FALSE(rgb.empty());
  const float mean[3] = {0.485f, 0.456f, 0.406f}, stdev[3] = {0.229f, 0.224f, 0.225f};
  std::vector<float> data(3 * 512 * 512);
  // Turns interleaved pixels into planes: channel c of pixel i moves from i * 3 + c to c * 512 *
  // 512 + i. The run below passes false for `nhwc` to match.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 512 * 512; ++i) data[c * 512 * 512 + i] = (rgb[i * 3 + c] - mean[c]) / stdev[c];
  testing::EngineRun run =
      testing::run_engine(r.model, {"data"}, {{1, 3, 512, 512}}, {data}, {"prob"}, {{1, 2, 512, 512}}, 2, false);
  ASSERT_TRUE(run.error.empty()) << run.error;
  const std::vector<float>& prob = run.outputs[0];

  // Each small pixel is the mean of a 2x2 block: row 0, column 1 averages rows 0 and 1 of columns
  // 2 and 3. The values stay in [0, 1], without the mean and deviation applied above, because the
  // reference runs the bare network.
  std::vector<float> small(256 * 256 * 3);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      for (int c = 0; c < 3; ++c) {
        float s = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) s += rgb[((2 * y + dy) * 512 + 2 * x + dx) * 3 + c];
        small[(y * 256 + x) * 3 + c] = s / 4;
      }
  std::string error;
  auto ref = testing::run_reference(json("selfie"), small, {1, 256, 256, 3}, &error);
  ASSERT_EQ(ref.size(), 1u) << error;
  std::vector<float> want(512 * 512);
  // Clamping repeats the border pixels for neighbours that fall outside the 256 x 256 mask.
  auto at = [&](int y, int x) { return ref[0][std::clamp(y, 0, 255) * 256 + std::clamp(x, 0, 255)]; };
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      // Column 0 maps to -0.25, so x0 = -1 and fx = 0.75; both neighbours clamp to column 0 and
      // the border value comes out unchanged. Column 1 maps to 0.25 and mixes columns 0 and 1 as
      // 0.75 and 0.25.
      const float sy = (y + 0.5f) / 2 - 0.5f, sx = (x + 0.5f) / 2 - 0.5f;
      // The floor matters for negative positions: a bare cast would turn -0.25 into 0 and make the
      // weight negative.
      const int y0 = static_cast<int>(std::floor(sy)), x0 = static_cast<int>(std::floor(sx));
      const float fy = sy - y0, fx = sx - x0;
      want[y * 512 + x] = (1 - fy) * ((1 - fx) * at(y0, x0) + fx * at(y0, x0 + 1)) +
                          fy * ((1 - fx) * at(y0 + 1, x0) + fx * at(y0 + 1, x0 + 1));
    }
  // The output holds two planes one after the other: background first, person second.
  const std::vector<float> person(prob.begin() + 512 * 512, prob.end());
  std::vector<float> background(prob.begin(), prob.begin() + 512 * 512);
  const double diff = max_abs_diff(person, want);
  std::printf("matting prob[1] vs reference: max abs error %.3g\n", diff);
  EXPECT_LE(diff, 1e-4);
  double sum_err = 0;
  // The two planes are complementary probabilities, so at each pixel they have to add up to 1.
  for (int i = 0; i < 512 * 512; ++i) sum_err = std::max(sum_err, std::fabs(1.0 - background[i] - person[i]));
  EXPECT_LE(sum_err, 1e-6);
  testing::write_gray_png(KALMORA_BUILD_DIR "/matting_astronaut.png", person.data(), 512, 512);
}

// Detector scores on photos (the network takes RGB in [-1, 1]): faces (the
// astronaut, a footballer) against a cup of coffee. The score maps hold one
// logit per anchor.
TEST_F(Networks, BlazefaceFindsFacesOnPhotos) {
  const ConvertResult r = convert("blazeface-back");
  const struct {
    const char* photo;
    bool face;
  } photos[] = {{"astronaut.png", true}, {"messi5.jpg", true}, {"coffee.png", false}};
  for (const auto& [photo, face] : photos) {
    SCOPED_TRACE(photo);
    std::vector<float> rgb = testing::load_photo(testing::cache_dir() + "/photos/" + photo, 256, 256);
    ASSERT_FALSE(rgb.empty());
    for (float& v : rgb) v = v * 2 - 1;
    std::vector<std::vector<float>> out;
    compare_with_reference(json("blazeface-back"), r, rgb, 1e-4, &out);
    // Starts far below any plausible logit, so the first score replaces it.
    float best = -1e9f;
    // The engine's outputs are in the order of `r.outputs`, so one index serves both. Logits are
    // compared without a sigmoid: 0 stands for a probability of 0.5 and 1 for about 0.73.
    for (size_t i = 0; i < r.outputs.size(); ++i)
      if (r.outputs[i].shape[1] <= 6)  // the score maps: 2 or 6 anchors per cell
        for (float v : out[i]) best = std::max(best, v);
    std::printf("%s: best face logit %.2f\n", photo, best);
    if (face)
      EXPECT_GT(best, 1.f);
    else
      EXPECT_LT(best, 0.f);
  }
}

struct FaceNet {
  const char* name;
  unsigned seed;
};

TEST_F(Networks, FaceNetworksOnRandomInputMatchTheReference) {
  for (const FaceNet& f : {FaceNet{"blazeface-back", 3}, FaceNet{"facemesh", 4}, FaceNet{"iris", 5}}) {
    SCOPED_TRACE(f.name);
    const ConvertResult r = convert(f.name);
    ASSERT_EQ(r.inputs.size(), 1u);
    int64_t n = 1;
    // The number of values is the same in NCHW and NHWC, and for noise the order makes no
    // difference.
    for (int64_t d : r.inputs[0].shape) n *= d;
    compare_with_reference(json(f.name), r, random_image(static_cast<size_t>(n), f.seed), 1e-4);
  }
}

}  // namespace
}  // namespace modelconv
