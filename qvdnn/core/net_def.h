#ifndef QVDNN_CORE_NET_DEF_H_
#define QVDNN_CORE_NET_DEF_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/types.h"
#include "qvdnn/library/status.h"

namespace qvd {

namespace fb {
struct NetDef;
}

// The unpacked model. Every record owns its children; lists keep file order.
struct Argument {
  std::string name;
  float f = 0;
  int64_t i = 0;
  std::vector<uint8_t> s;
  std::vector<float> floats;
  std::vector<int64_t> ints;
};

struct OutputShape {
  std::vector<int64_t> dims;
};

struct QuantizeInfo {
  float scale = 0;
  int32_t zero_point = 0;
  float min_value = 0;
  float max_value = 0;
};

struct OperatorDef {
  std::string name;
  std::string type;
  int32_t device_type = 0;
  std::vector<std::string> input;
  std::vector<std::string> output;
  std::vector<std::unique_ptr<Argument>> arg;
  std::vector<std::unique_ptr<OutputShape>> output_shape;
  std::vector<int32_t> output_type;
  std::vector<std::unique_ptr<QuantizeInfo>> quantize_info;
  std::vector<int32_t> reserved9;

  OperatorDef() = default;
  // Deep copy: the adapter and the net work on copies, never the model's own.
  OperatorDef(const OperatorDef& other);
  OperatorDef& operator=(const OperatorDef& other);
};

struct ConstTensor {
  std::string name;
  int32_t data_type = DT_FLOAT;
  std::vector<int64_t> dims;
  std::vector<uint32_t> reserved3;
  std::vector<uint32_t> reserved4;
  int64_t offset = 0;
  int64_t data_size = 0;
  bool quantized = false;
  float scale = 0;
  int32_t zero_point = 0;
  uint32_t reserved10 = 0;
  uint32_t reserved11 = 0;
  uint32_t reserved12 = 0;
};

struct IoTensorInfo {
  std::string name;
  std::vector<int64_t> dims;
  int32_t data_type = 0;
  int32_t data_format = 0;
  int32_t reserved4 = 0;
  int32_t reserved5 = 0;
};

struct NetDef {
  std::vector<std::unique_ptr<OperatorDef>> op;
  std::vector<std::unique_ptr<Argument>> arg;
  std::vector<std::unique_ptr<ConstTensor>> tensors;
  std::vector<std::unique_ptr<IoTensorInfo>> input_info;
  std::vector<std::unique_ptr<IoTensorInfo>> output_info;
  std::vector<uint8_t> weights;
  int32_t data_type = DT_FLOAT;
};

const fb::NetDef* get_root_net_def(const void* model_data);
void unpack_net_def(const fb::NetDef* root, NetDef* target);

// Checks a model buffer before anything reads it: the FlatBuffers structure,
// and the engine-level facts that later stages would otherwise trip over
// (element types, shapes against data sizes, weight windows inside the weight
// bytes, name references). INVALID_ARGS with a logged reason when it fails.
Status verify_model_buffer(const void* model_data, size_t model_size);
Status verify_net_def(const NetDef& net_def);

}  // namespace qvd

#endif  // QVDNN_CORE_NET_DEF_H_
