#ifndef TOOLS_MODELCONV_MODELCONV_H_
#define TOOLS_MODELCONV_MODELCONV_H_

// Converts a TensorFlow.js graph model into the engine's model file. Float
// tensors of rank 4 live in the engine as NCHW planes; the model's inputs and
// outputs are declared NCHW, so a client may hand and ask for NHWC tensors.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/modelconv/tfjs_model.h"

namespace modelconv {

enum class Wrap {
  kNone,
  // The matting contract: input "data" 1x3x512x512 NCHW normalised with the
  // ImageNet mean and std, output "prob" 1x2x512x512 with (1 - p, p); the
  // network itself runs at 256x256 in between.
  kMatting,
};

struct ConvertOptions {
  Wrap wrap = Wrap::kNone;
};

struct IoInfo {
  std::string name;
  std::vector<int64_t> shape;  // engine dims (NCHW for rank 4)
};

struct ConvertResult {
  std::vector<uint8_t> model;
  std::vector<IoInfo> inputs;
  std::vector<IoInfo> outputs;
  int op_count = 0;
  std::vector<std::string> sources;  // the files read (convert_file): model.json, then its shards
};

bool convert_model(const TfModel& model, const ConvertOptions& options, ConvertResult* result,
                   std::string* error);

// Loads the tfjs model at `json_path` and converts it.
bool convert_file(const std::string& json_path, const ConvertOptions& options, ConvertResult* result,
                  std::string* error);

}  // namespace modelconv

#endif  // TOOLS_MODELCONV_MODELCONV_H_
