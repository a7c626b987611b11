// What the four face models share: the compiled-in blobs and their loader,
// the per-model configuration, the session set-up, the image process that
// turns a frame into a network input, and the common release.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/face/lightface/nn/ImageProcess.h"
#include "app/face/lightface/nn/Interpreter.h"

namespace qvlf {

enum class EmbeddedModelKind { kDetection = 0, kTracking = 1, kLandmark = 2, kAttribute = 3 };

struct EmbeddedModel {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
};

// The (bytes, size) pair a model loads. Tests may put another blob in place
// (ReplaceEmbeddedModel answers the one it replaced); models read the pair
// at Init.
EmbeddedModel GetEmbeddedModel(EmbeddedModelKind kind);
EmbeddedModel ReplaceEmbeddedModel(EmbeddedModelKind kind, EmbeddedModel model);

struct ModelConfig {
  std::string backend = "CPU";
  uint32_t model_size = 0;
  const uint8_t* model_bytes = nullptr;
  std::vector<float> mean;
  std::vector<float> normal;
  std::vector<std::string> input_names;
  std::vector<std::string> output_names;
};

// A new buffer holding the model file, the stored scrambling undone; empty
// for size 0.
std::shared_ptr<uint8_t[]> LoadEmbeddedModel(const uint8_t* bytes, uint32_t size);
// The reverse, for the build tool and tests.
std::vector<uint8_t> ScrambleModel(const std::vector<uint8_t>& model);

int32_t ChannelsOfFormat(int32_t format);
// 1 for 0, the count below 8, else 8 (negative counts included).
int ThreadsOfSession(int threads);

std::shared_ptr<nn::ImageProcess> MakeImageProcess(const std::vector<float>& mean, const std::vector<float>& normal,
                                                   int32_t destination, int32_t source, nn::Filter filter,
                                                   nn::Wrap wrap);

// The state every model holds beside its configuration.
struct ModelBase {
  ModelConfig config;
  bool initialised = false;
  int32_t cached_format = kNoFormatCode;
  int32_t destination_format = kNoFormatCode;
  int32_t channels = 0;
  nn::Tensor* input_tensor = nullptr;
  nn::Session* session = nullptr;
  std::shared_ptr<nn::Interpreter> interpreter;
  std::shared_ptr<nn::ImageProcess> image_process;
  int input_width = 0, input_height = 0;
  nn::Filter filter = nn::NEAREST;
  nn::Wrap wrap = nn::CLAMP_TO_EDGE;
  std::string last_error;  // why the last set-up failed

  static constexpr int32_t kNoFormatCode = 14;

  // The configuration all four models share (input "input.1", means
  // 104, 117, 123, normal 1, destination B, G, R) with this model's outputs,
  // sampling and compiled-in blob.
  void Configure(EmbeddedModelKind kind, std::vector<std::string> outputs, nn::Filter filter, nn::Wrap wrap);
  // Host copies of a detection-style pair of outputs (two score values and
  // ten key-point offsets per prior); answers how many priors both cover, so
  // a short output is never read past.
  size_t ReadPriorOutputs(size_t priors, nn::Tensor* scores, nn::Tensor* offsets) const;
  // The common release: back to the constructed state, model sizes kept.
  void ReleaseSession();
  // Rebuilds the image process when the frame's format changed.
  void PrepareImageProcess(int32_t format);
  // Converts the frame through `matrix` into the input; prints `message`
  // with the code and answers false when the conversion fails, so that no
  // network runs on a frame that could not be read.
  bool ConvertInput(const uint8_t* data, uint32_t width, uint32_t height, uint32_t stride, const nn::Matrix& matrix,
                    const char* message);
};

// Unscrambles, makes the interpreter and the session; with `fixed_input`
// also sizes the input from the model's input size and releases the model.
// False, with the reason in last_error, when the blob is damaged or missing;
// the library's own message is printed by its front end.
bool SetUpModelSession(ModelBase& model, int threads, bool fixed_input);

}  // namespace qvlf
