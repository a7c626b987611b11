// What runs behind a session: the nets of a model pack and the code that
// turns their outputs into the library's contract (see Heads.cpp).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/face/lightface/nn/ImageProcess.h"
#include "app/face/lightface/nn/ModelPack.h"
#include "app/face/lightface/nn/Tensor.h"
#include "qvdnn/library/qvdnn.h"

namespace qvlf {
namespace nn {

// One engine net with NCHW float inputs and outputs of the pack's shapes.
class EngineNet {
 public:
  bool build(const PackedNet& net, int threads, std::string* error);
  // Runs on one input (NCHW); outputs in the pack's order, rank-4 ones
  // channels last.
  bool run(const float* input, std::vector<std::vector<float>>* outputs);
  const PackedNet& info() const { return info_; }
  size_t inputSize() const;

 private:
  PackedNet info_;
  std::shared_ptr<qvd::Engine> engine_;
  std::shared_ptr<float> in_;
  std::vector<std::shared_ptr<float>> out_;
};

class Head {
 public:
  virtual ~Head() = default;
  virtual bool build(const std::vector<PackedNet>& nets, int threads, std::string* error) = 0;
  virtual std::vector<std::string> outputNames() const = 0;
  // Sizes the outputs for an input shape (1 × C × H × W); false when the
  // shape is unusable.
  virtual bool resize(const std::vector<int>& input, std::map<std::string, Tensor>* outputs) = 0;
  virtual ErrorCode run(const Tensor& input, std::map<std::string, Tensor>* outputs) = 0;
};

std::unique_ptr<Head> MakeHead(HeadKind kind);

}  // namespace nn
}  // namespace qvlf
